// Limits of this engine that a host may tighten or must provide for, beside the standard
// embedding API.
#ifndef ZURAZI_SQLIMITS_H
#define ZURAZI_SQLIMITS_H

#include "squirrel/squirrel.h"

#include <cstddef>

// The C stack a thread that runs scripts must have. The engine bounds its C recursion by counts,
// the same in every build: 200 nested interpreter and native entries and 1000 delegate levels in
// lookups, for all threads of a VM together, and 200 levels of nested source. Measured at
// those bounds, the clang Debug build with AddressSanitizer, whose frames are the largest (about
// 61 KiB per entry), needs 14 MiB, gcc's sanitizer build 2.5 MiB. 64 MiB leaves four times the
// worst; a thread only takes the pages it touches. Hosts start the threads that run scripts with
// this size: a default thread stack is often 8 MiB, on some systems far less.
constexpr size_t SQ_SCRIPT_STACK_SIZE = size_t(64) << 20;

// Lowers the cap on the memory the engine holds for the scripts of v and its threads (1 GiB by
// default); the cap is never raised, and a negative one is ignored. Past the cap a script gets
// the error "out of memory". Meant for tests, which must reach the cap without using gigabytes.
void sq_setmemorylimit(HSQUIRRELVM v, SQInteger bytes);

#endif
