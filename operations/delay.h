#pragma once
// Waiting between device polls: the flash worker's erase polls, the update worker's wait for the
// bootloader and the mapper scripts' erase polls, always a second at a time.

#include <QtGlobal>

// Waits until at least `ms` milliseconds have passed on a monotonic clock and returns the elapsed
// milliseconds. It sleeps in short steps and processes no events.
int delay_ms(int ms);

// The clock behind delay_ms. Tests install one whose sleep only advances a counter, so no test waits
// real seconds. Install before any worker starts; a null field restores its default (QElapsedTimer and
// QThread::msleep).
struct DelayClock {
    qint64 (*now_ms)() = nullptr;
    void (*sleep_ms)(int ms) = nullptr;
};
void set_delay_clock(DelayClock clock);

// The longest single sleep of delay_ms: short enough that a wait ends close to its deadline.
constexpr int delay_sleep_step_ms = 5;
