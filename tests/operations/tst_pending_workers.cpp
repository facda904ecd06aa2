#include "worker_log.h"

#include "operations/thread_nes.h"

#include <QtTest>

// Until the NES/FC operation exists, its worker must say so and fail, never succeed.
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
    void nes_worker_refuses()
    {
        ThreadNES nes;
        check_refuses(nes);
    }
};

QTEST_GUILESS_MAIN(TestPendingWorkers)
#include "tst_pending_workers.moc"
