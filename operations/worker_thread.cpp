/*
 * Shared run skeleton for the operation workers. open_run clears the cancel flag, applies the
 * support and refusal checks, and only then asks the driver's init for a chunk size. Buffers from
 * allocate_or_fail are rounded up to whole chunks, so the chunk loops can always pass a full
 * chunk. read_chunks, write_chunks and verify_chunks step through [0, total) and poll cancel_flag
 * after each chunk. Every ending, whether from fail, cancel_ending, save_and_finish or
 * check_and_finish, goes through finish. When a helper returns false or 0, its ending has already
 * been emitted, so the caller only returns.
 */
#include "operations/worker_thread.h"

#include "device/crc32.h"
#include "operations/user_files.h"

#include <algorithm>
#include <cstring>
#include <new>

WorkerThread::WorkerThread(QObject *parent) : QThread(parent) {}

void WorkerThread::canceled()
{
    // Nothing stops at once; the flag is only seen by the cancel test each chunk loop makes after
    // a chunk.
    cancel_flag.store(1);
}

void WorkerThread::begin_run()
{
    // Without this, a Cancel pressed during the previous run would end the new run right after its
    // first chunk.
    cancel_flag.store(0);
}

bool WorkerThread::cancel_requested() const
{
    return cancel_flag.load() != 0;
}

int WorkerThread::open_run(bool supported, InitFunction init, const QString &refusal)
{
    begin_run();
    if (!supported) {
        fail(QStringLiteral("Not support now."));
        return 0;
    }
    if (!refusal.isEmpty()) {
        fail(refusal);
        return 0;
    }
    // init runs only after both checks pass, so a refused or unsupported run never touches the
    // device.
    const int chunk = init();
    // Zero or negative sizes count as an init failure, which lets the returned 0 mean "run already
    // ended" to the caller.
    if (chunk <= 0) {
        fail(QStringLiteral("Device init error."));
        return 0;
    }
    return chunk;
}

std::unique_ptr<uchar[]> WorkerThread::allocate_or_fail(qint64 size, int chunk, const QString &failure)
{
    // Null comes back for a negative size, a non-positive chunk or a failed allocation; all three
    // end the run with the same `failure` line.
    std::unique_ptr<uchar[]> buffer = allocate_whole_chunks(size, chunk);
    if (!buffer)
        fail(failure);
    return buffer;
}

void WorkerThread::finish(int status)
{
    // The bar is filled before the status arrives, so it never stays partly drawn after an ending.
    emit set_progress(1, 1);
    emit error(status);
}

void WorkerThread::fail(const QString &line)
{
    emit err(line);
    finish(0);
}

void WorkerThread::cancel_ending()
{
    finish(0);
}

// A total that is not a whole number of chunks would push the bar past its end; it stops at the total.
void WorkerThread::emit_chunk_progress(qint64 offset, int chunk, int total)
{
    // With total 1000 and chunk 512, the offsets 0 and 512 report 512 and then min(1024, 1000) =
    // 1000.
    emit set_progress(static_cast<int>(std::min<qint64>(offset + chunk, total)), total);
}

bool WorkerThread::read_chunks(ChunkFunction read, uchar *buffer, int total, int chunk)
{
    // Every call asks for a full chunk, so the buffer must hold whole chunks. For total 1000 and
    // chunk 512, the second read fills [512, 1024), which allocate_whole_chunks makes room for.
    for (qint64 offset = 0; offset < total; offset += chunk) {
        // The short-read test comes before the cancel test, so a failed read in the same chunk as
        // a Cancel ends as a failure.
        if (read(static_cast<int>(offset), buffer + offset, chunk) < chunk) {
            fail(QStringLiteral("Read error : ") + QString::number(offset));
            return false;
        }
        emit_chunk_progress(offset, chunk, total);
        if (cancel_requested()) {
            cancel_ending();
            return false;
        }
    }
    return true;
}

bool WorkerThread::write_chunks(ChunkFunction write, uchar *data, int total, int chunk,
                                const QString &failure_words)
{
    for (qint64 offset = 0; offset < total; offset += chunk) {
        const int result = write(static_cast<int>(offset), data + offset, chunk);
        // Progress and the cancel test come before the result check. A failed write in the chunk
        // where Cancel was pressed therefore ends as a cancel, with no red line.
        emit_chunk_progress(offset, chunk, total);
        if (cancel_requested()) {
            cancel_ending();
            return false;
        }
        if (result == 0) {
            fail(failure_words + QString::number(offset));
            return false;
        }
    }
    return true;
}

