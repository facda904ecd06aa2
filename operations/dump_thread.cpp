#include "operations/dump_thread.h"

DumpThread::DumpThread(QObject *parent) : WorkerThread(parent) {}

void DumpThread::run()
{
    begin_run();
    fail(QStringLiteral("This operation is not available in this build."));
}
