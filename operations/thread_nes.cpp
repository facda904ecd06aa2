#include "operations/thread_nes.h"

ThreadNES::ThreadNES(QObject *parent) : WorkerThread(parent) {}

// The NES/FC operations are not part of this build yet: say so and fail rather than pretend.
void ThreadNES::run()
{
    begin_run();
    fail(QStringLiteral("NES/FC operations are not available in this build."));
}
