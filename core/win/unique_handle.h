// Move-only owners of Windows handles. Closing a handle can change the thread's last-error code, so every
// owner saves it around the close: a failure reported by the call before the owner's destruction stays
// readable after it.
#pragma once

#include <utility>

#include "core/win/last_error.h"
#include "core/win/win32.h"

template <class Handle, class Traits>
class UniqueAny {
public:
    UniqueAny() noexcept = default;
    explicit UniqueAny(Handle handle) noexcept : handle_(handle) {}
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : handle_(other.Release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueAny() { Reset(); }

    Handle Get() const noexcept { return handle_; }
    bool IsValid() const noexcept { return Traits::IsValid(handle_); }
    explicit operator bool() const noexcept { return IsValid(); }
    Handle Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
    // For the pointer owners (COM interfaces): calls on the owned object.
    Handle operator->() const noexcept { return handle_; }
    // Closes the owned handle and gives the address of the empty slot, for a function that hands a new one back
    // through a pointer (COM's out-parameters).
    Handle* Receive() noexcept {
        Reset();
        return &handle_;
    }
    // Closes the owned handle (keeping the last-error code) and takes the new one.
    void Reset(Handle handle = Traits::Invalid()) noexcept {
        if (Traits::IsValid(handle_)) {
            LastErrorKeeper keep;
            Traits::Close(handle_);
        }
        handle_ = handle;
    }

private:
    Handle handle_ = Traits::Invalid();
};

// CreateFile reports failure with INVALID_HANDLE_VALUE, CreateProcess and OpenProcess with null: both are
// "no handle" here.
struct KernelHandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static bool IsValid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { CloseHandle(h); }
};
using UniqueHandle = UniqueAny<HANDLE, KernelHandleTraits>;

struct FindHandleTraits {
    static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { FindClose(h); }
};
using UniqueFindHandle = UniqueAny<HANDLE, FindHandleTraits>;

struct ModuleTraits {
    static HMODULE Invalid() noexcept { return nullptr; }
    static bool IsValid(HMODULE h) noexcept { return h != nullptr; }
    static void Close(HMODULE h) noexcept { FreeLibrary(h); }
};
using UniqueModule = UniqueAny<HMODULE, ModuleTraits>;

// Memory the system allocated for the caller with LocalAlloc (FormatMessage's buffer, a token's information):
// LocalFree on destruction.
template <class Pointer>
struct LocalMemoryTraits {
    static Pointer Invalid() noexcept { return nullptr; }
    static bool IsValid(Pointer p) noexcept { return p != nullptr; }
    static void Close(Pointer p) noexcept { LocalFree(p); }
};
template <class Pointer = void*>
using UniqueLocal = UniqueAny<Pointer, LocalMemoryTraits<Pointer>>;

// The two handles CreateProcess hands back in PROCESS_INFORMATION, each closed with its owner.
struct UniqueProcessInformation {
    UniqueHandle process;
    UniqueHandle thread;
    UniqueProcessInformation() noexcept = default;
    explicit UniqueProcessInformation(const PROCESS_INFORMATION& info) noexcept
        : process(info.hProcess), thread(info.hThread) {}
};
