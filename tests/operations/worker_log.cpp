/*
 * Subscribes to a worker's signals and appends each one, in emission order, as a tagged string to
 * events. It then starts the worker and waits for its run to finish. lines() and progress() filter
 * the finished list, and the stored connections let the destructor detach every lambda.
 */
#include "worker_log.h"

#include "run_deadline.h"

// The spy listens to the same error signal that is logged below, so one emission is both counted
// and recorded.
WorkerLog::WorkerLog(WorkerThread &worker) : statuses(&worker, &WorkerThread::error), worker_(worker)
{
    // Functor connections without a context object are direct: they record on the worker's thread,
    // while the test thread is blocked in wait().
    connections_ << QObject::connect(&worker, &WorkerThread::ok, [this](const QString &t) { events << "ok " + t; });
    connections_ << QObject::connect(&worker, &WorkerThread::msg, [this](const QString &t) { events << "msg " + t; });
    connections_ << QObject::connect(&worker, &WorkerThread::err, [this](const QString &t) { events << "err " + t; });
    connections_ << QObject::connect(&worker, &WorkerThread::set_progress, [this](int ile, int max) {
        events << QStringLiteral("progress %1/%2").arg(ile).arg(max);
    });
    connections_ << QObject::connect(&worker, &WorkerThread::error,
                     [this](int status) { events << QStringLiteral("status %1").arg(status); });
}

WorkerLog::~WorkerLog()
{
    // The worker outlives this log, so the lambdas capturing this must be detached before it is
    // destroyed.
    for (const QMetaObject::Connection &c : connections_)
        QObject::disconnect(c);
}

void WorkerLog::run_to_end()
{
    worker_.start();
    wait_for_run(worker_, "The worker's run");
}

QStringList WorkerLog::lines() const
{
    QStringList out;
    for (const QString &e : events)
        if (e.startsWith("ok ") || e.startsWith("msg ") || e.startsWith("err "))
            out << e;
    return out;
}

QStringList WorkerLog::progress() const
{
    QStringList out;
    for (const QString &e : events)
        if (e.startsWith("progress "))
            out << e;
    return out;
}

QStringList chunk_progress(int until, int total, int chunk)
{
    QStringList out{"progress 0/1"};
    // Offsets are 64-bit so offset + chunk cannot overflow; until 3000, total 2500, chunk 1024
    // gives 1024/2500, 2048/2500, then 2500/2500 capped at the total.
    for (qint64 offset = 0; offset < until; offset += chunk)
        out << QStringLiteral("progress %1/%2").arg(qMin<qint64>(offset + chunk, total)).arg(total);
    return out;
}
