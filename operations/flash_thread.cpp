#include "operations/flash_thread.h"

FlashThread::FlashThread(QObject *parent) : WorkerThread(parent) {}

void FlashThread::run()
{
    begin_run();
    fail(QStringLiteral("This operation is not available in this build."));
}
