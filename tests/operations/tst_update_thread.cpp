/*
 * Tests the update worker by swapping its init and step functions for fakes that record each call
 * as "step offset reserved kind" text and return 0 at a chosen occurrence of a chosen call. Before
 * each test, init() resets the shared fake state, plugs in the fakes and installs a fake clock.
 * run() then drives the worker through a WorkerLog in application or boot mode. Each test compares
 * the emitted events with lists from the expect helpers, and the recorded calls with the call
 * sequence it expects.
 */
#include "fake_clock.h"
#include "update_expectations.h"
#include "worker_log.h"

#include "device/device_state.h"
#include "operations/update_thread.h"

#include <QtTest>

namespace {

// 21504 bytes, which is 21 pages of 1024: the successful runs below expect exactly 21 erase and 21
// write steps at offsets page * 1024.
constexpr int image_bytes = 21 * 1024;

// Update init and step over nothing: they record their calls and fail where told.
struct UpdateFake {
    int size = image_bytes;
    QString fail_on;        // the call that fails, as recorded
    int fail_occurrence = 1; // which of its calls
    UpdateThread *press_cancel = nullptr; // Cancel at every page write
    QStringList calls;
};

// Global because the fakes are plain function pointers with no context; init() replaces it
// wholesale before each test so settings and calls never carry over.
UpdateFake updates;

int fake_init()
{
    updates.calls << "init";
    // Returned as the firmware size; the nothing_to_update rows show that zero or a negative value
    // ends the run after this single call.
    return updates.size;
}

int fake_step(int offset, int reserved, int kind)
{
    const QString call = QStringLiteral("step %1 %2 %3").arg(offset).arg(reserved).arg(kind);
    updates.calls << call;
    // Calls canceled() on the worker from inside a page-write step, so the run sees a cancel
    // mid-flight.
    if (updates.press_cancel && kind == step_write_page)
        updates.press_cancel->canceled();
    // The call was appended above, so the count includes it: with fail_on "step 0 0 0" and
    // occurrence 2, the first check returns 1 and the second returns 0.
    return call == updates.fail_on && updates.calls.count(call) == updates.fail_occurrence ? 0 : 1;
}

// One call per page with reserved 0: page_calls(1, 3) gives "step 0 0 1", "step 1024 0 1", "step
// 2048 0 1".
QStringList page_calls(int kind, int pages)
{
    QStringList out;
    for (int page = 0; page < pages; ++page)
        out << QStringLiteral("step %1 0 %2").arg(page * 1024).arg(kind);
    return out;
}

} // namespace

class TestUpdateThread : public QObject {
    Q_OBJECT

    UpdateThread updater_;

    void run(bool in_boot, QStringList *events)
    {
        // Set before the run because the worker's path depends on it: from the application the
        // events gain a restart wait and the check step is made twice.
        boot_mode = in_boot;
        WorkerLog log(updater_);
        log.run_to_end();
        // Every run, successful or not, must end with exactly one error(int) status.
        QCOMPARE(log.statuses.size(), 1);
        *events = log.events;
    }

private slots:
    void init()
    {
        updates = UpdateFake();
        updater_.update_init = fake_init;
        updater_.update_step = fake_step;
        // Restart waits advance this fake clock instead of sleeping; full_update checks it reads
        // 10000 afterwards.
        fake::install_clock();
    }

    void cleanup()
    {
        fake::remove_clock();
    }

    void missing_function_data()
    {
        QTest::addColumn<bool>("with_init");
        QTest::addColumn<bool>("with_step");
        QTest::newRow("no init") << false << true;
        QTest::newRow("no step") << true << false;
    }

    void missing_function()
    {
        QFETCH(bool, with_init);
        QFETCH(bool, with_step);
        updater_.update_init = with_init ? fake_init : nullptr;
        updater_.update_step = with_step ? fake_step : nullptr;
        QStringList events;
        run(false, &events);
        // A missing function ends the run with status 0 before either fake is touched.
        QCOMPARE(events, (QStringList{"err Not support now.", "progress 1/1", "status 0"}));
        QVERIFY(updates.calls.isEmpty());
    }

