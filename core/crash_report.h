// The crash report and the form that carries it to the maker: the exception names, which exceptions the
// filter leaves to the system, and the report's text built from facts the Windows side gathers (the record of
// the exception, the modules, the system, the stack). Portable, so the exact layout is tested on the host.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

namespace crash {

constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kStackOverflow = 0xC00000FD;

// The maker's fixed texts.
constexpr char kMakerName[] = "Veltrane";
constexpr char kInternalHeader[] = "X-Veltrane-Internal: 2";
constexpr double kInstallerVersion = 27.0;

// The name of an exception code for the "Exception: " line; "" for codes without one.
const char* ExceptionName(uint32_t code);
// Breakpoints, single steps, non-continuable exceptions and language exceptions go to the system unreported.
bool LeftToSystem(uint32_t code);

// One processor register as the report prints it: its label (with its leading blanks) and its value in
// `digits` upper-case hexadecimal digits.
struct Register {
    const char* label;
    uint64_t value;
    int digits;
};

struct Module {
    String path;  // full path
    String name;  // base name
    uint64_t base = 0;
    uint64_t size = 0;
    bool Contains(uint64_t address) const { return address >= base && address - base < size; }
};

struct Frame {
    uint64_t framePointer = 0;
    uint64_t returnAddress = 0;
    String location;  // module name (upper case) and symbol
};

// Everything the report prints, gathered at the time of the crash.
struct CrashFacts {
    uint32_t code = 0;
    uint64_t address = 0;
    uint64_t memoryAddress = 0;
    bool writeAccess = false;
    int addressDigits = 8;  // 8 for the 32-bit program, 16 for the 64-bit one
    String productName;
    Array<Module> modules;  // sorted by base address
    uint32_t threadId = 0;
    uint32_t mainThreadId = 0;
    bool haveTimes = false;
    String processAge, kernelTime, userTime;
    String osName, ieVersion, language;
    uint32_t locale = 0;
    uint32_t codePage = 0;
    bool outOfMemory = false;
    Array<Register> registers;  // the first is the flags word
    Array<Frame> frames;
};

// Sorts modules by base address.
void SortModules(Array<Module>& modules);
// The location text of a frame: the module holding the address (base name, upper case; "" when none), and
// " " + the symbol when one was found, except "CoInitializeEx" inside the program's own file (what the symbol
// service reports for any address of a program without symbols).
String FrameLocation(const Array<Module>& modules, uint64_t address, const String& symbol, const String& ownName);

// The report text (8-bit, CR LF line ends).
String BuildCrashReport(const CrashFacts& facts);

// ---- What "Inform Us" sends ----
// "Exception - Installer 27.0: setup.exe".
String ReportSubject(const String& programFileName);
// The internal header line, and X-Exception-Email and Reply-To when an address was given.
String ReportHeaders(const String& email);
// The report, then the e-mail line and the comments block when given.
String ReportBody(const String& report, const String& email, const String& comments);

}  // namespace crash
