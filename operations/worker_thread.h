#pragma once
// What the six operation workers share: the signals the main window listens to, the Cancel slot, the
// atomic cancel flag, and the endings and chunk loops of their runs.
//
// A run reports only through the signals and ends with set_progress(1, 1) and exactly one
// error(status): 1 success, 0 failure. A failure ending is a red line first; a Cancel ending has no line.

#include "device/driver_functions.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class WorkerThread : public QThread {
    Q_OBJECT

public:
    // 1 after Cancel; written by canceled() on the GUI thread, cleared and read by run().
    std::atomic<int> cancel_flag{0};

signals:
    void msg(QString text); // white line
    void ok(QString text);  // green line
    void err(QString text); // red line
    void set_progress(int ile, int max);
    void error(int err); // final status: 1 success, 0 failure

public slots:
    void canceled();

protected:
    explicit WorkerThread(QObject *parent = nullptr);

    // Clears the cancel flag: the first step of every run.
    void begin_run();
    bool cancel_requested() const;

    // The opening of a chunked run: begin_run(), then a failure ending with a red line when a driver
    // function the worker needs is missing ("Not support now."), when a `refusal` is given (before the
    // device is touched), or when the init gives no chunk size ("Device init error."). Returns the
    // chunk size; 0 when the run has ended.
    int open_run(bool supported, InitFunction init, const QString &refusal = QString());
    // allocate_whole_chunks, or the red `failure` line and the failure ending (null) without room.
    std::unique_ptr<uchar[]> allocate_or_fail(qint64 size, int chunk, const QString &failure);

    // set_progress(1, 1) and the one status of the run.
    void finish(int status);
    // Red line, then finish(0).
    void fail(const QString &line);

    // Reads [0, total) chunk by chunk into buffer + offset, with progress and the cancel test after each
    // chunk. A chunk that delivers less than asked ends the run with "Read error : <offset>".
    // False when the run has ended (failure or cancel already reported).
    bool read_chunks(ChunkFunction read, uchar *buffer, int total, int chunk);

    // Writes [0, total) chunk by chunk from data + offset, with progress and the cancel test after each
    // chunk. A call that returns 0 ends the run with `failure_words` followed by the offset.
    // False when the run has ended.
    bool write_chunks(ChunkFunction write, uchar *data, int total, int chunk, const QString &failure_words);

    // The read-back check after a write, and the end of the run: "Check writen....", every chunk read
    // back and compared, then "Check failure." and status 0 or "Check success." and status 1.
    void check_and_finish(ChunkFunction read, const uchar *data, int total, int chunk);

    // Writes the `size` bytes to the user's file: "Save file <n> Bytes(CRC32:0x<crc>)" and true, or
    // the red "Can not write file :<name>" and false. Nothing is written for an empty image, which
    // keeps an existing file instead of replacing it by an empty one.
    bool save_user_file(const QString &file_name, const uchar *data, int size);
    // save_user_file, then the end of the run: status 1 or 0.
    void save_and_finish(const QString &file_name, const uchar *data, int size);

private:
    // Reads [0, total) back chunk by chunk into `readback` (one chunk) and compares it with data; one
    // "Check error : <offset>" line per differing chunk, and the check goes on. Before each read the
    // buffer is filled with bytes that cannot match, so a read that delivers nothing is a mismatch.
    // Sets *mismatch when any chunk differed. False when the run was canceled (ending reported).
    bool verify_chunks(ChunkFunction read, const uchar *data, uchar *readback, int total, int chunk,
                       bool *mismatch);

    void emit_chunk_progress(qint64 offset, int chunk, int total);
    void cancel_ending();
};

// `size` rounded up to whole chunks (chunk > 0, size >= 0).
qint64 whole_chunk_bytes(qint64 size, int chunk);

// Room for `size` bytes rounded up to whole chunks, zero-filled, so the last chunk never passes the end.
// Null when size is negative or memory is short; never throws.
std::unique_ptr<uchar[]> allocate_whole_chunks(qint64 size, int chunk);

// A user's file name in a log line: outside text, so it is escaped for the rich-text console.
QString shown_name(const QString &name);
