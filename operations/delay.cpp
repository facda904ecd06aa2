/*
 * Keeps a replaceable pair of clock functions, one for the time and one for sleeping, behind
 * delay_ms; set_delay_clock swaps either half, and a null half brings back the monotonic timer or
 * the thread sleep.
 */
#include "operations/delay.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <climits>

namespace {

qint64 monotonic_now_ms()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

void thread_sleep_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

DelayClock current_clock = {monotonic_now_ms, thread_sleep_ms};

} // namespace

void set_delay_clock(DelayClock clock)
{
    current_clock.now_ms = clock.now_ms ? clock.now_ms : monotonic_now_ms;
    current_clock.sleep_ms = clock.sleep_ms ? clock.sleep_ms : thread_sleep_ms;
}

int delay_ms(int ms)
{
    const qint64 start = current_clock.now_ms();
    qint64 elapsed = 0;
    while (elapsed < ms) {
        // Each sleep is at most delay_sleep_step_ms and no longer than what remains: on an exact
        // clock, a 12 ms wait sleeps 5, 5, then 2.
        current_clock.sleep_ms(static_cast<int>(std::min<qint64>(delay_sleep_step_ms, ms - elapsed)));
        elapsed = current_clock.now_ms() - start;
    }
    return static_cast<int>(std::min<qint64>(elapsed, INT_MAX));
}
