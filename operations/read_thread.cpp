#include "operations/read_thread.h"

ReadThread::ReadThread(QObject *parent) : WorkerThread(parent) {}

void ReadThread::run()
{
    begin_run();
    fail(QStringLiteral("This operation is not available in this build."));
}
