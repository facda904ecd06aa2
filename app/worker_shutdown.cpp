#include "app/worker_shutdown.h"

#include <algorithm>

// Short enough that a run which cleared its flag is told again almost at once.
static const unsigned long recancel_ms = 20;

void cancel_and_wait(const QVector<QThread *> &threads, const std::function<void()> &cancel)
{
    for (;;) {
        const auto running = std::find_if(threads.begin(), threads.end(), [](QThread *t) { return t->isRunning(); });
        if (running == threads.end())
            return;
        cancel();
        (*running)->wait(recancel_ms);
    }
}
