#include "operations/worker_thread.h"

#include <algorithm>
#include <cstring>
#include <new>

WorkerThread::WorkerThread(QObject *parent) : QThread(parent) {}

void WorkerThread::canceled()
{
    cancel_flag.store(1);
}

void WorkerThread::begin_run()
{
    cancel_flag.store(0);
}

bool WorkerThread::cancel_requested() const
{
    return cancel_flag.load() != 0;
}

void WorkerThread::finish(int status)
{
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
    emit set_progress(static_cast<int>(std::min<qint64>(offset + chunk, total)), total);
}

bool WorkerThread::read_chunks(ChunkFunction read, uchar *buffer, int total, int chunk)
{
    for (qint64 offset = 0; offset < total; offset += chunk) {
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
        for (size_t i = 0; i < compared; ++i)
            readback[i] = static_cast<uchar>(~expected[i]);
        read(static_cast<int>(offset), readback, chunk);
        emit_chunk_progress(offset, chunk, total);
        if (std::memcmp(readback, expected, compared) != 0) {
            *mismatch = true;
            emit err(QStringLiteral("Check error : ") + QString::number(offset));
        }
        if (cancel_requested()) {
            cancel_ending();
            return false;
        }
    }
    return true;
}

std::unique_ptr<uchar[]> allocate_whole_chunks(qint64 size, int chunk)
{
    if (size < 0 || chunk <= 0)
        return nullptr;
    const qint64 chunks = (size + chunk - 1) / chunk;
    const qint64 bytes = chunks * chunk;
    if (static_cast<quint64>(bytes) > SIZE_MAX)
        return nullptr;
    // At least one byte, so that an empty operation still has a buffer to point at.
    return std::unique_ptr<uchar[]>(new (std::nothrow) uchar[std::max<qint64>(bytes, 1)]());
}

QString shown_name(const QString &name)
{
    return name.toHtmlEscaped();
}
