// libFuzzer target: compiles arbitrary bytes as a script and runs it with what the host gives scripts
// (base and io libraries, the standard error handlers). Any input must end in success or a Squirrel
// error, never a crash. The memory cap is lowered to 16 MiB: inputs that pile up memory reach it
// fast, and the process stays far below libFuzzer's RSS limit under the sanitizers.

#include "squirrel/sqlimits.h"
#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"
#include "squirrel/squirrel.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = sq_open(1024);
    sq_setmemorylimit(v, SQInteger(16) << 20);
    sq_setprintfunc(v, format_and_drop, format_and_drop);
    sqstd_seterrorhandlers(v);
    sq_pushroottable(v);
    sqstd_register_iolib(v);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar *>(data), SQInteger(size), "fuzz", SQTrue))) {
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQTrue);
    }
    sq_close(v);
    return 0;
}
