// The two ways the process ends when the library meets an impossible condition: the fatal stop (also used for
// the internal-error and damaged-string texts) and the out-of-memory stop; and the allocation functions that
// route every failure through the out-of-memory handler.
#pragma once

#include <cstddef>

#include "core/format.h"

// Called once, with the final text, by the first fatal stop of the process (the user-interface layer installs
// a message box here).
using FatalStopCallback = void (*)(const char* text);
void SetFatalStopCallback(FatalStopCallback callback);

// A memory-release hook frees what it can and answers whether it freed anything.
using MemoryReleaseHook = bool (*)();
void RegisterMemoryReleaseHook(MemoryReleaseHook hook);

// Initialises the library once per process: the out-of-memory handler for operator new, the advice text.
void InitCoreLibrary();

// The out-of-memory advice text, shown in the out-of-memory message.
extern const char* OutOfMemoryAdvice;
// Set when the out-of-memory handler first runs (the crash report reads it).
bool OutOfMemoryFlag();

// True for the first caller in the process; every later caller gets false. The fatal stop and the fatal
// message share this flag, so only the first fatal condition is reported.
bool EnterFatalOnce();

// The fatal stop: formats into a 4096-byte area (cut at 4095 bytes), runs the callback for the first stop only,
// then ends the process with exit code 1.
[[noreturn]] void FatalStopText(const char* text);
[[noreturn]] void FatalStopArgs(const char* format, std::initializer_list<FormatArg> args);
template <class... Args>
[[noreturn]] void FatalStop(const char* format, const Args&... args) {
    FatalStopArgs(format, {FormatArg(args)...});
}

// "Internal Fatal Error\r\nModule: %s\r\nLine: %d".
[[noreturn]] void FatalInternalError(const char* module, int line);

// Builds the out-of-memory text for a request of `size` bytes (stack words included) into out (2048 bytes).
void BuildOutOfMemoryText(char* out, int capacity, size_t size);

// Allocation with the out-of-memory handler: release hooks are tried (for the first 50000 failures) and the
// allocation retried; when nothing helps, the out-of-memory stop ends the process. Never returns null.
void* CheckedAlloc(size_t size);
void* CheckedRealloc(void* block, size_t size);
// The same without the handler: returns null on failure (for sizes that come from outside data).
void* TryAlloc(size_t size);
void* TryRealloc(void* block, size_t size);
void FreeBlock(void* block);
