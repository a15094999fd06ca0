/*
 * Turns the raw facts of a crash into the text of a report and the subject, headers and body of
 * the message that carries it. LeftToSystem and ExceptionName look up the exception code, while
 * SortModules and FrameLocation prepare the module list and the stack frames. BuildCrashReport
 * then lays out a filled CrashFacts in a fixed order, and ReportBody takes that finished text as
 * its base. The functions share no mutable state, so what links them is the data the caller passes
 * along.
 */
#include "core/crash_report.h"

namespace crash {
namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
};

// Scanned from the top by ExceptionName, so the order doesn't affect the result as long as each
// code appears once. None of the codes in kSystemCodes has an entry here.
constexpr NamedCode kExceptionNames[] = {
    {0xC0000005, "Illegal memory access."},
    {0xC000008C, "Array element is out of bounds."},
    {0x80000002, "Misaligned memory access."},
    {0xC000008D, "One of the operands in a floating-point operation is denormal (too small to represent)."},
    {0xC000008E, "Floating-point division by zero."},
    {0xC000008F, "Floating-point operation cannot be represented exactly as a decimal fraction."},
    {0xC0000090, "Invalid floating point operation."},
    {0xC0000091,
     "The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type."},
    {0xC0000092, "The stack overflowed or underflowed as the result of a floating-point operation."},
    {0xC0000093,
     "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type."},
    {0xC000001D, "Invalid instruction executed."},
    {0xC0000006, "Failed to load page into physical memory."},
    {0xC0000094, "Integer divide by zero."},
    {0xC0000095, "Integer overflow."},
    {0xC0000026, "An exception handler returned an invalid disposition."},
    {0xC0000096, "Attempt to execute a privileged instruction."},
    {0xC00000FD, "Stack overflow."},
    {0xC000013A, "Ctrl+C pressed."},
    {0x80000001, "Memory Allocated as PAGE_GUARD by VirtualAlloc() was accessed."},
    {0xC0000017,
     "Called by HeapAlloc() if you specify HEAP_GENERATE_EXCEPTIONS and there is no memory or heap corruption."},
    {0xC015000F, "The activation context being deactivated is not the most recently activated one."},
};

// Breakpoint, single step, non-continuable exception, the C++ runtime's exception.
constexpr uint32_t kSystemCodes[] = {0x80000003, 0x80000004, 0xC0000025, 0xE06D7363};

String& AppendHexAddress(String& text, uint64_t value, int digits) { return text.AppendHex(value, digits); }

}  // namespace

const char* ExceptionName(uint32_t code) {
    for (const NamedCode& entry : kExceptionNames)
        if (entry.code == code) return entry.name;
    // An empty string rather than null, because BuildCrashReport puts the result straight into its
    // first line.
    return "";
}

bool LeftToSystem(uint32_t code) {
    for (uint32_t c : kSystemCodes)
        if (c == code) return true;
    return false;
}

void SortModules(Array<Module>& modules) {
    // Compares instead of subtracting: the bases are unsigned 64-bit values, and a difference
    // squeezed into an int could lose its sign or become 0 for bases exactly 4 GB apart.
    modules.Sort([](const Module& a, const Module& b) { return a.base < b.base ? -1 : a.base > b.base ? 1 : 0; });
}

String FrameLocation(const Array<Module>& modules, uint64_t address, const String& symbol, const String& ownName) {
    String location;
    const Module* holder = nullptr;
    // Runs through the whole list without stopping, so if ranges overlapped the last match would
    // win. The pointer refers into the caller's array and is used only within this call.
    for (const Module& m : modules)
        if (m.Contains(address)) holder = &m;
    if (holder != nullptr) location = String(holder->name).ToUpper();
    // The symbol is dropped only when the address lies in the program's own file, compared without
    // regard to case. With ownName "setup.exe" such a frame reads just "SETUP.EXE"; the same
    // symbol in another module is kept.
    bool meaningless = symbol.Equals("CoInitializeEx") && holder != nullptr && holder->name.EqualsNoCase(ownName);
    // The blank is added even when no module was found, so such a location starts with a space.
    if (!symbol.IsEmpty() && !meaningless) location.Append(' ').Append(symbol);
    return location;
}

