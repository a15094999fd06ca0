// The folder-variable rules without Windows: the order of replacement and when values are asked for, and the
// drive, boot-drive, driver-path and folder-level rules.
#include <gtest/gtest.h>

#include "services/folder_variable_rules.h"

namespace {

struct Recorder {
    String asked;  // the variables asked for, in order, as their names
};

String Value(FolderVariable variable, void* context) {
    auto* recorder = static_cast<Recorder*>(context);
    recorder->asked.Append(FolderVariableName(variable));
    switch (variable) {
        case FolderVariable::InstallDir: return String("C:\\App");
        case FolderVariable::ProductName: return String("%InstallDir%+%WinDir%");
        case FolderVariable::WinDir: return String("C:\\Windows");
        case FolderVariable::AppDataAllDir: return String("%AppDataDir%");
        case FolderVariable::AppDataDir: return String("D:\\User");
        case FolderVariable::DesktopDir: return String("C:\\Caf\xE9");                // é: in the code page
        case FolderVariable::StartupDir: return String("|C:\\U\\\xE6\x97\xA5\xE6\x9C\xAC");  // 日本: beyond it
        default: return String();
    }
}

TEST(FolderVariableRules, TableOrderAndNames) {
    EXPECT_STREQ(FolderVariableName(FolderVariable::AppDataAllDir), "%AppDataAllDir%");
    EXPECT_STREQ(FolderVariableName(FolderVariable::InstallDir), "%InstallDir%");
    EXPECT_STREQ(FolderVariableName(FolderVariable::SMProgramsAllDir), "%SMProgramsAllDir%");
    EXPECT_STREQ(FolderVariableName(FolderVariable::WinDir), "%WinDir%");
    EXPECT_EQ(static_cast<int>(FolderVariable::WinDir), FolderVariableCount - 1);
    EXPECT_STREQ(FolderVariableName(static_cast<FolderVariable>(FolderVariableCount)), "");
    // Every name is a distinct %...% word.
    for (int i = 0; i < FolderVariableCount; ++i) {
        String name(FolderVariableName(static_cast<FolderVariable>(i)));
        EXPECT_EQ(name.FirstChar(), '%');
        EXPECT_EQ(name.LastChar(), '%');
        for (int j = 0; j < i; ++j) EXPECT_FALSE(name.EqualsNoCase(FolderVariableName(static_cast<FolderVariable>(j))));
    }
}

TEST(FolderVariableRules, ReplacesInOrderIgnoringCaseAndAsksOnlyForWhatOccurs) {
    struct Case {
        const char* text;
        const char* expected;
        const char* asked;
    };
    const Case cases[] = {
        {"%installdir%\\bin;%INSTALLDIR%", "C:\\App\\bin;C:\\App", "%InstallDir%"},
        // A value is not searched again for the rows already done (InstallDir), but later rows (WinDir) see it.
        {"%ProductName%", "%InstallDir%+C:\\Windows", "%ProductName%%WinDir%"},
        // Row 1 inserts row 2's variable, which row 2 then replaces.
        {"%AppDataAllDir%", "D:\\User", "%AppDataAllDir%%AppDataDir%"},
        {"%Unknown% and %Temp%", "%Unknown% and ", "%Temp%"},
        {"no variables", "no variables", ""},
        // A folder beyond the code page makes the text UTF-8 in the "|" form; a text in that form takes plain
        // values as UTF-8.
        {"%StartupDir%\\x", "|C:\\U\\\xE6\x97\xA5\xE6\x9C\xAC\\x", "%StartupDir%"},
        {"\xE9 %DesktopDir% %StartupDir%", "|\xC3\xA9 C:\\Caf\xC3\xA9 C:\\U\\\xE6\x97\xA5\xE6\x9C\xAC",
         "%DesktopDir%%StartupDir%"},
        {"|\xE6\x97\xA5\\%DesktopDir%", "|\xE6\x97\xA5\\C:\\Caf\xC3\xA9", "%DesktopDir%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder recorder;
        String text(c.text);
        ReplaceFolderVariables(text, Value, &recorder);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(recorder.asked, c.asked);
    }
}

TEST(FolderVariableRules, DriveValues) {
    struct Case {
        const char* path;
        char letter;
        const char* withColon;
    };
    const Case cases[] = {
        {"d:\\setup.exe", 'D', "D:"}, {"E:\\Apps", 'E', "E:"},     {"|c:\\x", 'C', "C:"},
        {"\\\\server\\share\\x", 0, ""}, {"", 0, ""},              {"1:\\x", 0, ""},
        {"C", 0, ""},                  {"relative\\x", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathDriveLetter(c.path), c.letter);
        EXPECT_EQ(PathDriveWithColon(c.path), c.withColon);
        EXPECT_EQ(PathDriveLetterOnly(c.path), String(c.withColon).Left(1));
    }
    EXPECT_EQ(BootDriveLetter("d:\\"), 'D');
    EXPECT_EQ(BootDriveLetter("C:"), 'C');
    EXPECT_EQ(BootDriveLetter(""), 'C');
    EXPECT_EQ(BootDriveLetter("\\\\x"), 'C');
    EXPECT_EQ(BootDriveLetter("9:"), 'C');
}

TEST(FolderVariableRules, RegistryFoldersDevicePathAndLevels) {
    EXPECT_EQ(TrimRegistryFolder("C:\\Users\\x\\"), "C:\\Users\\x");
    EXPECT_EQ(TrimRegistryFolder("C:\\"), "C:\\");  // three characters: kept
    EXPECT_EQ(TrimRegistryFolder(""), "");
    const char* startup = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    EXPECT_EQ(RemoveFolderLevels(startup, 1), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
    EXPECT_EQ(RemoveFolderLevels(startup, 2), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
    EXPECT_EQ(RemoveFolderLevels(String(startup) + "\\", 2), "C:\\ProgramData\\Microsoft\\Windows\\Start Menu");
    EXPECT_EQ(DeviceFolderFromValue("%SystemRoot%\\inf;D:\\drivers", "C:\\WINDOWS"), "C:\\WINDOWS\\inf");
    EXPECT_EQ(DeviceFolderFromValue("%systemroot%\\inf\\%SystemRoot%", "C:\\W"), "C:\\W\\inf\\%SystemRoot%");
    EXPECT_EQ(DeviceFolderFromValue("%SystemRoot%\\inf", ""), "%SystemRoot%\\inf");
    EXPECT_EQ(DeviceFolderFromValue("", "C:\\W"), "");
}

}  // namespace
