/*
 * Runs one job at a time on its own thread.
 */
#include "core/win/thread_worker.h"

bool ThreadWorker::Start(void (*job)(void*), void* context) {
    // The running thread reads these fields, so the previous job must finish first.
    Wait();
    job_ = job;
    context_ = context;
    thread_.Reset(CreateThread(nullptr, 0, &Run, this, 0, &threadId_));
    return thread_.IsValid();
}

void ThreadWorker::Wait() {
    // A thread waiting for itself would never wake.
    if (!thread_.IsValid() || GetCurrentThreadId() == threadId_) return;
    WaitForSingleObject(thread_.Get(), INFINITE);
    thread_.Reset();
}

DWORD WINAPI ThreadWorker::Run(void* worker) {
    ThreadWorker& self = *static_cast<ThreadWorker*>(worker);
    self.job_(self.context_);
    return 0;
}
