// libFuzzer target: compiles arbitrary bytes as a script and runs it with what the host gives scripts
// (base and io libraries, the standard error handlers). Any input must end in success or a Squirrel
// error, never a crash. The memory cap is lowered to 16 MiB: inputs that pile up memory reach it
// fast, and the process stays far below libFuzzer's RSS limit under the sanitizers. SQ_FUZZ_MEMORY_LIMIT
// (bytes) sets another cap: a few hundred KiB make inputs meet it often, at any allocation. A script still
// running after a second is stopped with sq_interrupt from another thread, as the host stops one:
// endless loops are scripts' own, and their interruption gets fuzzed too. Each input runs on a thread
// with the C stack that sqlimits.h names, as the host's scripts do, whatever the shell's stack limit.

#include "squirrel/sqlimits.h"
#include "squirrel/sqscriptthread.h"
#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"
#include "squirrel/squirrel.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Formats like a real host would, so that the arguments handed over are exercised too.
void format_and_drop(HSQUIRRELVM, const SQChar *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
}

// Interrupts v unless destroyed within the budget.
class Watchdog {
public:
    Watchdog(HSQUIRRELVM v, std::chrono::milliseconds budget)
        : _thread([this, v, budget] {
              std::unique_lock<std::mutex> lock(_mutex);
              if (!_wake.wait_for(lock, budget, [this] { return _finished; }))
                  sq_interrupt(v);
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _finished = true;
        }
        _wake.notify_one();
        _thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _finished = false;
    std::thread _thread;  // last: starts once the rest is built
};

SQInteger memory_limit()
{
    const char *text = getenv("SQ_FUZZ_MEMORY_LIMIT");
    char *end = nullptr;
    long long bytes = text ? strtoll(text, &end, 10) : -1;
    return text && *text && *end == 0 && bytes >= 0 ? SQInteger(bytes) : SQInteger(16) << 20;
}

struct Input {
    const uint8_t *data;
    size_t size;
};

// One input from sq_open to sq_close, on a thread with the C stack the engine's bounds need.
void runInput(void *p)
{
    const Input *input = static_cast<const Input *>(p);
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, format_and_drop, format_and_drop);
    sqstd_seterrorhandlers(v);
    sq_pushroottable(v);
    sqstd_register_iolib(v);
    // Set after the host's own set-up, which must not fail: only the script meets the cap.
    static const SQInteger limit = memory_limit();
    sq_setmemorylimit(v, limit);
    {
        Watchdog watchdog(v, std::chrono::seconds(1));
        const SQChar *source = reinterpret_cast<const SQChar *>(input->data);
        if (SQ_SUCCEEDED(sq_compilebuffer(v, source, SQInteger(input->size), "fuzz", SQTrue))) {
            sq_pushroottable(v);
            sq_call(v, 1, SQFalse, SQTrue);
        }
    }
    sq_close(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input{data, size};
    if (!sq_runonscriptthread(runInput, &input)) {
        fprintf(stderr, "fuzz_squirrel: cannot start the script thread\n");
        abort();
    }
    return 0;
}
