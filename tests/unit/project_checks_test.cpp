// The strict text rules of the builder, on the texts they must let pass as much as on those they refuse (the
// refusals with their positions are rows of the malformed-project table in project_test.cpp).
#include <gtest/gtest.h>

#include "builder/project_checks.h"

namespace {

TEST(ProjectChecksTest, FolderVariablesAndEnvironmentVariablesPassOthersAreNamed) {
    EXPECT_TRUE(UnknownVariables("%ProgramsDir%\\Acme").empty());
    EXPECT_TRUE(UnknownVariables("%programsdir%\\%PRODUCTNAME%").empty());  // letter case is ignored
    EXPECT_TRUE(UnknownVariables("%SystemRoot%\\x;%ProgramFiles(x86)%").empty());
    EXPECT_TRUE(UnknownVariables("100% done, 50 % left, %").empty());
    EXPECT_EQ(UnknownVariables("%ProgramFilesX%\\a %Foo% %InstallDir%"),
              (std::vector<std::string>{"ProgramFilesX", "Foo"}));
}

TEST(ProjectChecksTest, WindowsNames) {
    for (const char* good : {"Acme", "Widget Pro 2", "a.b.c", "Gr\xFC\xDF" "e", "COM0", "CONSOLE", "nul_x"})
        EXPECT_EQ(WindowsNameProblem(good), "") << good;
    for (const char* bad : {"", "a/b", "a:b", "a*", "a\"b", "x.", "x ", "CON", "nul.txt", "Com1", "LPT9.log", "a\tb"})
        EXPECT_NE(WindowsNameProblem(bad), "") << bad;
}

TEST(ProjectChecksTest, VersionTexts) {
    for (const char* good : {"1", "1.0.0", "2.0b", ".5", "2, 0, 1", "1.0.0-rc1", "4.5.6 beta"})
        EXPECT_TRUE(IsVersionText(good)) << good;
    for (const char* bad : {"", "latest", "v1.2", "1.0/2", ".", "1.0\n"}) EXPECT_FALSE(IsVersionText(bad)) << bad;
}

}  // namespace
