#include "core/win/guarded_call.h"

// Why a structured-exception frame and not one of the other ways mingw code catches hardware exceptions:
// - A vectored exception handler runs before every frame-based handler, so it would also see exceptions
//   that the callee raises and handles itself (a COM server's own __try, IsBadReadPtr, the RPC runtime) and
//   would tear them out of code that was about to recover.
// - The unhandled-exception filter runs only when no frame took the exception. It is process-wide (a crash
//   handler installing its own filter would replace or have to chain it), it is skipped while a debugger is
//   attached, and on some 64-bit Windows versions the user-callback dispatcher swallows exceptions inside
//   window procedures before they reach it, so a guarded call from a dialog procedure would not come back
//   as a failure.
// - A frame of our own sits exactly between the caller and the callee: the callee's handlers come first,
//   handlers further up (user32's callback frame, the crash filter) come after, and nothing is global.
// GCC 12 has no __try/__except, so the frame is made by hand, in a few lines of assembly per architecture:
// - x86_64: exception handling is table-based. The trampoline bw_guard_enter carries unwind data naming
//   bw_guard_handler as its exception handler (.seh_handler ... @except). When the dispatcher reaches its
//   frame, the handler records the fault and calls RtlUnwindEx to the trampoline's frame, which runs the
//   termination handlers of the frames in between and resumes at bw_guard_resume with RAX = 1, the
//   non-volatile registers restored from the unwind data of the abandoned frames.
// - i686: exception handling walks the chain of registration records that starts at fs:[0]. The trampoline
//   pushes a record (next, handler, fault) on its own stack, links it at fs:[0] for the call and unlinks it
//   afterwards. The handler records the fault and calls RtlUnwind to that record (termination handlers of
//   the frames in between run, fs:[0] ends at our record), then bw_guard_unwind sets the stack pointer to the
//   record and jumps to bw_guard_resume, which unlinks it and pops the registers saved at entry. The handler
//   is code of this image; mingw images carry no SafeSEH table, so the dispatcher accepts it.

namespace {

using Invoke = void (*)(void*);

// GCC's C++ exceptions on x86_64 are SEH exceptions with these codes (the customer bit, a kind 0-2 in the
// top byte, "GCC" below): throw, the collided unwind that stops at a catch, and forced unwinding.
bool IsGccException(DWORD code) {
    return code == 0x20474343u || code == 0x21474343u || code == 0x22474343u;
}

// The dispatching pass only (no unwinding flags), and not GCC's own exceptions.
bool TakesException(const EXCEPTION_RECORD* exception) {
    return (exception->ExceptionFlags & EXCEPTION_UNWIND) == 0 && !IsGccException(exception->ExceptionCode);
}

void Record(GuardFault* fault, const EXCEPTION_RECORD* exception) {
    fault->code = exception->ExceptionCode;
    fault->address = exception->ExceptionAddress;
    fault->parameterCount = exception->NumberParameters;
    for (DWORD i = 0; i < 2; ++i)
        fault->parameters[i] = i < exception->NumberParameters ? exception->ExceptionInformation[i] : 0;
}

}  // namespace

// The trampoline: calls function(context) inside the guard's frame; 0 when it returned, 1 when the handler
// took an exception.
#if defined(__x86_64__)

extern "C" uintptr_t GuardEnter(Invoke function, void* context, GuardFault* fault) __asm__("bw_guard_enter");
extern "C" char GuardResume[] __asm__("bw_guard_resume");
extern "C" EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT* context,
                                              DISPATCHER_CONTEXT* dispatcher) __asm__("bw_guard_handler");

