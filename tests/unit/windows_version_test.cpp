/*
 * Checks how a Windows version record is turned into a display name, a family bit, an edition
 * suffix and yes/no answers about the system. Most tests are tables: a helper packs one version
 * into a row, the expected results stand beside it, and a loop runs the row through the functions
 * under test. The records are made up by hand and none is read from the running system, so
 * versions far apart in age can be checked on one machine. The tests share no changing state and
 * can run in any order.
 */
#include "core/windows_version.h"

#include <gtest/gtest.h>

namespace {

// A version record in one line: platform, major, minor, build, product type, suite, product kind, 64-bit,
// service pack, and the system-metric flags as a string of letters (m media center, s starter, t tablet,
// r Server 2003 R2).
WindowsVersion Record(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build, uint8_t type, uint16_t suite,
                      uint32_t kind, bool is64, const char* servicePack, const char* metrics = "") {
    WindowsVersion v;
    v.platform = platform;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.productType = type;
    v.suiteMask = suite;
    v.productKind = kind;
    v.is64Bit = is64;
    v.servicePack = servicePack;
    // Each letter just sets its flag, so order and repeats make no difference and other letters
    // are ignored. The string may be empty but not null, because the loop reads its first
    // character at once.
    for (const char* m = metrics; *m; ++m) {
        if (*m == 'm') v.mediaCenter = true;
        if (*m == 's') v.starter = true;
        if (*m == 't') v.tabletPc = true;
        if (*m == 'r') v.serverR2 = true;
    }
    return v;
}

constexpr uint8_t WS = ProductWorkstation;
constexpr uint8_t SRV = ProductServer;
// A domain controller is expected to be named like a server: the 5.0 row with this type and no
// suite gives "Windows 2000 Server", and the 5.2 row gives a "Windows Server 2003" name.
constexpr uint8_t DC = ProductDomainController;

// The version number alone does not settle the name. With 5.2, a workstation is the x64 edition of
// Windows XP and a server is Windows Server 2003; with 6.1 the product type decides between
// Windows 7 and Windows Server 2008 R2. With 10.0 both types are named Windows 10. Numbers that
// match no known release keep them in the name, as in "Windows NT 5.3".
TEST(WindowsVersionTest, NamesAndFamilies) {
    struct Case {
        WindowsVersion v;
        // The parts come in a fixed order: base name, edition, system-metric words, x64, service
        // pack. The letters "stm" therefore still give "Media Center Starter Tablet PC". From 6.0
        // on, a product kind that names an edition takes the place of the suite: SuitePersonal
        // gives "Home" with kind 0 but "Home Premium" with kind 3.
        const char* full;   // flags 0
        // What is left without edition and service pack. "R2" and "Storage" belong to the base
        // name and stay, while "OSR2", "SE" and "x64" are dropped.
        const char* plain;  // flags 3
        // The family is coarser than the name: Windows 8 and 8.1 share one bit, as do Windows
        // Server 2008 and 2008 R2. Versions that fit no family, and a platform value that is none
        // of the known ones, give FamilyOther.
        uint32_t family;
    };
    const Case cases[] = {
        {Record(PlatformNt, 5, 1, 2600, WS, SuitePersonal, 0, false, "Service Pack 3"),
         "Windows XP Home Service Pack 3", "Windows XP", FamilyWindowsXp},
        {Record(PlatformNt, 5, 1, 2600, WS, 0, 0, false, "Service Pack 2", "m"),
         "Windows XP Professional Media Center Service Pack 2", "Windows XP", FamilyWindowsXp},
        {Record(PlatformNt, 5, 1, 2600, WS, SuiteEmbedded, 0, false, "", "stm"),
         "Windows XP Professional Embedded Media Center Starter Tablet PC", "Windows XP", FamilyWindowsXp},
        {Record(PlatformNt, 5, 2, 3790, WS, 0, 0, true, "Service Pack 2"),
         "Windows XP Professional x64 Service Pack 2", "Windows XP", FamilyWindowsXp},
        {Record(PlatformNt, 5, 2, 3790, SRV, SuiteEnterprise, 0, false, "Service Pack 2", "r"),
         "Windows Server 2003 R2 Enterprise Service Pack 2", "Windows Server 2003 R2", FamilyServer2003},
        {Record(PlatformNt, 5, 2, 3790, DC, SuiteDatacenter | SuiteComputeServer, 0, true, ""),
         "Windows Server 2003 Datacenter Compute Cluster x64", "Windows Server 2003", FamilyServer2003},
        {Record(PlatformNt, 5, 2, 3790, SRV, SuiteBlade, 0, false, "Service Pack 1"),
         "Windows Server 2003 Web Service Pack 1", "Windows Server 2003", FamilyServer2003},
        {Record(PlatformNt, 5, 2, 3790, SRV, SuiteStorageServer, 0, false, ""), "Windows Storage Server 2003",
         "Windows Storage Server 2003", FamilyServer2003},
        {Record(PlatformNt, 5, 0, 2195, WS, 0, 0, false, "Service Pack 4"), "Windows 2000 Professional Service Pack 4",
         "Windows 2000", FamilyWindows2000},
        {Record(PlatformNt, 5, 0, 2195, SRV, SuiteEnterprise, 0, false, ""), "Windows 2000 Advanced Server",
         "Windows 2000", FamilyWindows2000},
        {Record(PlatformNt, 5, 0, 2195, SRV, SuiteDatacenter, 0, false, ""), "Windows 2000 Datacenter Server",
         "Windows 2000", FamilyWindows2000},
        {Record(PlatformNt, 5, 0, 2195, DC, 0, 0, false, ""), "Windows 2000 Server", "Windows 2000", FamilyWindows2000},
        {Record(PlatformNt, 5, 3, 1, WS, 0, 0, false, ""), "Windows NT 5.3", "Windows NT 5.3", FamilyOther},
        {Record(PlatformNt, 6, 0, 6002, WS, SuitePersonal, 0, false, "Service Pack 2"),
         "Windows Vista Home Service Pack 2", "Windows Vista",
         FamilyVista},
        {Record(PlatformNt, 6, 0, 6002, WS, SuitePersonal, 3, false, "Service Pack 2"),
         "Windows Vista Home Premium Service Pack 2", "Windows Vista", FamilyVista},  // the kind names the edition
        {Record(PlatformNt, 6, 0, 6001, SRV, SuiteDatacenter | SuiteEnterprise, 0, false, ""),
         "Windows Server 2008 Datacenter Enterprise", "Windows Server 2008", FamilyServer2008},
        {Record(PlatformNt, 6, 0, 6001, SRV, SuiteEnterprise, 10, true, "Service Pack 2"),
         "Windows Server 2008 Enterprise x64 Service Pack 2", "Windows Server 2008", FamilyServer2008},
        {Record(PlatformNt, 6, 1, 7601, WS, 0, 1, true, "Service Pack 1"), "Windows 7 Ultimate x64 Service Pack 1",
         "Windows 7", FamilyWindows7},
        {Record(PlatformNt, 6, 1, 7601, WS, SuitePersonal, 3, false, " Service Pack 1"),
         "Windows 7 Home Premium Service Pack 1", "Windows 7", FamilyWindows7},  // a leading space is not doubled
        {Record(PlatformNt, 6, 1, 7601, SRV, 0, 7, true, "Service Pack 1"),
         "Windows Server 2008 R2 Server Standard x64 Service Pack 1", "Windows Server 2008 R2", FamilyServer2008},
        {Record(PlatformNt, 6, 2, 9200, WS, 0, 48, true, ""), "Windows 8 Professional x64", "Windows 8", FamilyWindows8},
        {Record(PlatformNt, 6, 3, 9600, WS, 0, 101, true, ""), "Windows 8.1 x64", "Windows 8.1", FamilyWindows8},
        {Record(PlatformNt, 6, 2, 9200, SRV, 0, 8, true, ""), "Windows Server 2012 Datacenter x64",
         "Windows Server 2012", FamilyServer2012},
        {Record(PlatformNt, 6, 3, 9600, SRV, 0, 7, true, ""), "Windows Server 2012 R2 Server Standard x64",
         "Windows Server 2012 R2", FamilyServer2012},
        {Record(PlatformNt, 6, 4, 9841, WS, 0, 0, true, ""), "Windows 10 alpha x64", "Windows 10 alpha",
         FamilyWindows10},
        {Record(PlatformNt, 6, 5, 1, WS, 0, 0, false, ""), "Windows NT 6.5", "Windows NT 6.5", FamilyOther},
        {Record(PlatformNt, 10, 0, 19045, WS, 0, 48, true, ""), "Windows 10 Professional x64", "Windows 10",
         FamilyWindows10},
        {Record(PlatformNt, 10, 0, 22631, SRV, 0, 8, true, ""), "Windows 10 Datacenter x64", "Windows 10",
         FamilyWindows10},
        {Record(PlatformNt, 11, 0, 1, WS, 0, 0, false, ""), "Windows NT 11.0", "Windows NT 11.0", FamilyOther},
        {Record(PlatformNt, 4, 0, 1381, WS, 0, 0, false, "Service Pack 6"), "Windows NT 4.0 Service Pack 6",
         "Windows NT 4.0", FamilyNt4},
        {Record(PlatformNt, 3, 51, 1057, WS, 0, 0, false, ""), "Windows NT 3.51", "Windows NT 3.51", FamilyNt3},
        {Record(PlatformWindows, 4, 0, 1111, 0, 0, 0, false, " B"), "Windows 95 OSR2 B", "Windows 95", FamilyWindows95},
        {Record(PlatformWindows, 4, 0, 950, 0, 0, 0, false, ""), "Windows 95", "Windows 95", FamilyWindows95},
        {Record(PlatformWindows, 4, 10, 2222, 0, 0, 0, false, " A "), "Windows 98 SE A", "Windows 98",
         FamilyWindows98},
        {Record(PlatformWindows, 4, 90, 3000, 0, 0, 0, false, ""), "Windows ME", "Windows ME", FamilyWindowsMe},
        {Record(PlatformWindows, 5, 0, 1, 0, 0, 0, false, ""), "Windows 9x 5.0", "Windows 9x 5.0", FamilyOther},
        {Record(PlatformWin32s, 1, 30, 1, 0, 0, 0, false, ""), "Windows 1.30", "Windows 1.30", FamilyWin32s},
        {Record(3, 1, 0, 1, 0, 0, 0, false, ""), "Windows", "Windows", FamilyOther},
    };
    for (const Case& c : cases) {
        // The full name labels a failure, since the three checks below do not say which row they
        // belong to.
        SCOPED_TRACE(c.full);
        EXPECT_STREQ(WindowsName(c.v, 0).Text(), c.full);
        // Both flags together make the value 3 that the table speaks of.
        EXPECT_STREQ(WindowsName(c.v, WindowsNameNoServicePack | WindowsNameNoEdition).Text(), c.plain);
        EXPECT_EQ(WindowsFamilyBit(c.v), c.family);
    }
}

TEST(WindowsVersionTest, NameFlagsSeparately) {
    WindowsVersion v = Record(PlatformNt, 6, 1, 7601, WS, 0, 1, true, "Service Pack 1");
    // Leaving out the service pack must not touch the architecture, so "x64" stays at the end.
    EXPECT_STREQ(WindowsName(v, WindowsNameNoServicePack).Text(), "Windows 7 Ultimate x64");
    // The architecture counts as part of the edition: this flag removes "Ultimate" and "x64"
    // together.
    EXPECT_STREQ(WindowsName(v, WindowsNameNoEdition).Text(), "Windows 7 Service Pack 1");
    // 95 OSR2 and 98 SE are edition details; the service-pack text is not.
    WindowsVersion se = Record(PlatformWindows, 4, 10, 2222, 0, 0, 0, false, " A");
    EXPECT_STREQ(WindowsName(se, WindowsNameNoEdition).Text(), "Windows 98 A");
    // Trailing blanks and line breaks of the service-pack text go.
    v.servicePack = "Service Pack 1 \r\n\t";
    // Called without flags, the function leaves nothing out, so the result is the full name with
    // the blanks at its end trimmed.
    EXPECT_STREQ(WindowsName(v).Text(), "Windows 7 Ultimate x64 Service Pack 1");
}

// A suffix starts with its own space, so it can be appended to a name as it is. A kind without a
// suffix gives an empty string and not null, because EXPECT_STREQ tells the two apart.
TEST(WindowsVersionTest, ProductKindSuffixes) {
    struct Case {
        uint32_t kind;
        const char* suffix;
    };
    // Different kinds may share a suffix, as 4 and 10 do, so the kind cannot be worked out from
    // the text.
    const Case cases[] = {
        {1, " Ultimate"},  {4, " Enterprise"},    {10, " Enterprise"}, {11, " Starter"},
        {19, ""},          {34, ""},              {48, " Professional"}, {64, " Cluster Server (without Hyper-V)"},
        {0, ""},           {0xABCDABCD, ""},      {35, " for Windows Essential Server Solutions (without Hyper-V)"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ProductKindSuffix(c.kind), c.suffix) << c.kind;
}

TEST(WindowsVersionTest, Predicates) {
    struct Case {
        const char* name;
        WindowsVersion v;
        // The expected answers, in the order in which the loop below checks them. They overlap:
        // Windows 7 is also NT, 2000 or later, and Vista or later.
        bool nt, w2000, vista, seven, nineX, ninetyFiveOr98, server2003;
    };
    // Rows sit on both sides of each limit. Windows ME is 9x but not 95 or 98, and Server 2008 R2
    // has the version number of Windows 7 without counting as it. For the Server 2003 class, the
    // product type matters at 5.2, where the XP x64 workstation is left out; the 5.3 workstation
    // and the later ones are in.
    const Case cases[] = {
        {"95", Record(PlatformWindows, 4, 0, 950, 0, 0, 0, false, ""), false, false, false, false, true, true, false},
        {"98", Record(PlatformWindows, 4, 10, 1998, 0, 0, 0, false, ""), false, false, false, false, true, true, false},
        {"ME", Record(PlatformWindows, 4, 90, 3000, 0, 0, 0, false, ""), false, false, false, false, true, false, false},
        {"NT4", Record(PlatformNt, 4, 0, 1381, WS, 0, 0, false, ""), true, false, false, false, false, false, false},
        {"2000 Server", Record(PlatformNt, 5, 0, 2195, SRV, 0, 0, false, ""), true, true, false, false, false, false,
         false},
        {"XP", Record(PlatformNt, 5, 1, 2600, WS, 0, 0, false, ""), true, true, false, false, false, false, false},
        {"XP x64", Record(PlatformNt, 5, 2, 3790, WS, 0, 0, true, ""), true, true, false, false, false, false, false},
        {"2003", Record(PlatformNt, 5, 2, 3790, SRV, 0, 0, false, ""), true, true, false, false, false, false, true},
        {"2003 DC", Record(PlatformNt, 5, 2, 3790, DC, 0, 0, false, ""), true, true, false, false, false, false, true},
        {"NT 5.3", Record(PlatformNt, 5, 3, 1, WS, 0, 0, false, ""), true, true, false, false, false, false, true},
        {"Vista", Record(PlatformNt, 6, 0, 6002, WS, 0, 0, false, ""), true, true, true, false, false, false, true},
        {"7", Record(PlatformNt, 6, 1, 7601, WS, 0, 0, false, ""), true, true, true, true, false, false, true},
        {"2008 R2", Record(PlatformNt, 6, 1, 7601, SRV, 0, 0, true, ""), true, true, true, false, false, false, true},
        {"10", Record(PlatformNt, 10, 0, 19045, WS, 0, 0, true, ""), true, true, true, false, false, false, true},
    };
    // Every row is put to all seven predicates, so a limit moved in one of them also shows up on
    // systems it was not meant for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNt(c.v), c.nt);
        EXPECT_EQ(IsWindows2000OrLater(c.v), c.w2000);
        EXPECT_EQ(IsVistaOrLater(c.v), c.vista);
        EXPECT_EQ(IsWindows7(c.v), c.seven);
        EXPECT_EQ(IsWindows9x(c.v), c.nineX);
        EXPECT_EQ(IsWindows95Or98(c.v), c.ninetyFiveOr98);
        EXPECT_EQ(IsServer2003ClassOrLater(c.v), c.server2003);
    }
}

TEST(WindowsVersionTest, BitsAndArchitecture) {
    WindowsVersion v;
    // A fresh record counts as 32-bit until the flag is set, and the text depends on that flag
    // with no version filled in.
    EXPECT_STREQ(BitsText(v), "32");
    v.is64Bit = true;
    EXPECT_STREQ(BitsText(v), "64");
    // The argument is the processor architecture number that Windows reports, not a count of bits.
    EXPECT_TRUE(IsSixtyFourBitArchitecture(9));   // AMD64
    EXPECT_TRUE(IsSixtyFourBitArchitecture(6));   // IA64
    EXPECT_FALSE(IsSixtyFourBitArchitecture(0));  // x86
    EXPECT_FALSE(IsSixtyFourBitArchitecture(12));  // ARM64 is not among the 64-bit kinds the record knows
}

}  // namespace