String BuildCrashReport(const CrashFacts& f) {
    const int digits = f.addressDigits;
    String r;
    r.AppendList({"Exception: ", ExceptionName(f.code), "\r\n"});
    r.Append("\r\nProduct: ").Append(f.productName).Append("\r\n");
    r.Append("Exception code: ").AppendHex(f.code, 8).Append("\r\nAddress: ");
    AppendHexAddress(r, f.address, digits).Append("\r\n");
    // An address outside every module, such as a jump through a bad pointer, produces no Module
    // line.
    for (const Module& m : f.modules)
        if (m.Contains(f.address)) r.Append("Module: ").Append(m.name).Append("\r\n");
    // writeAccess and memoryAddress are printed for this code alone; for others their values don't
    // matter.
    if (f.code == kAccessViolation) {
        r.AppendList({"Read/write: ", f.writeAccess ? "write" : "read", "\r\nMemory address: "});
        AppendHexAddress(r, f.memoryAddress, digits).Append("\r\n");
    }
    r.AppendFormat("Thread ID: %u  Main Thread: %u\r\n", f.threadId, f.mainThreadId);
    if (f.haveTimes)
        r.AppendFormat("Process/kernel/user time: %s / %s / %s\r\n", f.processAge, f.kernelTime, f.userTime);
    r.Append("OS: ").Append(f.osName).Append("\r\n");
    r.Append("IE: ").Append(f.ieVersion).Append("\r\n");
    r.Append("Language: ").Append(f.language).Append("\r\n");
    r.Append("Locale: 0x").AppendHex(f.locale).AppendFormat("  Codepage: %u\r\n", f.codePage);
    if (f.outOfMemory) r.Append("A previous out-of-memory condition occurred.\r\n");
    r.Append("\r\nCPU Registers:\r\n");
    for (int i = 0; i < f.registers.Count(); ++i) {
        const Register& reg = f.registers[i];
        // The separator goes before each register but the first, leaving the last line open. The
        // next section's leading CR LF closes it.
        if (i > 0) r.Append("\r\n");
        r.Append(reg.label).Append(": ").AppendHex(reg.value, reg.digits);
    }
    if (!f.modules.IsEmpty()) {
        r.Append("\r\n\r\nModules:\r\n");
        for (const Module& m : f.modules) {
            AppendHexAddress(r, m.base, digits).Append(' ');
            // Prints the last address inside the module, not the one after it: base 0x400000 with
            // size 0x1000 gives 00400FFF at 8 digits.
            AppendHexAddress(r, m.base + m.size - 1, digits).Append(' ').Append(m.path).Append("\r\n");
        }
    }
    r.Append("\r\nCall Stack:\r\n");
    for (const Frame& frame : f.frames) {
        AppendHexAddress(r, frame.framePointer, digits).Append(' ');
        AppendHexAddress(r, frame.returnAddress, digits).Append(' ').Append(frame.location).Append("\r\n");
    }
    return r;
}

String ReportSubject(const String& programFileName) {
    return String::Format("Exception - Installer %.1f: %s", kInstallerVersion, programFileName);
}

String ReportHeaders(const String& email) {
    String headers = kInternalHeader;
    // Trimming first and then adding one CR LF gives exactly one line end, whether or not the
    // constant carries its own.
    headers.TrimRight();
    if (!headers.IsEmpty()) headers.Append("\r\n");
    if (!email.IsEmpty()) {
        headers.Append("X-Exception-Email: ").Append(email).Append("\r\n");
        headers.Append("Reply-To: ").Append(email).Append("\r\n");
    }
    return headers;
}

String ReportBody(const String& report, const String& email, const String& comments) {
    String body = report;
    // The report ends in CR LF, so the leading one here makes a blank line before the address. The
    // comments block is set off the same way, and with both empty the body equals the report.
    if (!email.IsEmpty()) body.Append("\r\nEmail: ").Append(email).Append("\r\n");
    if (!comments.IsEmpty()) body.Append("\r\nComments:\r\n").Append(comments);
    return body;
}

}  // namespace crash
