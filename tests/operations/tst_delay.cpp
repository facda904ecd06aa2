/*
 * Checks delay_ms against a fake clock installed before each test and removed after it. delay_ms
 * sleeps in steps of at most delay_sleep_step_ms until the deadline and returns the elapsed
 * milliseconds from the clock.
 */
#include "fake_clock.h"

#include "operations/delay.h"

#include <QtTest>

class TestDelay : public QObject {
    Q_OBJECT

private slots:
    void init() { fake::install_clock(); }
    void cleanup() { fake::remove_clock(); }

    void waits_the_whole_time_in_short_sleeps()
    {
        QCOMPARE(delay_ms(1000), 1000);
        QCOMPARE(fake::clock().now, qint64(1000));
        QVERIFY(fake::clock().longest_sleep <= delay_sleep_step_ms);
        // 1000 ms in steps no longer than the step size needs at least 1000 / step sleeps.
        QVERIFY(fake::clock().sleeps >= 1000 / delay_sleep_step_ms);
    }

    void last_sleep_stops_at_the_deadline()
    {
        // One full step followed by a 1 ms step: the last sleep is cut to what remains, giving
        // exactly two sleeps.
        QCOMPARE(delay_ms(delay_sleep_step_ms + 1), delay_sleep_step_ms + 1);
        QCOMPARE(fake::clock().sleeps, 2);
    }

    // A sleep may last longer than asked (a loaded machine): the elapsed time is what counts.
    void returns_the_elapsed_time_of_a_late_clock()
    {
        fake::clock().jump = 700;
        // Two sleeps bring the clock to 1400 ms, past the 1000 ms deadline. The loop stops there
        // and returns 1400, not the 1000 asked for.
        QCOMPARE(delay_ms(1000), 1400);
        QCOMPARE(fake::clock().sleeps, 2);
    }

    void no_wait_for_nothing_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void no_wait_for_nothing()
    {
        QFETCH(int, ms);
        // Zero and negative requests return 0 at once without a single sleep.
        QCOMPARE(delay_ms(ms), 0);
        QCOMPARE(fake::clock().sleeps, 0);
    }
};

QTEST_APPLESS_MAIN(TestDelay)
#include "tst_delay.moc"
