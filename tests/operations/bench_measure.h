#pragma once
// What the benchmarks measure with: steady-clock durations in milliseconds, and the process's resident
// memory as the kernel reports it.

#include <chrono>

namespace bench {

double ms(std::chrono::steady_clock::duration d);

// A "<field>: <n> kB" line of /proc/self/status (VmRSS, VmHWM, RssAnon); -1 when it is missing.
long status_kib(const char *field);

// Resets VmHWM to the current resident size, so the next reading is the peak of what follows.
bool reset_peak_rss();

} // namespace bench
