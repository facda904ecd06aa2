// sqrun FILE [ARGS...]: runs a script with the base and io libraries, ARGS in vargv.
#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"
#include "squirrel/squirrel.h"

#include <cstdarg>
#include <cstdio>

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

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: sqrun FILE [ARGS...]\n");
        return 2;
    }
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, printfunc, errorfunc);
    sq_pushroottable(v);
    sqstd_register_iolib(v);
    sqstd_seterrorhandlers(v);
    SQInteger retval = 0;
    if (SQ_SUCCEEDED(sqstd_loadfile(v, argv[1], SQTrue))) {
        SQInteger callargs = 1;
        sq_pushroottable(v);
        for (int i = 2; i < argc; i++) {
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
