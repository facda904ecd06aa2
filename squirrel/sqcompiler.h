// Single-pass compiler from source to a function prototype.
#ifndef ZURAZI_SQCOMPILER_H
#define ZURAZI_SQCOMPILER_H

#include "squirrel/sqobject.h"

// Compiles the source read through rg into a main-chunk prototype. On error sets
// v->_lasterror, calls the compiler error handler when raiseerror, and returns false.
bool sq_compile_source(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, SQObjectPtr &out,
                       bool raiseerror);

#endif
