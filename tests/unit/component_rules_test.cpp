// The texts and names of the component registration.
#include <gtest/gtest.h>

#include <string>

#include "operations/component_rules.h"
#include "tests/string_text.h"

namespace {

// Expected texts are written out in full, so a change to the wording, the quotes or the closing
// \r\n fails here.
TEST(ComponentRulesTest, Texts) {
    EXPECT_EQ(Std(MsiPackageText("C:\\P\\a.msi", 0, "")), "Installing MSI package \"C:\\P\\a.msi\"...OK\r\n");
    // Any code but 0 is shown here as FAILED with its number and message; with 0 the line ends in
    // OK.
    EXPECT_EQ(Std(MsiPackageText("C:\\P\\a.msi", 1620, "This installation package could not be opened.")),
              "Installing MSI package \"C:\\P\\a.msi\"...FAILED code 1620: This installation package could not be "
              "opened.\r\n");
    // Without a name of its own the applet goes by the file name after the last backslash.
    EXPECT_EQ(Std(AppletValueName("", "C:\\P\\sub\\tool.cpl")), "tool.cpl");
    EXPECT_EQ(Std(AppletValueName("Tool", "C:\\P\\tool.cpl")), "Tool");
    EXPECT_EQ(Std(RegisterServerCommand("C:\\windows\\system32", "C:\\P\\s.dll")),
              "\"C:\\windows\\system32\\regsvr32.exe\" /s \"C:\\P\\s.dll\"");
    // A directory that already ends in a backslash gets no second one, and `true` adds the /u that
    // unregisters.
    EXPECT_EQ(Std(RegisterServerCommand("C:\\windows\\system32\\", "C:\\P\\s.dll", true)),
              "\"C:\\windows\\system32\\regsvr32.exe\" /s /u \"C:\\P\\s.dll\"");
    EXPECT_EQ(Std(ComCrashText("C:\\windows\\system32\\bad.dll")), "Crashed while registering COM file bad.dll\r\n");
    EXPECT_EQ(Std(TypeLibCrashText("C:\\x\\t.tlb")), "Crashed while registering TLB file t.tlb\r\n");
    // An empty path still counts as a success; only the location is reported as unknown.
    EXPECT_EQ(Std(DriverInstalledText("")), "OK, but resulting filepath is unknown\r\n");
    EXPECT_EQ(Std(DriverInstalledText("C:\\windows\\inf\\oem3.inf")),
              "OK\r\nFinal driver location: C:\\windows\\inf\\oem3.inf\r\n");
}

}  // namespace
