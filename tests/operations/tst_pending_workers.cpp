#include "worker_log.h"

#include "operations/thread_nes.h"
#include "operations/update_thread.h"

#include <QtTest>

// Until the update and NES/FC operations exist, their workers must say so and fail, never succeed.
class TestPendingWorkers : public QObject {
    Q_OBJECT

private:
    static void check_refuses(WorkerThread &worker)
    {
        worker.canceled();
        WorkerLog log(worker);
        log.run_to_end();
        QCOMPARE(log.events.size(), 3);
        QVERIFY(log.events[0].startsWith("err ") && log.events[0].contains("not available"));
        QCOMPARE(log.events.mid(1), (QStringList{"progress 1/1", "status 0"}));
        QCOMPARE(worker.cancel_flag.load(), 0); // every run starts with the flag cleared
    }

private slots:
    void update_worker_refuses()
    {
        UpdateThread updater;
        check_refuses(updater);
    }

    void nes_worker_refuses()
    {
        ThreadNES nes;
        check_refuses(nes);
    }
};

QTEST_GUILESS_MAIN(TestPendingWorkers)
#include "tst_pending_workers.moc"
