// The standard error handlers: the compile-error line and the runtime dump (heading, call stack, locals),
// written through the VM's error function one line per call.
#ifndef ZURAZI_SQSTDAUX_H
#define ZURAZI_SQSTDAUX_H

#include "squirrel.h"

// Installs the compiler error handler and the runtime error handler.
void sqstd_seterrorhandlers(HSQUIRRELVM v);
// Writes the call stack and the locals of the ten innermost frames, skipping the innermost (the caller).
void sqstd_printcallstack(HSQUIRRELVM v);

#endif
