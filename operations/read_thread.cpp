/*
 * Reads save RAM into one buffer through the page's init and chunk functions, then saves it to
 * file_name.
 */
#include "operations/read_thread.h"

ReadThread::ReadThread(QObject *parent) : WorkerThread(parent) {}

void ReadThread::run()
{
    const int chunk = open_run(save_init && save_read, save_init);
    // A chunk size of 0 means opening failed, and the run stops here with no buffer allocated.
    if (chunk == 0)
        return;
    const std::unique_ptr<uchar[]> buffer =
        allocate_or_fail(ram_size, chunk, QStringLiteral("client init error."));
    if (!buffer)
        return;
    emit ok(QStringLiteral("Start read save to file:") + shown_name(file_name));
    emit set_progress(0, 1);
    if (!read_chunks(save_read, buffer.get(), ram_size, chunk))
        return;
    emit msg(QStringLiteral("Read finished."));
    save_and_finish(file_name, buffer.get(), ram_size);
}
