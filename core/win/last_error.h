// Keeps the thread's last-error code across clean-up that may change it (closing a handle, freeing memory,
// dropping a privilege, showing a box): the code is read when the keeper is made and set again when it goes
// out of scope, so the failure a function reports stays readable by its caller.
#pragma once

#include "core/win/win32.h"

class LastErrorKeeper {
public:
    LastErrorKeeper() noexcept : code_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(code_); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

    // The code that is kept.
    DWORD Code() const noexcept { return code_; }

private:
    DWORD code_;
};
