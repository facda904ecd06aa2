// The standard error handlers: the compile-error line and the runtime dump (heading, call stack, locals),
// written through the VM's error function one line per call.
#ifndef ZURAZI_SQSTDAUX_H
#define ZURAZI_SQSTDAUX_H

#include "squirrel.h"

// Installs the compiler error handler and the runtime error handler.
void sqstd_seterrorhandlers(HSQUIRRELVM v);
// Writes the call stack below the calling native (level 0), then the locals of levels 0 to 9, so those of
// the nine innermost script frames when called from a native.
void sqstd_printcallstack(HSQUIRRELVM v);

#endif
