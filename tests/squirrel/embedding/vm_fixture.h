#pragma once
// A VM as the script host sets one up: print and error functions that record each call (format and
// formatted text) through the foreign pointer, the standard error handlers, optionally the io library.

#include "squirrel/sqstdaux.h"
#include "squirrel/sqstdio.h"
#include "squirrel/squirrel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct PrintCall {
    std::string format;
    std::string text;
};

struct Capture {
    std::vector<PrintCall> prints;
    std::vector<PrintCall> errors;

    static std::string joined(const std::vector<PrintCall> &calls)
    {
        std::string all;
        for (const PrintCall &c : calls)
            all += c.text;
        return all;
    }
    std::string printed() const { return joined(prints); }
    std::string errored() const { return joined(errors); }
};

inline std::string format_args(const SQChar *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

inline void capture_print(HSQUIRRELVM v, const SQChar *format, ...)
{
    va_list args;
    va_start(args, format);
    static_cast<Capture *>(sq_getforeignptr(v))->prints.push_back({format, format_args(format, args)});
    va_end(args);
}

inline void capture_error(HSQUIRRELVM v, const SQChar *format, ...)
{
    va_list args;
    va_start(args, format);
    static_cast<Capture *>(sq_getforeignptr(v))->errors.push_back({format, format_args(format, args)});
    va_end(args);
}

class ScriptVm {
public:
    explicit ScriptVm(bool with_iolib = false) : v(sq_open(1024))
    {
        sq_setforeignptr(v, &capture);
        sq_setprintfunc(v, capture_print, capture_error);
        sqstd_seterrorhandlers(v);
        if (with_iolib) {
            sq_pushroottable(v);
            sqstd_register_iolib(v);
            sq_pop(v, 1);
        }
    }
    ~ScriptVm() { sq_close(v); }
    ScriptVm(const ScriptVm &) = delete;
    ScriptVm &operator=(const ScriptVm &) = delete;

    // Compiles `source` and calls it with the root table as `this`; on success its result is on top.
    SQRESULT run(const char *source, SQBool raiseerror = SQTrue)
    {
        if (SQ_FAILED(sq_compilebuffer(v, source, SQInteger(strlen(source)), "test", raiseerror)))
            return SQ_ERROR;
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQTrue, raiseerror))) {
            sq_pop(v, 1);
            return SQ_ERROR;
        }
        sq_remove(v, -2);
        return SQ_OK;
    }

    // The result of run() as an integer, popped; -999 when it is not one.
    SQInteger run_integer(const char *source)
    {
        SQInteger n = -999;
        if (SQ_SUCCEEDED(run(source))) {
            if (sq_gettype(v, -1) == OT_INTEGER)
                sq_getinteger(v, -1, &n);
            sq_pop(v, 1);
        }
        return n;
    }

    // The result of run() as a string, popped; "<failed>" when the script fails.
    std::string run_string(const char *source)
    {
        if (SQ_FAILED(run(source)))
            return "<failed>";
        std::string s = top_string();
        sq_pop(v, 1);
        return s;
    }

    // The value on top as text through sq_tostring, left on the stack.
    std::string top_string()
    {
        const SQChar *s = nullptr;
        std::string text;
        if (SQ_SUCCEEDED(sq_tostring(v, -1))) {
            if (SQ_SUCCEEDED(sq_getstring(v, -1, &s)))
                text = s;
            sq_pop(v, 1);
        }
        return text;
    }

    // The last error as text; a non-string error reads as its type name in angle brackets.
    std::string last_error()
    {
        sq_getlasterror(v);
        const SQChar *s = nullptr;
        std::string text = SQ_SUCCEEDED(sq_getstring(v, -1, &s)) ? std::string(s) : "<not a string>";
        sq_pop(v, 1);
        return text;
    }

    Capture capture;
    HSQUIRRELVM v;
};
