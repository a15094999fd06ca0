// The process's unhandled-exception filter and the crash report it leads to.
//
// The filter leaves breakpoints, single steps, non-continuable and C++ exceptions to the system; for any other
// exception it fills the one crash record of the process and calls the installed handler, whose result is the
// filter's disposition (1: the process ends, 0: the system's own crash handling follows). A crash while the
// handler runs finds the busy flag set and goes to the system without a second report. After a stack overflow
// the handler runs on a fresh thread, so the report has stack room whatever the faulting thread has left.
//
// A crash of another thread (a worker, or a thread started in the process from outside) is reported on that
// thread while the main thread would go on installing. The other threads are not suspended: one might hold the
// heap's or the window system's lock that the report and its dialog need. Instead the main thread stops at its
// own checkpoints (HoldForCrashReport) from the moment such a crash reaches the handler, so nothing of the run
// goes on, and nothing can end it as a success, while the crash is reported.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/win/win32.h"

struct CrashRecord {
    uint32_t code = 0;
    uintptr_t address = 0;
    uintptr_t memoryAddress = 0;  // the address an access violation touched
    bool continuable = false;
    bool writeAccess = false;
    CONTEXT context;              // the registers at the fault
    uint32_t threadId = 0;        // the faulting thread
    int handlerResult = 0;
    bool busy = false;
};

using CrashHandler = int (*)(const CrashRecord& record);

// Remembers the handler and makes the filter the process's unhandled-exception filter. Called first at
// start-up, on the main thread (whose identifier the report prints).
void InstallCrashHandler(CrashHandler handler);

// The filter itself (what the system calls).
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);

// A checkpoint of the main thread: while (and once) a crash of another thread is being reported, it never
// returns; the thread waits for the end of the process, answering the messages sent to its windows (a dialog
// of another thread may send some when it is activated) but dispatching nothing posted, so no input reaches
// the run. Anywhere else, and on any other thread, it returns at once.
void HoldForCrashReport();

// The report of a crash: exception, product, system, registers, modules and call stack.
String BuildCrashReportText(const CrashRecord& record, const String& productName);
