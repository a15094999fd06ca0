// A BackgroundWorker on a thread of its own, made for each job and waited for before the next one starts or
// the worker goes.
#pragma once

#include "core/background_worker.h"
#include "core/win/unique_handle.h"

class ThreadWorker final : public BackgroundWorker {
public:
    ThreadWorker() = default;
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;
    ~ThreadWorker() override { Wait(); }

    bool Start(void (*job)(void*), void* context) override;
    // From inside the job (a crash report on its thread) there is nothing to wait for: returns at once.
    void Wait() override;

private:
    static DWORD WINAPI Run(void* worker);

    void (*job_)(void*) = nullptr;
    void* context_ = nullptr;
    UniqueHandle thread_;
    DWORD threadId_ = 0;
};
