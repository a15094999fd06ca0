// The process's unhandled-exception filter and the crash report it leads to.
//
// The filter leaves breakpoints, single steps, non-continuable and C++ exceptions to the system; for any other
// exception it fills the one crash record of the process and calls the installed handler, whose result is the
// filter's disposition (1: the process ends, 0: the system's own crash handling follows). A crash while the
// handler runs finds the busy flag set and goes to the system without a second report. After a stack overflow
// the handler runs on a fresh thread, so the report has stack room whatever the faulting thread has left.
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

// The report of a crash: exception, product, system, registers, modules and call stack.
String BuildCrashReportText(const CrashRecord& record, const String& productName);