// Microsoft x64 convention: function in rcx, context in rdx, fault in r8. The frame is 40 bytes: the callee's
// 32-byte home area, then the fault pointer at frame + 32 for the handler (the establisher frame the
// dispatcher passes is the stack pointer after the prologue). The instruction after the call is not part of
// the epilogue, so the unwinder sees the call site inside the body and calls the handler.
__asm__(
    "    .text\n"
    "    .p2align 4\n"
    "    .globl bw_guard_enter\n"
    "    .def bw_guard_enter; .scl 2; .type 32; .endef\n"
    "    .seh_proc bw_guard_enter\n"
    "bw_guard_enter:\n"
    "    subq $40, %rsp\n"
    "    .seh_stackalloc 40\n"
    "    .seh_endprologue\n"
    "    movq %r8, 32(%rsp)\n"
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    "    callq *%rax\n"
    "    xorl %eax, %eax\n"
    "    .globl bw_guard_resume\n"
    "bw_guard_resume:\n"
    "    addq $40, %rsp\n"
    "    ret\n"
    "    .seh_handler bw_guard_handler, @except\n"
    "    .seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                              DISPATCHER_CONTEXT* dispatcher) {
    if (!TakesException(exception)) return ExceptionContinueSearch;
    Record(*reinterpret_cast<GuardFault**>(static_cast<char*>(frame) + 32), exception);
    // Unwinds to the trampoline's frame and resumes at bw_guard_resume with RAX = 1; does not return.
    RtlUnwindEx(frame, GuardResume, exception, reinterpret_cast<void*>(1), dispatcher->ContextRecord,
                dispatcher->HistoryTable);
    __builtin_unreachable();
}

bool RunGuardedFunction(void (*function)(void*), void* context, GuardFault* fault) {
    GuardFault local;
    GuardFault* target = fault ? fault : &local;
    *target = GuardFault();
    return GuardEnter(function, context, target) == 0;
}

#elif defined(__i386__)

using RtlUnwindFunction = VOID(NTAPI*)(PVOID, PVOID, PEXCEPTION_RECORD, PVOID);
using GuardHandlerFunction = EXCEPTION_DISPOSITION(__cdecl*)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);

extern "C" uintptr_t GuardEnter(Invoke function, void* context, GuardFault* fault,
                                GuardHandlerFunction handler) __asm__("bw_guard_enter");
extern "C" [[noreturn]] void GuardUnwind(void* frame, EXCEPTION_RECORD* exception,
                                         RtlUnwindFunction unwind) __asm__("bw_guard_unwind");

// cdecl: function at 8(%ebp), context 12, fault 16, handler 20. The registration record is three words on the
// stack: next record, handler, and the fault pointer the handler reads beside them. ebx, esi, edi and ebp are
// saved at entry, because after an exception the frames that should have restored them are abandoned.
//
// bw_guard_unwind(frame, exception, RtlUnwind): RtlUnwind(frame, no target, exception, 0) calls the handlers
// of the records above ours for unwinding and leaves fs:[0] at our record; on x86 it returns to its caller
// (but keeps no register promise, so nothing is kept in registers across it). Then the stack pointer moves to
// the record and the trampoline's exit runs with EAX = 1.
__asm__(
    "    .text\n"
    "    .p2align 4\n"
    "    .globl bw_guard_enter\n"
    "bw_guard_enter:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl 16(%ebp)\n"
    "    pushl 20(%ebp)\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    addl $4, %esp\n"
    "    xorl %eax, %eax\n"
    "bw_guard_resume:\n"
    "    popl %ecx\n"
    "    movl %ecx, %fs:0\n"
    "    addl $8, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    "\n"
    "    .p2align 4\n"
    "    .globl bw_guard_unwind\n"
    "bw_guard_unwind:\n"
    "    movl 4(%esp), %eax\n"
    "    movl 8(%esp), %ecx\n"
    "    movl 12(%esp), %edx\n"
    "    pushl $0\n"
    "    pushl %ecx\n"
    "    pushl $0\n"
    "    pushl %eax\n"
    "    call *%edx\n"
    "    movl 4(%esp), %esp\n"
    "    movl $1, %eax\n"
    "    jmp bw_guard_resume\n");

namespace {

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
    if (!TakesException(exception)) return ExceptionContinueSearch;
    Record(static_cast<GuardFault**>(frame)[2], exception);
    GuardUnwind(frame, exception, &RtlUnwind);
}

}  // namespace

bool RunGuardedFunction(void (*function)(void*), void* context, GuardFault* fault) {
    GuardFault local;
    GuardFault* target = fault ? fault : &local;
    *target = GuardFault();
    return GuardEnter(function, context, target, &GuardHandler) == 0;
}

#else
#error "the guard knows the i686 and x86_64 exception models only"
#endif
