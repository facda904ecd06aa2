#include "operations/dump_thread.h"

DumpThread::DumpThread(QObject *parent) : WorkerThread(parent) {}

void DumpThread::run()
{
    begin_run();
    if (!rom_init || !rom_read) {
        fail(QStringLiteral("Not support now."));
        return;
    }
    if (rom_size == 0) {
        fail(QStringLiteral("Error rom size."));
        return;
    }
    const int chunk = rom_init();
    if (chunk <= 0) {
        fail(QStringLiteral("Device init error."));
        return;
    }
    emit ok(QStringLiteral("Start dump rom to file:") + shown_name(file_name));
    const std::unique_ptr<uchar[]> buffer = allocate_whole_chunks(rom_size, chunk);
    if (!buffer) {
        fail(QStringLiteral("client init error."));
        return;
    }
    emit set_progress(0, 1);
    if (!read_chunks(rom_read, buffer.get(), rom_size, chunk))
        return;
    emit msg(QStringLiteral("Dump finished."));
    save_and_finish(file_name, buffer.get(), rom_size);
}
