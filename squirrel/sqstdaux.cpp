// The standard error handlers, written against the public embedding API only.
#include "sqstdaux.h"

namespace {

// Frames whose locals the dump lists, counted from the handler itself.
const SQUnsignedInteger dumpedLevels = 10;

const SQChar *typeLabel(SQObjectType type)
{
    switch (type) {
    case OT_NULL: return "NULL";
    case OT_USERPOINTER: return "USERPOINTER";
    case OT_TABLE: return "TABLE";
    case OT_ARRAY: return "ARRAY";
    case OT_CLOSURE: return "CLOSURE";
    case OT_NATIVECLOSURE: return "NATIVECLOSURE";
    case OT_GENERATOR: return "GENERATOR";
    case OT_USERDATA: return "USERDATA";
    case OT_THREAD: return "THREAD";
    case OT_CLASS: return "CLASS";
    case OT_INSTANCE: return "INSTANCE";
    case OT_WEAKREF: return "WEAKREF";
    default: return nullptr;
    }
}

// One line for the local on top of the stack: numbers, strings and bools by value, other types by name.
void printLocal(HSQUIRRELVM v, SQPRINTFUNCTION pf, const SQChar *name)
{
    switch (sq_gettype(v, -1)) {
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, -1, &i);
        // The cast keeps %lld correct whatever width SQInteger has.
        pf(v, "[%s] %lld\n", name, static_cast<long long>(i));
        break;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, -1, &f);
        pf(v, "[%s] %.14g\n", name, static_cast<double>(f));
        break;
    }
    case OT_STRING: {
        const SQChar *s = "";
        sq_getstring(v, -1, &s);
        pf(v, "[%s] \"%s\"\n", name, s);
        break;
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, -1, &b);
        pf(v, "[%s] %s\n", name, b ? "true" : "false");
        break;
    }
    default: {
        // typeLabel gives nullptr for types it does not list, and then the local prints no line at
        // all.
        const SQChar *label = typeLabel(sq_gettype(v, -1));
        if (label)
            pf(v, "[%s] %s\n", name, label);
        break;
    }
    }
}

void compilerError(HSQUIRRELVM v, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column)
{
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    // Line and column are narrowed to int to match %d.
    if (pf)
        pf(v, "%s line = (%d) column = (%d) : error %s\n", source, static_cast<int>(line), static_cast<int>(column),
           desc);
}

// The runtime error handler: called with the error value as its argument.
SQInteger printError(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    // The handler reads its argument from index 2, since index 1 is `this`. An error value that is
    // not a string prints as unknown.
    if (pf && sq_gettop(v) >= 1) {
        const SQChar *err = nullptr;
        if (SQ_SUCCEEDED(sq_getstring(v, 2, &err)))
            pf(v, "\nAN ERROR HAS OCCURED [%s]\n", err);
        else
            pf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
        sqstd_printcallstack(v);
    }
    // 0 means the handler returns no value.
    return 0;
}

} // namespace

void sqstd_printcallstack(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_geterrorfunc(v);
    if (!pf)
        return;
    pf(v, "\nCALLSTACK\n");
    SQStackInfos si;
    // Level 0 is the function printing the dump.
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        const SQChar *fn = si.funcname ? si.funcname : "unknown";
        const SQChar *src = si.source ? si.source : "unknown";
        pf(v, "*FUNCTION [%s()] %s line [%d]\n", fn, src, static_cast<int>(si.line));
    }
    pf(v, "\nLOCALS\n");
    for (SQUnsignedInteger level = 0; level < dumpedLevels; ++level) {
        SQUnsignedInteger seq = 0;
        // Each successful sq_getlocal pushes the local's value and returns its name, null after
        // the last one. The pop balances each push. A level with no frame yields null at once, so
        // a shallow stack simply prints fewer locals.
        while (const SQChar *name = sq_getlocal(v, level, seq)) {
            ++seq;
            printLocal(v, pf, name);
            sq_pop(v, 1);
        }
    }
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
    sq_setcompilererrorhandler(v, compilerError);
    // sq_seterrorhandler takes the closure pushed here from the top of the stack.
    sq_newclosure(v, printError, 0);
    sq_seterrorhandler(v);
}
