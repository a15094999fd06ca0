#include "core/win/crash_filter.h"

#include <tlhelp32.h>

#include <atomic>

#include "core/fatal.h"
#include "core/win/guarded_call.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/crash_report.h"
#include "core/path_rules.h"

namespace {

// The filter's working data lives here, not on the stack: after a stack overflow there is little of it.
CrashHandler Handler = nullptr;
CrashRecord Record;
DWORD MainThreadId = 0;
// Set, and never cleared, once a crash of a thread other than the main one reaches the handler: from then on
// the main thread holds at its checkpoints. Read by the main thread while the faulting thread writes it.
std::atomic<bool> OtherThreadReported{false};

constexpr int kMaxFrames = 128;
constexpr int kAddressDigits = sizeof(void*) * 2;

DWORD WINAPI RunHandlerThread(void*) {
    Record.handlerResult = Handler(Record);
    return 0;
}

// ---- Modules ----
using SnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
using ModuleWalkFunction = BOOL(WINAPI*)(HANDLE, MODULEENTRY32*);

crash::Module MakeModule(const char* path, const char* name, uintptr_t base, uint64_t size) {
    crash::Module m;
    m.path = path;
    m.name = name;
    m.base = base;
    m.size = size;
    return m;
}

void ListModulesByToolHelp(Array<crash::Module>& modules) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SnapshotFunction snapshot = nullptr;
    ModuleWalkFunction first = nullptr, next = nullptr;
    if (!FindFunction(kernel, "CreateToolhelp32Snapshot", snapshot) || !FindFunction(kernel, "Module32First", first) ||
        !FindFunction(kernel, "Module32Next", next)) {
        HMODULE help = LoadSystemLibrary("tlhelp32.dll");
        if (!FindFunction(help, "CreateToolhelp32Snapshot", snapshot) || !FindFunction(help, "Module32First", first) ||
            !FindFunction(help, "Module32Next", next))
            return;
    }
    HANDLE shot = snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (shot == INVALID_HANDLE_VALUE) return;
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = first(shot, &entry); more; more = next(shot, &entry))
        modules.Append(MakeModule(entry.szExePath, entry.szModule, reinterpret_cast<uintptr_t>(entry.modBaseAddr),
                                  entry.modBaseSize));
    CloseHandle(shot);
}

struct ModuleInformation {
    void* base;
    DWORD size;
    void* entry;
};

// The extent of a module of this process from the headers mapped at its base (the handle is the base).
bool ReadImageExtent(HMODULE module, ModuleInformation& info) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(module) + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.SizeOfImage == 0) return false;
    info.base = module;
    info.size = nt->OptionalHeader.SizeOfImage;
    return true;
}

void ListModulesByPsapi(Array<crash::Module>& modules) {
    HMODULE psapi = LoadSystemLibrary("psapi.dll");
    BOOL(WINAPI * enumerate)(HANDLE, HMODULE*, DWORD, DWORD*) = nullptr;
    DWORD(WINAPI * fileName)(HANDLE, HMODULE, char*, DWORD) = nullptr;
    DWORD(WINAPI * baseName)(HANDLE, HMODULE, char*, DWORD) = nullptr;
    BOOL(WINAPI * information)(HANDLE, HMODULE, ModuleInformation*, DWORD) = nullptr;
    if (!FindFunction(psapi, "EnumProcessModules", enumerate) ||
        !FindFunction(psapi, "GetModuleFileNameExA", fileName) ||
        !FindFunction(psapi, "GetModuleBaseNameA", baseName) ||
        !FindFunction(psapi, "GetModuleInformation", information))
        return;
    static HMODULE handles[1024];
    DWORD needed = 0;
    if (!enumerate(GetCurrentProcess(), handles, sizeof handles, &needed)) return;
    const DWORD count = needed / sizeof(HMODULE) < 1024 ? needed / sizeof(HMODULE) : 1024;
    static char path[1024], name[1024];
    for (DWORD i = 0; i < count; ++i) {
        ModuleInformation info = {};
        path[0] = name[0] = '\0';
        fileName(GetCurrentProcess(), handles[i], path, 1023);
        baseName(GetCurrentProcess(), handles[i], name, 1023);
        // Where the system cannot read the loader's records (a processor emulator refuses it, error 998), the
        // module's own mapped headers give its extent, and its path its name.
        if (!information(GetCurrentProcess(), handles[i], &info, sizeof info) && !ReadImageExtent(handles[i], info))
            continue;
        crash::Module m = MakeModule(path, name, reinterpret_cast<uintptr_t>(info.base), info.size);
        if (m.name.IsEmpty()) m.name = FileNamePart(m.path);
        modules.Append(m);
    }
}

// ---- Symbols ----
struct SymbolInfo {
    ULONG SizeOfStruct;
    ULONG TypeIndex;
    ULONG64 Reserved[2];
    ULONG Index;
    ULONG Size;
    ULONG64 ModBase;
    ULONG Flags;
    ULONG64 Value;
    ULONG64 Address;
    ULONG Register;
    ULONG Scope;
    ULONG Tag;
    ULONG NameLen;
    ULONG MaxNameLen;
    CHAR Name[1];
};
using SymFromAddrFunction = BOOL(WINAPI*)(HANDLE, DWORD64, DWORD64*, SymbolInfo*);