bool WorkerThread::verify_chunks(ChunkFunction read, const uchar *data, uchar *readback, int total,
                                 int chunk, bool *mismatch)
{
    *mismatch = false;
    for (qint64 offset = 0; offset < total; offset += chunk) {
        // Only the real bytes are compared: past the total the device holds whatever it held.
        const size_t compared = static_cast<size_t>(std::min<qint64>(chunk, total - offset));
        const uchar *expected = data + offset;
        // Each compared byte starts as the complement of the expected byte, so it can only match
        // if the read overwrites it.
        for (size_t i = 0; i < compared; ++i)
            readback[i] = static_cast<uchar>(~expected[i]);
        // The read's return value is not checked; a short or failed read shows up through the
        // complement fill as a mismatch.
        read(static_cast<int>(offset), readback, chunk);
        emit_chunk_progress(offset, chunk, total);
        if (std::memcmp(readback, expected, compared) != 0) {
            *mismatch = true;
            // A differing chunk is reported and the loop goes on, so one run can list several
            // "Check error" offsets.
            emit err(QStringLiteral("Check error : ") + QString::number(offset));
        }
        if (cancel_requested()) {
            cancel_ending();
            return false;
        }
    }
    return true;
}

bool WorkerThread::save_user_file(const QString &file_name, const uchar *data, int size)
{
    // The CRC is taken over the in-memory image before the write; the message reports it together
    // with the written count.
    const uint32_t crc = crc32_compute(data, static_cast<uint32_t>(size));
    // An empty image is not written: it would replace the user's file with nothing.
    const int written = size > 0 ? write_user_file(file_name, data, size) : 0;
    // written != size covers both a -1 from the writer and a short write.
    if (size == 0 || written != size) {
        emit err(QStringLiteral("Can not write file :") + shown_name(file_name));
        return false;
    }
    emit msg(QStringLiteral("Save file %1 Bytes(CRC32:0x%2)")
                 .arg(written)
                 .arg(QString::number(crc, 16).toUpper()));
    return true;
}

void WorkerThread::save_and_finish(const QString &file_name, const uchar *data, int size)
{
    finish(save_user_file(file_name, data, size) ? 1 : 0);
}

void WorkerThread::check_and_finish(ChunkFunction read, const uchar *data, int total, int chunk)
{
    emit ok(QStringLiteral("Check writen...."));
    // The buffer holds exactly one chunk, since rounding chunk up to whole chunks gives chunk. If
    // it is null, fail has already ended the run.
    const std::unique_ptr<uchar[]> readback = allocate_or_fail(chunk, chunk, QStringLiteral("System error."));
    if (!readback)
        return;
    // The write pass left the bar full; it is reset so the check pass shows its own progress.
    emit set_progress(0, 1);
    bool mismatch = false;
    // False only on cancel, whose ending is already emitted; mismatches are reported through the
    // flag instead.
    if (!verify_chunks(read, data, readback.get(), total, chunk, &mismatch))
        return;
    if (mismatch)
        emit err(QStringLiteral("Check failure."));
    else
        emit msg(QStringLiteral("Check success."));
    finish(mismatch ? 0 : 1);
}

qint64 whole_chunk_bytes(qint64 size, int chunk)
{
    // Integer division rounds up: size 1000 and chunk 512 give (1000 + 511) / 512 * 512 = 1024,
    // and size 0 gives 0.
    return (size + chunk - 1) / chunk * chunk;
}

std::unique_ptr<uchar[]> allocate_whole_chunks(qint64 size, int chunk)
{
    if (size < 0 || chunk <= 0)
        return nullptr;
    const qint64 bytes = whole_chunk_bytes(size, chunk);
    // At least one byte, so that an empty operation still has a buffer to point at.
    return std::unique_ptr<uchar[]>(new (std::nothrow) uchar[std::max<qint64>(bytes, 1)]());
}

QString shown_name(const QString &name)
{
    // Escapes &, < and > so that a name such as "a<b>.bin" shows as text rather than as markup.
    return name.toHtmlEscaped();
}
