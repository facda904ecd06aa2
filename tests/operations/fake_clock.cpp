/*
 * Backs delay_ms with one process-wide fake clock: each sleep advances now by its length (or by
 * jump when set) and records the count and longest length; install_clock resets all of it first.
 */
#include "fake_clock.h"

#include "operations/delay.h"

#include <algorithm>

namespace fake {

Clock &clock()
{
    static Clock instance;
    return instance;
}

namespace {

qint64 now_ms()
{
    return clock().now;
}

void sleep_ms(int ms)
{
    Clock &c = clock();
    ++c.sleeps;
    c.longest_sleep = std::max(c.longest_sleep, ms);
    c.now += c.jump ? c.jump : ms;
}

} // namespace

void install_clock()
{
    clock() = Clock();
    DelayClock fake;
    fake.now_ms = now_ms;
    fake.sleep_ms = sleep_ms;
    set_delay_clock(fake);
}

void remove_clock()
{
    set_delay_clock(DelayClock());
}

} // namespace fake
