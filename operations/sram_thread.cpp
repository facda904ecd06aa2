#include "operations/sram_thread.h"

SRAMThread::SRAMThread(QObject *parent) : WorkerThread(parent) {}

void SRAMThread::run()
{
    begin_run();
    fail(QStringLiteral("This operation is not available in this build."));
}
