#include "operations/update_thread.h"

UpdateThread::UpdateThread(QObject *parent) : WorkerThread(parent) {}

// The firmware update steps are not part of this build yet: say so and fail rather than pretend.
void UpdateThread::run()
{
    begin_run();
    fail(QStringLiteral("Firmware update is not available in this build."));
}
