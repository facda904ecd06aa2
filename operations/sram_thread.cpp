/*
 * Runs a save write on the worker thread. It reads the first ram_size bytes of the file, writes
 * them chunk by chunk through save_write and, when verify is set, reads them back through
 * save_read to compare.
 */
#include "operations/sram_thread.h"

#include "operations/user_files.h"

SRAMThread::SRAMThread(QObject *parent) : WorkerThread(parent) {}

void SRAMThread::run()
{
    // A run needs an init and a write, and a read only when the check is on; a chunk size of 0
    // ends the run here.
    const int chunk = open_run(save_init && save_write && (verify == 0 || save_read), save_init);
    if (chunk == 0)
        return;
    const std::unique_ptr<uchar[]> data =
        allocate_or_fail(ram_size, chunk, QStringLiteral("client init error."));
    if (!data)
        return;
    emit ok(QStringLiteral("Start write save to cartridge from file:") + shown_name(file_name));
    emit msg(QStringLiteral("Read save file..."));
    // A longer file is fine: only its first ram_size bytes are the save.
    if (read_user_file(file_name, data.get(), ram_size) != ram_size) {
        fail(QStringLiteral("Read save file failure..."));
        return;
    }
    emit msg(QStringLiteral("Read save success..."));
    emit msg(QStringLiteral("Write save data to cartridge..."));
    emit set_progress(0, 1);
    if (!write_chunks(save_write, data.get(), ram_size, chunk, QStringLiteral("Write error : ")))
        return;
    emit msg(QStringLiteral("Write finished."));

    // Without the check, the run ends with status 1 as soon as every chunk is written.
    if (verify == 0)
        finish(1);
    else
        check_and_finish(save_read, data.get(), ram_size, chunk);
}
