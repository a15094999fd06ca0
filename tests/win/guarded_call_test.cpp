// The exception guard under wine: faults of every kind come back as failures with their exception record,
// callees that handle their own exceptions are left alone, guards nest, and a guard that took an exception
// is gone from the thread afterwards. The security layer's calls report exceptions as 1124 / false.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/win/guarded_call.h"
#include "core/win/security.h"
#include "core/win/win32.h"

namespace {

// An address in the never-mapped first page, read from a volatile so the compiler cannot see it is constant.
volatile uintptr_t unmappedAddress = 16;
volatile int zero = 0;
volatile int sink = 0;

volatile LONG raised = 0;
LONG WINAPI CountException(EXCEPTION_POINTERS*) {
    InterlockedIncrement(&raised);
    return EXCEPTION_CONTINUE_SEARCH;
}

#if defined(__i386__)
void* ExceptionChainHead() { return reinterpret_cast<void*>(__readfsdword(0)); }
#endif

TEST(GuardedCall, FaultsEndTheCallWithTheirRecord) {
    struct Case {
        const char* name;
        void (*fault)();
        DWORD code;
        DWORD parameterCount;  // checked when not 0
        ULONG_PTR parameters[2];
    };
    const ULONG_PTR bad = unmappedAddress;
    const Case cases[] = {
        // Access violations carry 0 read / 1 write and the address.
        {"read", [] { sink = *reinterpret_cast<volatile int*>(unmappedAddress); }, EXCEPTION_ACCESS_VIOLATION, 2,
         {0, bad}},
        {"write", [] { *reinterpret_cast<volatile int*>(unmappedAddress) = 1; }, EXCEPTION_ACCESS_VIOLATION, 2,
         {1, bad}},
        {"divide", [] { sink = sink / zero; }, EXCEPTION_INT_DIVIDE_BY_ZERO, 0, {}},
        {"illegal instruction", [] { __builtin_trap(); }, EXCEPTION_ILLEGAL_INSTRUCTION, 0, {}},
        {"raised", [] {
             const ULONG_PTR arguments[2] = {5, 77};
             RaiseException(0xE0001234, EXCEPTION_NONCONTINUABLE, 2, arguments);
         },
         0xE0001234, 2, {5, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool before = false;
        bool after = false;
        GuardFault fault;
        fault.code = 1;
        EXPECT_FALSE(RunGuarded(
            [&] {
                before = true;
                c.fault();
                after = true;
            },
            &fault));
        EXPECT_TRUE(before);
        EXPECT_FALSE(after);
        EXPECT_EQ(fault.code, c.code);
        EXPECT_NE(fault.address, nullptr);
        if (c.parameterCount) {
            ASSERT_EQ(fault.parameterCount, c.parameterCount);
            EXPECT_EQ(fault.parameters[0], c.parameters[0]);
            EXPECT_EQ(fault.parameters[1], c.parameters[1]);
        }
    }
    EXPECT_FALSE(RunGuarded([] { sink = *reinterpret_cast<volatile int*>(unmappedAddress); }));  // no record
}

// Loads garbage into every callee-saved register the compiler lets us name (general and, on x86_64, xmm6-15),
// then faults before any epilogue could restore them: the guard must hand the caller back its own values.
void ClobberAndFault() {
    uintptr_t address = unmappedAddress;
#if defined(__x86_64__)
    __asm__ volatile(
        "movq $-1, %%rbx\n\tmovq $-1, %%rsi\n\tmovq $-1, %%rdi\n\tmovq $-1, %%r12\n\t"
        "movq $-1, %%r13\n\tmovq $-1, %%r14\n\tmovq $-1, %%r15\n\t"
        "pcmpeqd %%xmm6, %%xmm6\n\tpcmpeqd %%xmm7, %%xmm7\n\tpcmpeqd %%xmm8, %%xmm8\n\t"
        "pcmpeqd %%xmm9, %%xmm9\n\tpcmpeqd %%xmm10, %%xmm10\n\tpcmpeqd %%xmm11, %%xmm11\n\t"
        "pcmpeqd %%xmm12, %%xmm12\n\tpcmpeqd %%xmm13, %%xmm13\n\tpcmpeqd %%xmm14, %%xmm14\n\t"
        "pcmpeqd %%xmm15, %%xmm15\n\tmovl (%0), %%eax"
        : "+a"(address)
        :
        : "rbx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15", "memory");
#else
    __asm__ volatile("movl $-1, %%ebx\n\tmovl $-1, %%esi\n\tmovl $-1, %%edi\n\tmovl (%0), %%eax"
                     : "+a"(address)
                     :
                     : "ebx", "esi", "edi", "memory");
#endif
}

TEST(GuardedCall, TheCallersRegistersSurviveAFault) {
    // Enough values live across the call that the compiler keeps several in callee-saved registers.
    const uintptr_t seed = unmappedAddress;
    uintptr_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = seed * (i + 3) + i;
    uintptr_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    EXPECT_FALSE(RunGuardedFunction([](void*) { ClobberAndFault(); }, nullptr));
    const uintptr_t after[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(after[i], seed * (i + 3) + i) << i;
}

TEST(GuardedCall, ANormalCallKeepsItsResultAndLastError) {
    int result = 0;
    GuardFault fault;
    fault.code = 5;
    ASSERT_TRUE(RunGuarded(
        [&] {
            result = 42;
            SetLastError(1234);
        },
        &fault));
    EXPECT_EQ(GetLastError(), 1234u);  // flag-style callees report through it
    EXPECT_EQ(result, 42);
    EXPECT_EQ(fault.code, 0u);
}

TEST(GuardedCall, CalleesThatHandleTheirOwnExceptionsComplete) {
    // IsBadReadPtr and IsBadWritePtr touch the memory and catch the access violation themselves: a guard
    // that saw exceptions before the callee's handlers (a vectored handler) would end the call here.
    // A vectored handler that only counts proves the faults really happen inside the callee.
    raised = 0;
    void* counter = AddVectoredExceptionHandler(1, CountException);
    ASSERT_NE(counter, nullptr);
    void* bad = reinterpret_cast<void*>(unmappedAddress);
    BOOL unreadable = FALSE;
    BOOL unwritable = FALSE;
    int stack = 0;
    BOOL readable = TRUE;
    GuardFault fault;
    ASSERT_TRUE(RunGuarded(
        [&] {
            unreadable = IsBadReadPtr(bad, 4);
            unwritable = IsBadWritePtr(bad, 4);
            readable = IsBadReadPtr(&stack, sizeof stack);
        },
        &fault));
    RemoveVectoredExceptionHandler(counter);
    EXPECT_GE(raised, 2);
    EXPECT_TRUE(unreadable);
    EXPECT_TRUE(unwritable);
    EXPECT_FALSE(readable);
    EXPECT_EQ(fault.code, 0u);
}

TEST(GuardedCall, GuardsNestAndTheInnermostTakesTheException) {
#if defined(__i386__)
    void* chain = ExceptionChainHead();
#endif
    GuardFault outer;
    GuardFault inner;
    bool innerResult = true;
    bool outerFinished = false;
    ASSERT_TRUE(RunGuarded(
        [&] {
            innerResult = RunGuarded([] { *reinterpret_cast<volatile int*>(unmappedAddress) = 1; }, &inner);
            outerFinished = true;
        },
        &outer));
    EXPECT_FALSE(innerResult);
    EXPECT_TRUE(outerFinished);
    EXPECT_EQ(inner.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(outer.code, 0u);

    // After the inner guard failed it is gone: the next exception in the outer callee reaches the outer one
    // and leaves the inner record alone.
    EXPECT_FALSE(RunGuarded(
        [&] {
            innerResult = RunGuarded([] { *reinterpret_cast<volatile int*>(unmappedAddress) = 1; }, &inner);
            inner.code = 0;
            RaiseException(0xE0000042, 0, 0, nullptr);
        },
        &outer));
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(inner.code, 0u);
    EXPECT_EQ(outer.code, 0xE0000042u);
#if defined(__i386__)
    EXPECT_EQ(ExceptionChainHead(), chain);  // every record unlinked, after success and after failure alike
#endif
}

TEST(GuardedCall, ManyFailuresInARowLeaveTheStackAndTheThreadUsable) {
    // A guard that did not unwind its frame would leak stack or registration records on each failure.
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(RunGuarded([] { sink = *reinterpret_cast<volatile int*>(unmappedAddress); })) << i;
    int value = 0;
    EXPECT_TRUE(RunGuarded([&] { value = 7; }));
    EXPECT_EQ(value, 7);
}

TEST(GuardedCall, SecurityCallsReportExceptionsAsFailures) {
    // A pointer that is not a SID or not a path makes the system function fault inside the guard.
    auto badSid = reinterpret_cast<PSID>(unmappedAddress);
    auto badPath = reinterpret_cast<const char*>(unmappedAddress);
    Sid copy;
    SetLastError(0);
    EXPECT_FALSE(copy.CopyFrom(badSid));  // flag style: false, last error 1124
    EXPECT_EQ(GetLastError(), 1124u);
    EXPECT_FALSE(copy);
    AccessList list;
    EXPECT_FALSE(list.MakeAllowed(KEY_READ, badSid));
    EXPECT_EQ(list.FetchNamed(badPath, 1), 1124u);  // code style: 1124
    // The layer still works afterwards.
    Sid everyone;
    EXPECT_TRUE(everyone.MakeWellKnown(WinWorldSid));
    EXPECT_TRUE(list.MakeAllowed(KEY_READ, everyone.Get()));
}

}  // namespace
