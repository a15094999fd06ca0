// Work handed to another thread by portable code: the platform supplies the thread (core/win/thread_worker.h on
// Windows), and a caller without one does the work itself.
#pragma once

class BackgroundWorker {
public:
    virtual ~BackgroundWorker() = default;

    // Starts job(context) beside the caller, one job at a time (a job still running is waited for first).
    // False when no job could be started: the caller then does the work itself.
    virtual bool Start(void (*job)(void*), void* context) = 0;

    // Returns once the job started last has ended (at once when none runs). What the job wrote is then visible
    // to the caller.
    virtual void Wait() = 0;
};
