// The defaults the installation data reader derives: start menu, shared folder, default install folder.
#include <gtest/gtest.h>

#include "startup/install_defaults.h"

namespace {

// Covers the order of preference for the start menu. A menu already given stays untouched even
// when a publisher is known, an empty one becomes publisher, backslash, product, and with no
// publisher the product stands alone without a leading backslash.
TEST(InstallDefaults, StartMenuIsPublisherAndProductUnlessGiven) {
    struct Case { const char* menu; const char* publisher; const char* expected; };
    const Case cases[] = {
        {"", "Acme", "Acme\\Widget"},
        {"", "", "Widget"},
        {"Tools\\W", "Acme", "Tools\\W"},
    };
    for (const Case& c : cases) {
        String menu = c.menu;
        // The result comes back in the first argument, so every row needs its own String filled
        // from the table.
        DefaultStartMenu(menu, c.publisher, "Widget");
        EXPECT_STREQ(menu.Text(), c.expected) << c.menu << " / " << c.publisher;
    }
}

// A product that is not uninstallable ends with an empty path, even when a shared name was given.
// Otherwise an empty name falls back to the publisher and then to the product, a relative name is
// joined to the base, and a path with its own drive ignores the base.
TEST(InstallDefaults, SharedPath) {
    struct Case {
        const char* shared;
        bool uninstallable, install64;
        const char* base;
        const char* publisher;
        const char* expected;
    };
    const Case cases[] = {
        {"Shared", false, false, "C:\\Common", "Acme", ""},
        {"", true, false, "C:\\Common", "Acme", "C:\\Common\\Acme"},
        {"", true, false, "C:\\Common", "", "C:\\Common\\Widget"},
        {"Lib", true, false, "C:\\Program Files (x86)\\Common Files", "", "C:\\Program Files (x86)\\Common Files\\Lib"},
        // A 64-bit installation takes the native folder: the first " (x86)" goes, exact letter case only.
        {"Lib", true, true, "C:\\Program Files (x86)\\Common Files", "", "C:\\Program Files\\Common Files\\Lib"},
        {"Lib", true, true, "C:\\Program Files (X86)\\Common Files", "", "C:\\Program Files (X86)\\Common Files\\Lib"},
        {"D:\\Shared", true, false, "C:\\Common", "", "D:\\Shared"},
    };
    for (const Case& c : cases) {
        String shared = c.shared;
        DeriveSharedPath(shared, c.uninstallable, c.install64, c.base, c.publisher, "Widget");
        EXPECT_STREQ(shared.Text(), c.expected) << c.shared << " / " << c.base;
    }
}

TEST(InstallDefaults, DefaultInstallDir) {
    struct Case { const char* dir; bool install64; const char* expected; };
    const Case cases[] = {
        {"", false, "C:\\Program Files (x86)\\Widget"},
        {"Acme\\W", false, "C:\\Program Files (x86)\\Acme\\W"},
        {"", true, "C:\\Program Files\\Widget"},
        {"<OS>\\Tools", false, "C:\\WINDOWS\\Tools"},
        {"<Master>", false, "<Master>"},
        {"HKLM\\Software\\Acme\\Path", false, "HKLM\\Software\\Acme\\Path"},
        // The registry prefixes are exact: in small letters it is a relative folder.
        {"hklm\\x", false, "C:\\Program Files (x86)\\hklm\\x"},
        {"D:\\Apps\\W", false, "D:\\Apps\\W"},
    };
    for (const Case& c : cases) {
        String dir = c.dir;
        // Both steps work on the same String in this order, and only their joint result is
        // checked. An empty folder with install64 set becomes "C:\Program Files\Widget": the
        // product name fills in for the folder and the " (x86)" is dropped from the base. A
        // registry path or "<Master>" must come through both steps unchanged.
        PrepareDefaultInstallDir(dir, "Widget", "C:\\WINDOWS");
        FinishDefaultInstallDir(dir, "C:\\Program Files (x86)", c.install64);
        EXPECT_STREQ(dir.Text(), c.expected) << c.dir;
    }
}

}  // namespace
