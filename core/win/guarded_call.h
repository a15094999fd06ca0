// Calls into foreign code (system DLLs: the security functions, COM servers, MSI, the setup API, drivers) run
// inside a guard that turns an exception raised in them (an access violation, an illegal instruction, a
// RaiseException nobody handles) into a failure result instead of the end of the process.
//
// The guard is an ordinary structured-exception frame placed between the caller and the callee, so it takes
// part in exception dispatch exactly like an __except block would:
// - handlers inside the callee come first: a system function that catches its own faults (IsBadReadPtr, an
//   RPC stub, a COM server's own __try) completes undisturbed;
// - the guard takes only exceptions that leave the callee while it is on the stack of that thread; anything
//   raised elsewhere (another thread, after the call) never sees it, so a process-wide crash filter (an
//   unhandled-exception filter writing a crash report) keeps working unchanged beside it;
// - nested guards nest: the innermost one on the stack takes the exception.
// When the guard takes an exception, the frames between it and the fault are unwound the system's way (their
// termination handlers run), and the guarded call returns false.
//
// What the callee must respect: frames abandoned by an exception do not run C++ destructors (GCC's own
// unwinders ignore foreign exceptions on both builds), so a guarded callable should do little more than the
// foreign call itself and store its result; objects that need destruction belong outside the guard.
// GCC's own C++ exceptions (x86_64 carries them as SEH exceptions) pass through a guard untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/win/win32.h"

// What ended a guarded call.
struct GuardFault {
    DWORD code = 0;                 // the exception code (EXCEPTION_ACCESS_VIOLATION ...); 0 when none
    const void* address = nullptr;  // the instruction that raised it
    // For an access violation: 0 read, 1 write, 8 execution (DEP), and the address that was accessed.
    ULONG_PTR parameters[2] = {};
    DWORD parameterCount = 0;
};

// Runs function(context) inside a guard on the calling thread. True when it returned; false when an exception
// ended it, with `fault` (when given) describing the exception. The thread's last-error code is not touched
// on the normal path, so a flag-style callee's error stays readable.
bool RunGuardedFunction(void (*function)(void*), void* context, GuardFault* fault = nullptr);

// The same for any callable without arguments: RunGuarded([&] { ok = f.CopySid(...); }).
template <class Callable>
bool RunGuarded(Callable&& callable, GuardFault* fault = nullptr) {
    using Target = std::remove_reference_t<Callable>;
    return RunGuardedFunction([](void* context) { (*static_cast<Target*>(context))(); },
                              const_cast<void*>(static_cast<const void*>(std::addressof(callable))), fault);
}