// The symbol service when the system has it: initialised once for this process, all modules loaded.
SymFromAddrFunction SymbolLookup() {
    static bool tried = false;
    static SymFromAddrFunction fromAddr = nullptr;
    if (tried) return fromAddr;
    tried = true;
    HMODULE help = LoadSystemLibrary("dbghelp.dll");
    BOOL(WINAPI * initialize)(HANDLE, PCSTR, BOOL) = nullptr;
    if (!FindFunction(help, "SymInitialize", initialize) || !FindFunction(help, "SymFromAddr", fromAddr))
        return fromAddr = nullptr;
    bool ok = false;
    RunGuarded([&] { ok = initialize(GetCurrentProcess(), nullptr, TRUE) != FALSE; });
    if (!ok) fromAddr = nullptr;
    return fromAddr;
}

String SymbolName(uint64_t address) {
    SymFromAddrFunction fromAddr = SymbolLookup();
    if (fromAddr == nullptr) return String();
    constexpr int kNameLength = 2000;
    static char storage[sizeof(SymbolInfo) + kNameLength + 1];
    SymbolInfo* info = reinterpret_cast<SymbolInfo*>(storage);
    for (char& c : storage) c = 0;
    info->SizeOfStruct = sizeof(SymbolInfo);
    info->MaxNameLen = kNameLength;
    DWORD64 displacement = 0;
    bool found = false;
    RunGuarded([&] { found = fromAddr(GetCurrentProcess(), address, &displacement, info) != FALSE; });
    if (!found) return String();
    ULONG length = info->NameLen < kNameLength ? info->NameLen : kNameLength;
    return String(info->Name, static_cast<int>(length));  // cut at the first NUL as well
}

// ---- Stack ----
bool Readable(const void* address, size_t bytes) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
    if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
    const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    return reinterpret_cast<uintptr_t>(address) + bytes <= end;
}

void AddFrame(crash::CrashFacts& facts, uint64_t framePointer, uint64_t address, const String& ownName) {
    crash::Frame frame;
    frame.framePointer = framePointer;
    frame.returnAddress = address;
    frame.location = crash::FrameLocation(facts.modules, address, SymbolName(address), ownName);
    facts.frames.Append(frame);
}

#if defined(_WIN64)
// The 64-bit program keeps no frame-pointer chain: the system's unwinder walks the stack from the fault's
// context by the unwind data of each function. Each line is the frame's stack pointer and its address.
void WalkStack(const CONTEXT& start, crash::CrashFacts& facts, const String& ownName) {
    static CONTEXT context;
    context = start;
    for (int i = 0; i < kMaxFrames && context.Rip != 0; ++i) {
        AddFrame(facts, context.Rsp, context.Rip, ownName);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            // A leaf function: its return address is on top of the stack.
            if (!Readable(reinterpret_cast<void*>(context.Rsp), 8)) break;
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(0 /* UNW_FLAG_NHANDLER */, imageBase, context.Rip, function, &context, &handlerData,
                         &establisher, nullptr);
    }
}
#else
// The frame-pointer chain: each frame holds the caller's frame pointer and the return address.
void WalkStack(const CONTEXT& start, crash::CrashFacts& facts, const String& ownName) {
    uint32_t framePointer = start.Ebp;
    uint32_t address = start.Eip;
    for (int i = 0; i < kMaxFrames; ++i) {
        if (address == 0 || framePointer % 4 != 0) break;
        AddFrame(facts, framePointer, address, ownName);
        const uint32_t* words = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(framePointer));
        if (!Readable(words, 8)) break;
        framePointer = words[0];
        address = words[1];
    }
}
#endif

void AddRegister(crash::CrashFacts& facts, const char* label, uint64_t value, int digits = kAddressDigits) {
    facts.registers.Append({label, value, digits});
}

void ReadRegisters(const CONTEXT& c, crash::CrashFacts& facts) {
    AddRegister(facts, "Flags", c.EFlags, 8);
#if defined(_WIN64)
    const struct {
        const char* label;
        DWORD64 value;
    } general[] = {{"  RAX", c.Rax}, {"  RBX", c.Rbx}, {"  RCX", c.Rcx}, {"  RDX", c.Rdx}, {"  RDI", c.Rdi},
                   {"  RSI", c.Rsi}, {"  RIP", c.Rip}, {"  RBP", c.Rbp}, {"  RSP", c.Rsp}, {"   R8", c.R8},
                   {"   R9", c.R9},  {"  R10", c.R10}, {"  R11", c.R11}, {"  R12", c.R12}, {"  R13", c.R13},
                   {"  R14", c.R14}, {"  R15", c.R15}};
    for (const auto& r : general) AddRegister(facts, r.label, r.value);
#else
    const struct {
        const char* label;
        DWORD value;
    } general[] = {{"  EAX", c.Eax}, {"  EBX", c.Ebx}, {"  ECX", c.Ecx}, {"  EDX", c.Edx}, {"  EDI", c.Edi},
                   {"  ESI", c.Esi}, {"  EIP", c.Eip}, {"  EBP", c.Ebp}, {"  ESP", c.Esp}};
    for (const auto& r : general) AddRegister(facts, r.label, r.value);
#endif
    AddRegister(facts, "   CS", c.SegCs, 8);
    AddRegister(facts, "   DS", c.SegDs, 8);
    AddRegister(facts, "   ES", c.SegEs, 8);
    AddRegister(facts, "   FS", c.SegFs, 8);
    AddRegister(facts, "   GS", c.SegGs, 8);
    AddRegister(facts, "   SS", c.SegSs, 8);
}

