/*
 * Benchmark helpers: converting durations to milliseconds, reading kB fields from
 * /proc/self/status, and resetting peak RSS.
 */
#include "bench_measure.h"

#include <fstream>
#include <string>

namespace bench {

double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long status_kib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    }
    // -1 when the field is absent.
    return -1;
}

bool reset_peak_rss()
{
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 resets the kernel's peak resident set (VmHWM).
    clear << "5";
    return bool(clear);
}

} // namespace bench
