#include "core/fatal.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char* OutOfMemoryAdvice = "";

namespace {

constexpr int kFatalTextSize = 4096;
constexpr int kOutOfMemoryTextSize = 2048;
// Release hooks are tried for this many out-of-memory events in the life of the process; after that every
// failure is final (a hook that keeps claiming success must not keep the process looping).
constexpr unsigned kReleaseHookEvents = 50000;
constexpr int kMaxReleaseHooks = 32;
constexpr int kStackWords = 80;

FatalStopCallback g_fatalCallback = nullptr;
std::atomic<bool> g_fatalEntered{false};

// Plain process-wide state: the first thread to run out of memory does the reporting.
bool g_outOfMemory = false;
unsigned g_outOfMemoryEvents = 0;
MemoryReleaseHook g_releaseHooks[kMaxReleaseHooks];
int g_releaseHookCount = 0;

// Runs the release hooks for one out-of-memory event; returns when one of them freed memory (the caller
// retries its allocation), otherwise ends the process with the out-of-memory stop.
void HandleOutOfMemory(size_t size) {
    g_outOfMemory = true;
    ++g_outOfMemoryEvents;
    if (g_outOfMemoryEvents <= kReleaseHookEvents) {
        bool freed = false;
        for (int i = 0; i < g_releaseHookCount; ++i) {
            if (g_releaseHooks[i]()) freed = true;
        }
        if (freed) return;
    }
    // Static: the stack may be all that is left, and the text must outlive the callback.
    static char text[kOutOfMemoryTextSize];
    BuildOutOfMemoryText(text, sizeof text, size);
    FatalStopText(text);
}

// The handler behind operator new. It is not told the size of the request.
void NewHandler() {
    HandleOutOfMemory(0);
}

}  // namespace

void SetFatalStopCallback(FatalStopCallback callback) {
    g_fatalCallback = callback;
}

void RegisterMemoryReleaseHook(MemoryReleaseHook hook) {
    if (hook == nullptr) return;
    if (g_releaseHookCount == kMaxReleaseHooks) FatalInternalError("fatal", __LINE__);
    g_releaseHooks[g_releaseHookCount++] = hook;
}

void InitCoreLibrary() {
    OutOfMemoryAdvice = "Make sure the hard drive is not full.";
    std::set_new_handler(NewHandler);
}

bool OutOfMemoryFlag() {
    return g_outOfMemory;
}

bool EnterFatalOnce() {
    return !g_fatalEntered.exchange(true);
}

void FatalStopText(const char* text) {
    char area[kFatalTextSize];
    const char* source = text ? text : "";
    size_t n = std::strlen(source);
    if (n > kFatalTextSize - 1) n = kFatalTextSize - 1;
    std::memcpy(area, source, n);
    area[n] = '\0';
    area[kFatalTextSize - 1] = '\0';
    // A fatal stop met while the first one is being reported (inside the callback's message box, say) ends
    // the process without a second report.
    if (EnterFatalOnce() && g_fatalCallback) g_fatalCallback(area);
    std::exit(1);
}

void FatalStopArgs(const char* format, std::initializer_list<FormatArg> args) {
    char area[kFatalTextSize];
    FormatBounded(area, sizeof area, format, args);
    FatalStopText(area);
}

void FatalInternalError(const char* module, int line) {
    FatalStop("Internal Fatal Error\r\nModule: %s\r\nLine: %d", module, line);
}

// Kept out of line so that its frame, with the two marker words, is a real frame on the stack.
[[gnu::noinline]] void BuildOutOfMemoryText(char* out, int capacity, size_t size) {
    if (out == nullptr || capacity <= 0) return;
    int n = FormatInto(out, capacity, "%s.\r\nAdvice: %s\r\nRequested size = %u (0x%08X)\r\n\r\nStack contents:",
                       "Out Of Memory", OutOfMemoryAdvice ? OutOfMemoryAdvice : "", size, size);
    // The dump starts at two words this function places on the stack itself, so that a reader can find
    // where the dump begins; the words after them are the callers' frames.
    volatile uint32_t markers[2] = {0x11223344, 0x55667788};
    // Going through an integer hides the walk past the array from the optimiser; the memory above a live
    // frame is the callers' stack, which is always mapped.
    uintptr_t address = reinterpret_cast<uintptr_t>(&markers[0]);
    for (int i = 0; i < kStackWords; ++i) {
        uint32_t word = *reinterpret_cast<const volatile uint32_t*>(address + 4u * static_cast<unsigned>(i));
        char piece[16];
        int pieceLength = FormatInto(piece, sizeof piece, "%c%08X", i % 8 == 0 ? '\r' : ' ', word);
        if (n + pieceLength >= capacity) break;
        std::memcpy(out + n, piece, static_cast<size_t>(pieceLength));
        n += pieceLength;
        out[n] = '\0';
    }
}

void* CheckedAlloc(size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        HandleOutOfMemory(size);
    }
}

void* CheckedRealloc(void* block, size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        // On failure realloc leaves the old block in place, so the retry starts from the same state.
        if (void* p = std::realloc(block, size)) return p;
        HandleOutOfMemory(size);
    }
}

void* TryAlloc(size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void* TryRealloc(void* block, size_t size) {
    return std::realloc(block, size == 0 ? 1 : size);
}

void FreeBlock(void* block) {
    std::free(block);
}
