#pragma once
// Records everything a worker emits, in order, as short strings:
//   "ok <text>", "msg <text>", "err <text>", "progress <ile>/<max>", "status <n>".

#include "operations/worker_thread.h"

#include <QSignalSpy>
#include <QStringList>

class WorkerLog {
public:
    explicit WorkerLog(WorkerThread &worker);
    ~WorkerLog();

    // Starts the worker's thread and waits for its run to return, within run_limit_ms (or the test
    // program ends there).
    void run_to_end();

    QStringList events;
    QSignalSpy statuses; // error(int): exactly one per run

    QStringList lines() const;    // the ok/msg/err events only
    QStringList progress() const; // the progress events only

private:
    WorkerThread &worker_;
    QList<QMetaObject::Connection> connections_;
};

// The progress a chunk loop reports: "progress 0/1", then one line per chunk whose offset is below
// `until`, each (offset + chunk) of `total`, stopping at the total.
QStringList chunk_progress(int until, int total, int chunk);