    void nothing_to_update_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1024;
    }

    void nothing_to_update()
    {
        QFETCH(int, size);
        updates.size = size;
        QStringList events;
        run(false, &events);
        // Nothing to write still counts as success, status 1, after the init call alone.
        QCOMPARE(events, (QStringList{"msg No firmware to update or not need update.", "progress 1/1", "status 1"}));
        QCOMPARE(updates.calls, QStringList{"init"});
    }

    void full_update_data()
    {
        QTest::addColumn<bool>("in_boot");
        QTest::newRow("from the application") << false;
        QTest::newRow("already in the bootloader") << true;
    }

    void full_update()
    {
        QFETCH(bool, in_boot);
        QStringList events;
        run(in_boot, &events);
        QCOMPARE(events, expect::successful_update(21, !in_boot));

        // "step 0 0 0" is made once in boot mode and twice when starting from the application.
        QStringList calls{"init", "step 0 0 0"};
        if (!in_boot)
            calls << "step 0 0 0";
        // Erase pass of kind 1 over 21 pages, write pass of kind 1024 over the same offsets, then
        // a closing "step 0 0 2".
        calls << page_calls(1, 21) << page_calls(1024, 21) << "step 0 0 2";
        QCOMPARE(updates.calls, calls);
        // Ten seconds of waiting, on the fake clock.
        QCOMPARE(fake::clock().now, in_boot ? 0 : 10000);
    }

    void failure_data()
    {
        QTest::addColumn<bool>("in_boot");
        QTest::addColumn<QString>("fail_on");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("last_call");

        // Shared event prefixes; erased covers the full erase pass up to the start of the write
        // pass, so write-failure rows only add the update page lines.
        const QStringList start = expect::update_start(image_bytes);
        const QStringList wait = expect::restart_wait();
        const QStringList entered{"msg Successfully entered boot mode."};
        const QStringList erasing{"ok Erasing...", "progress 0/1"};
        const QStringList erased = erasing + expect::page_lines("Erase ", 21, 21)
            + QStringList{"progress 1/1", "msg Successfully erased.", "ok Updating...", "progress 0/1"};
        // The same call text fails at occurrence 1 or 2, telling apart the two checks made from
        // the application.
        QTest::newRow("first bootloader check") << false << "step 0 0 0" << 1
            << start + wait + expect::failure_end("Failed to enter boot mode.") << "step 0 0 0";
        QTest::newRow("second bootloader check") << false << "step 0 0 0" << 2
            << start + wait + entered + expect::failure_end("Failed to enter boot mode.") << "step 0 0 0";
        QTest::newRow("only bootloader check") << true << "step 0 0 0" << 1
            << start + expect::failure_end("Failed to enter boot mode.") << "step 0 0 0";
        // 5120 is 5 * 1024, so the erase lines for pages 0 to 4 appear before the failure.
        QTest::newRow("erase of page 5") << true << "step 5120 0 1" << 1
            << start + erasing + expect::page_lines("Erase ", 21, 5) + expect::failure_end("Erase failed.")
            << "step 5120 0 1";
        // 20480 is page 20, the last of 21, so update lines for pages 0 to 19 appear first.
        QTest::newRow("write of page 20") << true << "step 20480 0 1024" << 1
            << start + erased + expect::page_lines("Update ", 21, 20) + expect::failure_end("Update failed.")
            << "step 20480 0 1024";
    }

    void failure()
    {
        QFETCH(bool, in_boot);
        QFETCH(QString, fail_on);
        QFETCH(int, occurrence);
        QFETCH(QStringList, events);
        QFETCH(QString, last_call);
        updates.fail_on = fail_on;
        updates.fail_occurrence = occurrence;
        QStringList emitted;
        run(in_boot, &emitted);
        QCOMPARE(emitted, events);
        // Nothing runs after the failed step: no page written after a failed erase, boot mode kept.
        QCOMPARE(updates.calls.last(), last_call);
    }

    void cancel_changes_nothing()
    {
        // canceled() is called at every page write, yet the events must equal an uncanceled
        // boot-mode run and the last call must still be the closing step.
        updates.press_cancel = &updater_;
        QStringList events;
        run(true, &events);
        QCOMPARE(events, expect::successful_update(21, false));
        QCOMPARE(updates.calls.last(), QString("step 0 0 2"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateThread)
#include "tst_update_thread.moc"
