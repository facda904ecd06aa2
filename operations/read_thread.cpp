#include "operations/read_thread.h"

ReadThread::ReadThread(QObject *parent) : WorkerThread(parent) {}

void ReadThread::run()
{
    begin_run();
    if (!save_init || !save_read) {
        fail(QStringLiteral("Not support now."));
        return;
    }
    const int chunk = save_init();
    if (chunk <= 0) {
        fail(QStringLiteral("Device init error."));
        return;
    }
    const std::unique_ptr<uchar[]> buffer = allocate_whole_chunks(ram_size, chunk);
    if (!buffer) {
        fail(QStringLiteral("client init error."));
        return;
    }
    emit ok(QStringLiteral("Start read save to file:") + shown_name(file_name));
    emit set_progress(0, 1);
    if (!read_chunks(save_read, buffer.get(), ram_size, chunk))
        return;
    emit msg(QStringLiteral("Read finished."));
    save_and_finish(file_name, buffer.get(), ram_size);
}
