// Limits of this engine that a host may tighten, beside the standard embedding API.
#ifndef ZURAZI_SQLIMITS_H
#define ZURAZI_SQLIMITS_H

#include "squirrel/squirrel.h"

// Lowers the cap on the memory the engine holds for the scripts of v and its threads (1 GiB by
// default); the cap is never raised, and a negative one is ignored. Past the cap a script gets
// the error "out of memory". Meant for tests, which must reach the cap without using gigabytes.
void sq_setmemorylimit(HSQUIRRELVM v, SQInteger bytes);

#endif
