// sqrun [--memory-limit BYTES] FILE [ARGS...]: runs a script with the base and io libraries,
// ARGS in vargv. --memory-limit lowers the engine's memory cap (tests of the cap) once the runner
// is set up. The script runs on a thread of its own with the C stack the engine's bounds need,
// whatever the shell's limit.
#include "squirrel/sqlimits.h"
#include "squirrel/sqscriptthread.h"
#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"
#include "squirrel/squirrel.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void printfunc(HSQUIRRELVM, const SQChar *s, ...)
{
    va_list vl;
    va_start(vl, s);
    vfprintf(stdout, s, vl);
    va_end(vl);
}

void errorfunc(HSQUIRRELVM, const SQChar *s, ...)
{
    va_list vl;
    va_start(vl, s);
    vfprintf(stderr, s, vl);
    va_end(vl);
}

bool parseBytes(const char *text, long long &bytes)
{
    char *end = nullptr;
    bytes = strtoll(text, &end, 10);
    return *text != 0 && *end == 0 && bytes >= 0;
}

// The whole run; returns the exit status.
int runScript(int argc, char **argv)
{
    int first = 1;
    long long memlimit = -1;
    bool usage = argc < 2;
    if (!usage && strcmp(argv[1], "--memory-limit") == 0) {
        usage = argc < 4 || !parseBytes(argv[2], memlimit);
        first = 3;
    }
    if (usage) {
        fprintf(stderr, "usage: sqrun [--memory-limit BYTES] FILE [ARGS...]\n");
        return 2;
    }
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, printfunc, errorfunc);
    sq_pushroottable(v);
    sqstd_register_iolib(v);
    sqstd_seterrorhandlers(v);
    // Only the script meets the cap: the runner's own set-up above must not fail.
    if (memlimit >= 0) sq_setmemorylimit(v, memlimit);
    SQInteger retval = 0;
    if (SQ_SUCCEEDED(sqstd_loadfile(v, argv[first], SQTrue))) {
        SQInteger callargs = 1;
        sq_pushroottable(v);
        for (int i = first + 1; i < argc; i++) {
            sq_pushstring(v, argv[i], -1);
            callargs++;
        }
        if (SQ_SUCCEEDED(sq_call(v, callargs, SQTrue, SQTrue)) && sq_gettype(v, -1) == OT_INTEGER)
            sq_getinteger(v, -1, &retval);
    } else {
        const SQChar *err;
        sq_getlasterror(v);
        if (SQ_SUCCEEDED(sq_getstring(v, -1, &err))) {
            printf("Error [%s]\n", err);
            retval = -2;
        }
    }
    sq_close(v);
    fflush(stdout);
    return (int)(retval & 0xFF);
}

struct Run {
    int argc;
    char **argv;
    int status;
};

void scriptThread(void *p)
{
    Run *r = static_cast<Run *>(p);
    r->status = runScript(r->argc, r->argv);
}

}  // namespace

int main(int argc, char **argv)
{
    Run r{argc, argv, 0};
    if (!sq_runonscriptthread(scriptThread, &r)) {
        fprintf(stderr, "sqrun: cannot start the script thread\n");
        return 2;
    }
    return r.status;
}
