#pragma once
// How long a test waits for a run it started, and what then. The limit lies far beyond an honest
// run, even under the sanitizers on a slow machine, and far short of any harness time-out, so a run
// that never ends fails the test where it waits. Such a run still works on the test's objects and
// cannot be left behind: the test program ends there, with a fatal error naming what did not end.

#include <QThread>
#include <QtGlobal>

#include <chrono>
#include <future>
#include <thread>

constexpr int run_limit_ms = 30000;

// Ends the test program: `what` has not ended within run_limit_ms.
[[noreturn]] inline void run_limit_passed(const char *what)
{
    qFatal("%s did not end within %d ms", what, run_limit_ms);
}

// Waits for the thread to return from its run.
inline void wait_for_run(QThread &thread, const char *what)
{
    if (!thread.wait(run_limit_ms))
        run_limit_passed(what);
}

// Bounds a wait the test cannot bound itself (a script run on the test's own thread, a shutdown that
// waits for its workers): run_limit_ms after its construction the program ends as above, unless the
// deadline has been destroyed by then.
class RunDeadline {
public:
    explicit RunDeadline(const char *what)
        : watcher_([what, ended = ended_.get_future()] {
              if (ended.wait_for(std::chrono::milliseconds(run_limit_ms)) == std::future_status::timeout)
                  run_limit_passed(what);
          })
    {
    }
    ~RunDeadline()
    {
        ended_.set_value();
        watcher_.join();
    }
    RunDeadline(const RunDeadline &) = delete;
    RunDeadline &operator=(const RunDeadline &) = delete;

private:
    std::promise<void> ended_;
    std::thread watcher_; // after ended_, whose future it takes
};
