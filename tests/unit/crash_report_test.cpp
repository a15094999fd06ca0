/*
 * Pins down the exact text of a crash report and of the subject, headers and body that carry it.
 * One helper assembles the facts of a write to address zero in a 32-bit program. The first test
 * compares the whole report built from them, and the second alters the same facts so that optional
 * lines drop out or appear. The other tests call the exception, frame location and form functions
 * directly with small inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/crash_report.h"
#include "tests/string_text.h"

namespace crash {
namespace {

Module M(const char* path, const char* name, uint64_t base, uint64_t size) {
    Module m;
    m.path = path;
    m.name = name;
    m.base = base;
    m.size = size;
    return m;
}

CrashFacts WriteToNull() {
    CrashFacts f;
    f.code = 0xC0000005;
    // This address lies inside setup.exe, which covers 0x00400000 to 0x0041FFFF, and that is why
    // the report's Module line names setup.exe.
    f.address = 0x00401234;
    f.memoryAddress = 0;
    f.writeAccess = true;
    f.productName = "Brackwater Setup";
    // The module with the higher base goes in first. The expected report lists setup.exe first, so
    // that order can only come from SortModules.
    f.modules.Append(M("C:\\windows\\system32\\kernel32.dll", "kernel32.dll", 0x7B000000, 0x100000));
    f.modules.Append(M("C:\\bw\\setup.exe", "setup.exe", 0x00400000, 0x20000));
    SortModules(f.modules);
    f.threadId = 36;
    f.mainThreadId = 32;
    f.haveTimes = true;
    f.processAge = "2 seconds";
    f.kernelTime = "15 milliseconds";
    f.userTime = "31 milliseconds";
    f.osName = "Windows 10 Pro";
    f.ieVersion = "11.0";
    f.language = "English (United States)";
    f.locale = 0x409;
    f.codePage = 1252;
    // The last value matches the number of hex digits printed: 0x246 with 8 becomes 00000246. The
    // leading spaces in the names below line the colons up.
    f.registers.Append({"Flags", 0x246, 8});
    f.registers.Append({"  EAX", 0, 8});
    f.registers.Append({"   CS", 0x23, 8});
    Frame frame;
    frame.framePointer = 0x0012FF00;
    frame.returnAddress = 0x00401300;
    // The return address falls in setup.exe, which is also passed as the program's own name, so
    // the symbol is dropped and the location is just SETUP.EXE.
    frame.location = FrameLocation(f.modules, frame.returnAddress, "CoInitializeEx", "setup.exe");
    f.frames.Append(frame);
    frame.framePointer = 0x0012FF40;
    // This address is in kernel32.dll and not in the program itself, so here the symbol stays
    // behind the module name.
    frame.returnAddress = 0x7B001000;
    frame.location = FrameLocation(f.modules, frame.returnAddress, "BaseThreadInitThunk", "setup.exe");
    f.frames.Append(frame);
    return f;
}

TEST(CrashReport, WholeLayoutOfAWriteToNull) {
    // Module ranges print with an inclusive end: 0x00400000 plus 0x20000 gives 0041FFFF, not
    // 00420000.
    EXPECT_EQ(Std(BuildCrashReport(WriteToNull())),
              "Exception: Illegal memory access.\r\n"
              "\r\nProduct: Brackwater Setup\r\n"
              "Exception code: C0000005\r\nAddress: 00401234\r\n"
              "Module: setup.exe\r\n"
              "Read/write: write\r\nMemory address: 00000000\r\n"
              "Thread ID: 36  Main Thread: 32\r\n"
              "Process/kernel/user time: 2 seconds / 15 milliseconds / 31 milliseconds\r\n"
              "OS: Windows 10 Pro\r\n"
              "IE: 11.0\r\n"
              "Language: English (United States)\r\n"
              "Locale: 0x409  Codepage: 1252\r\n"
              "\r\nCPU Registers:\r\nFlags: 00000246\r\n  EAX: 00000000\r\n   CS: 00000023"
              "\r\n\r\nModules:\r\n"
              "00400000 0041FFFF C:\\bw\\setup.exe\r\n"
              "7B000000 7B0FFFFF C:\\windows\\system32\\kernel32.dll\r\n"
              "\r\nCall Stack:\r\n"
              "0012FF00 00401300 SETUP.EXE\r\n"
              "0012FF40 7B001000 KERNEL32.DLL BaseThreadInitThunk\r\n");
}

TEST(CrashReport, OptionalLines) {
    CrashFacts f = WriteToNull();
    f.code = 0x12345678;  // no name; no Read/write line
    f.haveTimes = false;
    f.outOfMemory = true;
    // The frames keep the location texts worked out earlier. Only the Module line and the Modules
    // section depend on this list now.
    f.modules.Clear();
    // Widens addresses and stack columns to 16 digits. Registers carry their own width, so CS
    // still prints as 00000023 below.
    f.addressDigits = 16;
    std::string r = Std(BuildCrashReport(f));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.rfind("Exception: \r\n", 0), 0u) << r;
    EXPECT_EQ(r.find("Read/write"), std::string::npos);
    EXPECT_EQ(r.find("Process/kernel/user time"), std::string::npos);
    EXPECT_EQ(r.find("Module"), std::string::npos);
    EXPECT_NE(r.find("Address: 0000000000401234\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("Codepage: 1252\r\nA previous out-of-memory condition occurred.\r\n\r\nCPU Registers:"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("   CS: 00000023\r\nCall Stack:\r\n000000000012FF00 0000000000401300 "), std::string::npos) << r;
}

TEST(CrashReport, ExceptionNamesAndCodesLeftToTheSystem) {
    EXPECT_STREQ(ExceptionName(0xC0000094), "Integer divide by zero.");
    EXPECT_STREQ(ExceptionName(0xC00000FD), "Stack overflow.");
    EXPECT_STREQ(ExceptionName(0xC015000F),
                 "The activation context being deactivated is not the most recently activated one.");
    // A breakpoint has no name here and is also one of the codes left to the system, while an
    // access violation is named and handled.
    EXPECT_STREQ(ExceptionName(0x80000003), "");
    for (uint32_t code : {0x80000003u, 0x80000004u, 0xC0000025u, 0xE06D7363u}) EXPECT_TRUE(LeftToSystem(code));
    EXPECT_FALSE(LeftToSystem(0xC0000005));
}

// The one module covers 0x1000 to 0x1FFF, so 0x1FFF is its last address and 0x2000 is just
// outside. The program name matches regardless of case, and a match suppresses the symbol. Outside
// the modules the symbol keeps its leading space.
TEST(CrashReport, FrameLocations) {
    Array<Module> modules;
    modules.Append(M("C:\\bw\\setup.exe", "Setup.exe", 0x1000, 0x1000));
    EXPECT_EQ(Std(FrameLocation(modules, 0x1FFF, "", "setup.exe")), "SETUP.EXE");
    EXPECT_EQ(Std(FrameLocation(modules, 0x1FFF, "CoInitializeEx", "setup.exe")), "SETUP.EXE");
    EXPECT_EQ(Std(FrameLocation(modules, 0x1FFF, "CoInitializeEx", "other.exe")), "SETUP.EXE CoInitializeEx");
    EXPECT_EQ(Std(FrameLocation(modules, 0x2000, "RtlUserThreadStart", "setup.exe")), " RtlUserThreadStart");
    EXPECT_EQ(Std(FrameLocation(modules, 0x2000, "", "setup.exe")), "");
}

// An empty address leaves out both mail headers and the Email line, and an empty comment leaves
// out its section. Each section that is present brings its own blank line before it.
TEST(ReportForm, SubjectHeadersBody) {
    EXPECT_EQ(Std(ReportSubject("setup.exe")), "Exception - Installer 27.0: setup.exe");
    EXPECT_EQ(Std(ReportHeaders("")), "X-Veltrane-Internal: 2\r\n");
    EXPECT_EQ(Std(ReportHeaders("u@example.com")),
              "X-Veltrane-Internal: 2\r\nX-Exception-Email: u@example.com\r\nReply-To: u@example.com\r\n");
    EXPECT_EQ(Std(ReportBody("R\r\n", "", "")), "R\r\n");
    EXPECT_EQ(Std(ReportBody("R\r\n", "u@example.com", "step 1\r\nstep 2")),
              "R\r\n\r\nEmail: u@example.com\r\n\r\nComments:\r\nstep 1\r\nstep 2");
    EXPECT_EQ(Std(ReportBody("R\r\n", "", "c")), "R\r\n\r\nComments:\r\nc");
}

}  // namespace
}  // namespace crash
