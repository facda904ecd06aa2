/*
 * Dumps the ROM: open_run checks the getters and the refusal text, then a buffer is allocated,
 * filled by chunked reads and saved to file_name; a zero chunk, a null buffer or a failed read
 * stops run before anything is saved.
 */
#include "operations/dump_thread.h"

DumpThread::DumpThread(QObject *parent) : WorkerThread(parent) {}

void DumpThread::run()
{
    // Only a zero size is refused here; any other size goes on to open_run.
    const QString refusal = rom_size == 0 ? QStringLiteral("Error rom size.") : QString();
    const int chunk = open_run(rom_init && rom_read, rom_init, refusal);
    if (chunk == 0)
        return;
    emit ok(QStringLiteral("Start dump rom to file:") + shown_name(file_name));
    const std::unique_ptr<uchar[]> buffer =
        allocate_or_fail(rom_size, chunk, QStringLiteral("client init error."));
    if (!buffer)
        return;
    emit set_progress(0, 1);
    if (!read_chunks(rom_read, buffer.get(), rom_size, chunk))
        return;
    emit msg(QStringLiteral("Dump finished."));
    save_and_finish(file_name, buffer.get(), rom_size);
}
