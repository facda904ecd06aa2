// Starting a thread that runs scripts, for hosts without a thread class that sets its stack size.
#ifndef ZURAZI_SQSCRIPTTHREAD_H
#define ZURAZI_SQSCRIPTTHREAD_H

// Runs run(data) on a new thread with the C stack SQ_SCRIPT_STACK_SIZE (sqlimits.h) and waits for
// it to end. False, run not called, when no such thread can be started.
bool sq_runonscriptthread(void (*run)(void *), void *data);

#endif
