#pragma once
// A clock for delay_ms whose sleeps only advance a counter: waits of seconds take no time.

#include <QtGlobal>

namespace fake {

struct Clock {
    qint64 now = 0;
    int jump = 0; // when non-zero, every sleep advances the clock by this much instead of by its length
    int sleeps = 0;
    int longest_sleep = 0;
};

Clock &clock();

// Resets the counters and makes delay_ms use this clock until remove_clock().
void install_clock();
void remove_clock();

} // namespace fake
