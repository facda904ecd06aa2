// A pthread, as std::thread cannot be given a stack size.
#include "squirrel/sqscriptthread.h"

#include "squirrel/sqlimits.h"

#include <pthread.h>

namespace {

struct Job {
    void (*run)(void *);
    void *data;
};

void *runJob(void *p)
{
    Job *job = static_cast<Job *>(p);
    job->run(job->data);
    return nullptr;
}

} // namespace

bool sq_runonscriptthread(void (*run)(void *), void *data)
{
    // job lives on this frame. That holds only because the join below keeps the frame alive until
    // runJob returns.
    Job job{run, data};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    // If the stack size cannot be set, no thread is created, run is never called and false is
    // returned.
    bool started = pthread_attr_setstacksize(&attr, SQ_SCRIPT_STACK_SIZE) == 0 &&
                   pthread_create(&thread, &attr, runJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}