void ReadSystemFacts(crash::CrashFacts& facts) {
    ProcessTimes times;
    if (GetProcessTimesOf(times)) {
        facts.haveTimes = true;
        int64_t age = DateTime::SecondsBetween(times.creation, DateTime::Now());
        facts.processAge = DurationText(age < 0 ? 0 : static_cast<uint64_t>(age));
        facts.kernelTime = DurationMillisecondsText(static_cast<int64_t>(times.kernelMs));
        facts.userTime = DurationMillisecondsText(static_cast<int64_t>(times.userMs));
    }
    facts.osName = CurrentWindowsName(0);
    facts.ieVersion =
        RegistryKey::ReadTextAtPath(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Internet Explorer\\Version");
    facts.language = UserLanguageName();
    facts.locale = GetUserDefaultLCID();
    facts.codePage = GetACP();
    facts.outOfMemory = OutOfMemoryFlag();
}

}  // namespace

void InstallCrashHandler(CrashHandler handler) {
    Handler = handler;
    MainThreadId = GetCurrentThreadId();
    SetUnhandledExceptionFilter(CrashFilter);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    if (pointers == nullptr || pointers->ExceptionRecord == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& exception = *pointers->ExceptionRecord;
    if (crash::LeftToSystem(exception.ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    if (Handler == nullptr || Record.busy) return EXCEPTION_CONTINUE_SEARCH;
    Record.busy = true;
    Record.code = exception.ExceptionCode;
    Record.address = reinterpret_cast<uintptr_t>(exception.ExceptionAddress);
    Record.continuable = (exception.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
    Record.writeAccess = false;
    Record.memoryAddress = 0;
    if (exception.ExceptionCode == crash::kAccessViolation) {
        Record.writeAccess = exception.NumberParameters >= 1 && exception.ExceptionInformation[0] != 0;
        if (exception.NumberParameters >= 2) Record.memoryAddress = exception.ExceptionInformation[1];
    }
    if (pointers->ContextRecord != nullptr) Record.context = *pointers->ContextRecord;
    Record.threadId = GetCurrentThreadId();
    Record.handlerResult = 0;
    // Before the report is built: the main thread must not write the run log while the report goes into it.
    if (Record.threadId != MainThreadId) OtherThreadReported = true;
    if (exception.ExceptionCode == crash::kStackOverflow) {
        // The faulting thread has almost no stack left: the handler gets a thread of its own.
        HANDLE thread = CreateThread(nullptr, 0, RunHandlerThread, nullptr, 0, nullptr);
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    } else {
        Record.handlerResult = Handler(Record);
    }
    Record.busy = false;
    return Record.handlerResult;
}

void HoldForCrashReport() {
    if (!OtherThreadReported || GetCurrentThreadId() != MainThreadId) return;
    // The crashing thread ends the process after its dialog; until then this thread only answers what other
    // threads send to its windows (SendMessage waits for that) and leaves posted input in the queue.
    for (;;) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // calls the sent ones' procedures
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_FAILED) Sleep(50);
    }
}

String BuildCrashReportText(const CrashRecord& record, const String& productName) {
    static crash::CrashFacts facts;
    facts = crash::CrashFacts();
    facts.code = record.code;
    facts.address = record.address;
    facts.memoryAddress = record.memoryAddress;
    facts.writeAccess = record.writeAccess;
    facts.addressDigits = kAddressDigits;
    facts.productName = productName;
    facts.threadId = record.threadId;
    facts.mainThreadId = MainThreadId;
    // A fault while listing keeps what was listed so far.
    RunGuarded([] { ListModulesByToolHelp(facts.modules); });
    if (facts.modules.IsEmpty()) RunGuarded([] { ListModulesByPsapi(facts.modules); });
    crash::SortModules(facts.modules);
    ReadSystemFacts(facts);
    ReadRegisters(record.context, facts);
    String ownPath;
    ModulePath(ownPath);
    static String ownName;
    ownName = ownPath.Substring(ownPath.FindLastChar('\\') + 1);
    static const CONTEXT* start;
    start = &record.context;
    // A damaged chain ends the walk; the frames found so far stay.
    RunGuarded([] { WalkStack(*start, facts, ownName); });
    return crash::BuildCrashReport(facts);
}
