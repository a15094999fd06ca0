/*
 * Tests for the binary installation data format, covering ReadInstallationData,
 * WriteInstallationData and the InstallationData they exchange. Two sources feed them: MakeStream
 * assembles the bytes by hand from Knobs, and MakeFullData fills the structure that the writer
 * serialises. The round-trip tests compare structures through ExpectSameData and then compare
 * bytes, so each direction is checked against something it did not produce. The remaining tests
 * change one value, cut the stream short or splice in a hostile length, and compare the result
 * code and the field number where work stopped. Both sources must stay valid with their defaults,
 * because a failing case relies on its single change being the only thing wrong.
 */
#include "core/install_data_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "tests/string_text.h"

namespace {

// prefix + a (+ "l" + b): built by appending (GCC 12 warns falsely about "literal" + std::string at -O3).
std::string Numbered(const char* prefix, long a, long b = -1) {
    std::string s(prefix);
    s.append(std::to_string(a));
    // A negative b leaves out the second part: Numbered("L", 0) gives "L0", while Numbered("m", 2,
    // 1) gives "m2l1".
    if (b >= 0) s.append("l").append(std::to_string(b));
    return s;
}

// Builds a stream byte by byte, independently of the writer, so that a misreading shared by the writer and
// the reader cannot pass.
class Bytes {
public:
    // Keeps only the low eight bits, which the wider writers rely on. Each writer returns the
    // object, so a chain of calls lists the fields in stream order.
    Bytes& U8(unsigned v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    // Low byte first, and the wider integers are composed from this one, so the whole stream is
    // little-endian whatever the host is. 10000 (0x2710) becomes 10 27.
    Bytes& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // The cast keeps the two's complement pattern, so a count of -1 goes out as FF FF FF FF.
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    // Copies the bit pattern into an integer, so the value is stored exactly and in the same byte
    // order as the integers. 1.5 is 0x3FF8000000000000 and is stored as six zero bytes, then F8
    // 3F.
    Bytes& F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return U64(bits);
    }
    // A text has no stored length and ends at its zero byte, so it cannot itself contain one. An
    // empty text is a single zero byte.
    Bytes& Str(const std::string& text) {
        s += text;
        return U8(0);
    }
    // A blob is a 32-bit length followed by exactly that many bytes with no terminator, so it may
    // contain zero bytes. The length counts bytes, and an empty blob is four zero bytes.
    Bytes& Blob(const std::string& bytes) {
        I32(static_cast<int32_t>(bytes.size()));
        s += bytes;
        return *this;
    }
    // Public so that a test can start from a cut piece of a valid stream and go on appending to
    // it.
    std::string s;
};

// The knobs of the hand-made stream: the defaults make a valid stream with every field set and every
// conditional part present.
struct Knobs {
    // Stored in 16 bits. 9999 is the largest value the reader accepts.
    int statusDelay = 1234;
    int32_t bitmapSize = 50;
    // This and the other int32_t counts are both the number stored and the number of records
    // written. A negative value therefore stores the bad count and writes no records, and the
    // reader has to reject it from the count alone.
    int32_t licenses = 2;
    int32_t readmes = 1;
    // No count is stored for these records; the list runs until its end text. autoClose works the
    // same way.
    int conditionalDeletes = 1;
    int32_t associations = 1;
    int32_t shortcuts = 1;
    int32_t uninstallValues = 1;
    int autoClose = 1;
    // Stored in a single byte, so a value above 255 would wrap: 256 would be stored as 0.
    unsigned languages = 2;
    int32_t messages = 3;
    uint32_t marker = 0xD3E82B97;
    unsigned reservedByte = 0;
    // The reader changes this and multiLineText while reading. A test that compares rewritten
    // bytes has to set both to their stored forms first, ".txt" and "line1\r\nline2".
    std::string extension = "txt";
    std::string multiLineText = "line1\nline2";
};

// The trailing numbers are the field numbers that the reader reports in its result, so 8 here is
// the field at which a bad StatusDelay stops. The order of the calls is the format itself; moving
// one shifts everything after it.
std::string MakeStream(const Knobs& k) {
    Bytes b;
    // Bits 2, 5, 16 and 48 are set. The flags decide which later parts the reader expects, so
    // clearing MasterProduct or Uninstallable here without dropping the matching parts below would
    // misalign the rest of the stream.
    b.U64(0x0001000000010024ull)  // 1: Uninstallable, CompressedArchive, MasterProduct, Install64Bit
        .U32(0x421)               // 2
        .U8(2)                    // 3
        .Str("Taskbar")           // 4
        .Str("Title")             // 5
        .F64(1.5)                 // 6
        .U32(27)                  // 7
        .U16(static_cast<unsigned>(k.statusDelay))  // 8
        .U8(1);                   // 9
    b.I32(2024).I32(5).I32(6).I32(7).I32(8).I32(9);  // 10
    b.Str("Pub").Str("Prod").Str("Desc")             // 11-13
        .U8(1)                                       // 14
        .Str("Shared").Str("Menu").Str("1.2.3")      // 15-17
        .Str("%ProgramsDir%\\Prod")                  // 18
        .Str("Reg")                                  // 19
        .Str("\\HKLM\\Software\\X\r\n")              // 20
        .I32(k.bitmapSize)                           // 21
        .I32(3);                                     // 22
    b.I32(k.licenses);                               // 23
    // The second document has a zero byte in its middle, 7 + 1 + 3 = 11 bytes, which proves that
    // the reader goes by the stored length and does not stop at the zero.
    for (int i = 0; i < k.licenses; ++i) b.Blob(i == 1 ? std::string("License\0two", 11) : Numbered("L", i));
    b.I32(k.readmes);  // 24
    for (int i = 0; i < k.readmes; ++i) b.Blob(Numbered("R", i));
    b.Str("unins").Str("u.exe").Str("Key").Str("\\HKLM\\Software\\X\\Dir").Str("Header")  // 25-29
        .U8(2)                                                                          // 30
        .U32(0x112233)                                                                  // 31
        .U8(3).U8(5)                                                                    // 32, 33
        .Str("Font A")                                                                  // 34
        .U32(0x445566).U32(0x778899)                                                    // 35, 36
        .Blob(std::string("BM\x01\x00", 4)).I32(7)                                      // 37
        .U8(6).U32(0xABCDEF).F64(0.75).Str("(c) me").Str("Font B")                      // 38
        .Str("MK").Str("MP")                                                            // 39
        .Str("DF")                                                                      // 40
        .Blob("ICO");                                                                   // 41
    // The seven batch texts, "b1" to "b7", all differ, so a reader that swapped two of them would
    // be caught.
    for (int i = 1; i <= 7; ++i) b.Str(Numbered("b", i));                        // 42
    // Twenty reserved bytes, which the reader must step over whatever they contain.
    for (int i = 0; i < 20; ++i) b.U8(k.reservedByte);                                  // 43
    b.U32(0x8000).U8(1).U8(2);                                                          // 44-46
    for (const char* s : {"f1", "fp", "f2", "new", "up", "down", "re", "notify"}) b.Str(s);  // 47
    for (const char* s : {"2.0", "pw", "1.5", "fw"}) b.Str(s);                               // 48
    b.I32(4096);                                                                             // 49
    // One 32-bit style for each of the eight dialog pages, Greeting to Summary. No count precedes
    // them.
    for (int style : {0, 1, 2, 1, 0, 2, 1, 0}) b.I32(style);
    b.Blob("UI");  // 50
    // The list carries no count. The reader takes records until the first text of one equals the
    // end text below, so the end text stands where the next pattern would be.
    for (int i = 0; i < k.conditionalDeletes; ++i) b.Str("*.tmp").U8(5).Str("1000").U8(4);  // 51
    b.Str("~~THE END~~");
    b.I32(k.associations);  // 52
    for (int i = 0; i < k.associations; ++i)
        b.U32(1).Str(k.extension).Str("TypeName").Str("Descr").Str("open").Str("Open it").Str("cmd %1")
            .Str("English").Str("icon.ico");
    b.I32(k.shortcuts);  // 53
    // Five texts, three one-byte switches (desktop, start menu, startup), the folder, then the
    // show mode and the permanent flag. Nothing is stored for expandTarget, which the reader sets
    // itself.
    for (int i = 0; i < k.shortcuts; ++i)
        b.Str("T").Str("Ti").Str("I").Str("A").Str("W").U8(1).U8(0).U8(1).Str("F").U8(2).U8(1);
    b.Str("RT").Str("RN");  // 54
    b.I32(k.uninstallValues);  // 55
    for (int i = 0; i < k.uninstallValues; ++i) b.Str("Name").U8(4).Str("42");
    for (int i = 0; i < k.autoClose; ++i) b.Str("Cls").Str("*Title").Str("App").U8(2).U8(5);  // 56
    // This end text has a second tilde where the one for the deletions has a space. The two are
    // not interchangeable.
    b.Str("~~THE~END~~");
    // The language count takes one byte and the message count four, 5 bytes together. A later test
    // cuts exactly these off in front of the first language name.
    b.U8(k.languages).I32(k.messages);  // 57, 58
    // The first two names are fixed so that "English" sits at index 1 and LanguageIndex has a
    // result other than 0. Further names are "L2", "L3" and so on.
    for (unsigned l = 0; l < k.languages; ++l) b.Str(l == 0 ? std::string("Deutsch") : l == 1 ? std::string("English") : Numbered("L", l));
    // The table is stored message by message, with all languages of one message side by side:
    // m0l0, m0l1, m1l0, and so on. Message 1 in language 1 is the text with a line break.
    for (int32_t m = 0; m < k.messages; ++m)
        for (unsigned l = 0; l < k.languages; ++l)
            b.Str(m == 1 && l == 1 ? k.multiLineText : Numbered("m", m, l));
    b.U32(k.marker);  // 61
    return b.s;
}

// Passing no checksum skips the comparison, so a stream can be altered freely without the checksum
// error hiding the one being tested.
InstallDataReadResult Read(const std::string& stream, InstallationData& d, const uint32_t* checksum = nullptr) {
    return ReadInstallationData(stream.data(), static_cast<int>(stream.size()), d, checksum);
}

// Every field, by name.
void ExpectSameData(const InstallationData& a, const InstallationData& b) {
    // LanguageIndex and expandTarget are worked out while reading and are not compared here; the
    // round-trip test checks them separately. A field added to the format needs a line here, or a
    // loss in the round trip could go unnoticed.
    EXPECT_EQ(a.ProductFlags, b.ProductFlags);
    EXPECT_EQ(a.InstallOptions, b.InstallOptions);
    EXPECT_EQ(a.AutomaticModeSetting, b.AutomaticModeSetting);
    EXPECT_EQ(Std(a.TaskbarText), Std(b.TaskbarText));
    EXPECT_EQ(Std(a.DisplayTitle), Std(b.DisplayTitle));
    EXPECT_EQ(a.TitleSize, b.TitleSize);
    EXPECT_EQ(a.ProgressPosition, b.ProgressPosition);
    EXPECT_EQ(a.StatusDelay, b.StatusDelay);
    EXPECT_EQ(a.ShortcutMode, b.ShortcutMode);
    EXPECT_TRUE(a.UninstallerTime == b.UninstallerTime);
    // Text members are compared through member pointers. A failure prints the two values but not
    // the member's name, so distinct values in MakeFullData help to find it.
    for (auto m : {&InstallationData::Publisher, &InstallationData::ProductName, &InstallationData::ProductDescription,
                   &InstallationData::SharedPath, &InstallationData::ProductStartMenu, &InstallationData::ProductVersion,
                   &InstallationData::DefaultInstallDir, &InstallationData::ProductRegistry,
                   &InstallationData::RegistryEntries, &InstallationData::UninstallSubdir,
                   &InstallationData::UninstallerFileName, &InstallationData::UninstallKeyName,
                   &InstallationData::InstallDirRegistryValue, &InstallationData::HeaderText,
                   &InstallationData::TitleFont, &InstallationData::BackgroundBitmap, &InstallationData::CopyrightText,
                   &InstallationData::CopyrightFont, &InstallationData::MasterKeyName,
                   &InstallationData::MasterProductName, &InstallationData::DesktopFolder,
                   &InstallationData::DesktopIcon, &InstallationData::PreInstallBatch,
                   &InstallationData::PostInstallBatch, &InstallationData::InstallExitBatch,
                   &InstallationData::UninstallBatch1, &InstallationData::UninstallBatch2,
                   &InstallationData::UpgradeBatch, &InstallationData::ReinstallBatch, &InstallationData::FinishFile1,
                   &InstallationData::FinishProgram, &InstallationData::FinishFile2, &InstallationData::NewInstallURL,
                   &InstallationData::UpgradeURL, &InstallationData::DowngradeURL, &InstallationData::ReinstallURL,
                   &InstallationData::NotifyURL, &InstallationData::UpgradeConfirmVersion,
                   &InstallationData::Password, &InstallationData::MustUninstallVersion,
                   &InstallationData::FirewallExceptions, &InstallationData::UninstallerIcons,
                   &InstallationData::RootShortcutTarget, &InstallationData::RootShortcutName})
        EXPECT_EQ(Std(a.*m), Std(b.*m));
    EXPECT_EQ(a.SharedBase, b.SharedBase);
    EXPECT_EQ(a.BitmapSize, b.BitmapSize);
    EXPECT_EQ(a.StretchMode, b.StretchMode);
    EXPECT_EQ(a.DialogBitmapBorder, b.DialogBitmapBorder);
    EXPECT_EQ(a.TitleColor, b.TitleColor);
    EXPECT_EQ(a.TitleShadow, b.TitleShadow);
    EXPECT_EQ(a.TitlePosition, b.TitlePosition);
    EXPECT_EQ(a.TopColor, b.TopColor);
    EXPECT_EQ(a.BottomColor, b.BottomColor);
    EXPECT_EQ(a.BitmapTPI, b.BitmapTPI);
    EXPECT_EQ(a.CopyrightPos, b.CopyrightPos);
    EXPECT_EQ(a.CopyrightColor, b.CopyrightColor);
    EXPECT_EQ(a.CopyrightSize, b.CopyrightSize);
    EXPECT_EQ(a.ExcludedSystems, b.ExcludedSystems);
    EXPECT_EQ(a.ArchiveInFile, b.ArchiveInFile);
    EXPECT_EQ(a.AdminRequirement, b.AdminRequirement);
    EXPECT_EQ(a.ExtraSpace, b.ExtraSpace);
    // Styles are indexed by page number and the first page is 1, so entry 0 is not part of the
    // stream.
    for (int i = 1; i < kDialogStyleCount; ++i) EXPECT_EQ(a.DialogStyles[i], b.DialogStyles[i]) << "style " << i;
    // ASSERT is used for the counts because the loop after it indexes both lists. It leaves only
    // this helper on failure, so the calling test still continues.
    ASSERT_EQ(a.LicenseDocuments.Count(), b.LicenseDocuments.Count());
    for (int i = 0; i < a.LicenseDocuments.Count(); ++i)
        EXPECT_EQ(Std(a.LicenseDocuments[i]), Std(b.LicenseDocuments[i]));
    ASSERT_EQ(a.ReadmeDocuments.Count(), b.ReadmeDocuments.Count());
    for (int i = 0; i < a.ReadmeDocuments.Count(); ++i) EXPECT_EQ(Std(a.ReadmeDocuments[i]), Std(b.ReadmeDocuments[i]));
    ASSERT_EQ(a.ConditionalDeletes.Count(), b.ConditionalDeletes.Count());
    for (int i = 0; i < a.ConditionalDeletes.Count(); ++i) {
        const FileDeletion &x = a.ConditionalDeletes[i], &y = b.ConditionalDeletes[i];
        EXPECT_EQ(Std(x.pattern), Std(y.pattern));
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(Std(x.value), Std(y.value));
        EXPECT_EQ(x.flags, y.flags);
    }
    ASSERT_EQ(a.Associations.Count(), b.Associations.Count());
    for (int i = 0; i < a.Associations.Count(); ++i) {
        const FileAssociation &x = a.Associations[i], &y = b.Associations[i];
        EXPECT_EQ(x.options, y.options);
        for (auto m : {&FileAssociation::extension, &FileAssociation::fileType, &FileAssociation::description,
                       &FileAssociation::verb, &FileAssociation::verbLabel, &FileAssociation::command,
                       &FileAssociation::language, &FileAssociation::icon})
            EXPECT_EQ(Std(x.*m), Std(y.*m));
    }
    ASSERT_EQ(a.ShortcutRecords.Count(), b.ShortcutRecords.Count());
    for (int i = 0; i < a.ShortcutRecords.Count(); ++i) {
        const ShortcutRecord &x = a.ShortcutRecords[i], &y = b.ShortcutRecords[i];
        // The numeric and text members need separate loops, since one initializer list can hold
        // member pointers of a single type only.
        for (auto m : {&ShortcutRecord::desktop, &ShortcutRecord::startMenu, &ShortcutRecord::startup,
                       &ShortcutRecord::permanent, &ShortcutRecord::showMode})
            EXPECT_EQ(x.*m, y.*m);
        for (auto m : {&ShortcutRecord::target, &ShortcutRecord::title, &ShortcutRecord::icon,
                       &ShortcutRecord::arguments, &ShortcutRecord::workingDir, &ShortcutRecord::folder})
            EXPECT_EQ(Std(x.*m), Std(y.*m));
    }
    ASSERT_EQ(a.UninstallValues.Count(), b.UninstallValues.Count());
    for (int i = 0; i < a.UninstallValues.Count(); ++i) {
        EXPECT_EQ(Std(a.UninstallValues[i].name), Std(b.UninstallValues[i].name));
        EXPECT_EQ(a.UninstallValues[i].kind, b.UninstallValues[i].kind);
        EXPECT_EQ(Std(a.UninstallValues[i].value), Std(b.UninstallValues[i].value));
    }
    ASSERT_EQ(a.AutoCloseList.Count(), b.AutoCloseList.Count());
    for (int i = 0; i < a.AutoCloseList.Count(); ++i) {
        const AutoCloseEntry &x = a.AutoCloseList[i], &y = b.AutoCloseList[i];
        EXPECT_EQ(Std(x.windowClass), Std(y.windowClass));
        EXPECT_EQ(Std(x.windowTitle), Std(y.windowTitle));
        EXPECT_EQ(Std(x.applicationName), Std(y.applicationName));
        EXPECT_EQ(x.action, y.action);
        EXPECT_EQ(x.phaseMask, y.phaseMask);
    }
    ASSERT_EQ(a.LanguageNames.Count(), b.LanguageNames.Count());
    for (int i = 0; i < a.LanguageNames.Count(); ++i) EXPECT_EQ(Std(a.LanguageNames[i]), Std(b.LanguageNames[i]));
    EXPECT_EQ(a.MessageCount, b.MessageCount);
    ASSERT_EQ(a.MessageTexts.Count(), b.MessageTexts.Count());
    for (int i = 0; i < a.MessageTexts.Count(); ++i) EXPECT_EQ(Std(a.MessageTexts[i]), Std(b.MessageTexts[i]));
}

// A data set with every field set to a value of its own, every list filled, and every conditional part present.
InstallationData MakeFullData() {
    // The values also stay inside what the writer accepts, with StatusDelay and BitmapSize at
    // their upper limits of 9999 and 100. WriterRefusesWhatWouldNotReadBack depends on this: each
    // case there breaks one rule of a set that is otherwise valid.
    InstallationData d;
    d.ProductFlags = ~uint64_t{0};  // every bit, so every conditional field is written
    d.InstallOptions = 0x7FF;
    d.AutomaticModeSetting = 1;
    d.TaskbarText = "Task";
    d.DisplayTitle = "Display";
    d.TitleSize = 2.25;
    d.ProgressPosition = 9;
    d.StatusDelay = 9999;
    d.ShortcutMode = 1;
    d.UninstallerTime = {2030, 12, 31, 23, 59, 58};
    d.Publisher = "P";
    d.ProductName = "N";
    d.ProductDescription = "D";
    d.SharedBase = 1;
    d.SharedPath = "SP";
    d.ProductStartMenu = "SM";
    d.ProductVersion = "9.8";
    d.DefaultInstallDir = "HKLM\\Software\\V\\Dir";
    d.ProductRegistry = "PR";
    d.RegistryEntries = "\\HKCU\\A,v,1,x,,1\r\n";
    d.BitmapSize = 100;
    d.StretchMode = 1;
    d.LicenseDocuments.Append(String("lic"));
    // An empty document has to survive as an entry of length 0, not disappear from the list.
    d.LicenseDocuments.Append(String());
    // The length is given because the bytes contain zeros: FF FE, then "re" as two-byte
    // characters. Without it the text could not be taken whole.
    d.ReadmeDocuments.Append(String("\xFF\xFE" "r\0e\0", 6));
    d.UninstallSubdir = "us";
    d.UninstallerFileName = "un.exe";
    d.UninstallKeyName = "uk";
    d.InstallDirRegistryValue = "\\HKLM\\x\\y";
    d.HeaderText = "<product> header";
    d.DialogBitmapBorder = 0;
    d.TitleColor = 1;
    d.TitleShadow = 0;
    d.TitlePosition = 6;
    d.TitleFont = "TF";
    d.TopColor = 2;
    d.BottomColor = 3;
    d.BackgroundBitmap = String("BM\0\0\0", 5);
    // 0 differs from the -1 that a reader returns when no bitmap is present, so a lost value would
    // show.
    d.BitmapTPI = 0;
    d.CopyrightPos = 1;
    d.CopyrightColor = 4;
    d.CopyrightSize = 0.5;
    d.CopyrightText = "CT";
    d.CopyrightFont = "CF";
    d.MasterKeyName = "MK";
    d.MasterProductName = "MN";
    d.DesktopFolder = "DF";
    d.DesktopIcon = String("\0\0\1\0", 4);
    d.PreInstallBatch = "pre";
    d.PostInstallBatch = "post";
    d.InstallExitBatch = "exit";
    d.UninstallBatch1 = "u1";
    d.UninstallBatch2 = "u2";
    d.UpgradeBatch = "up";
    d.ReinstallBatch = "re";
    d.ExcludedSystems = 0xFFFF;
    d.ArchiveInFile = 1;
    d.AdminRequirement = 3;
    d.FinishFile1 = "ff1";
    d.FinishProgram = "fp";
    d.FinishFile2 = "ff2";
    d.NewInstallURL = "n";
    d.UpgradeURL = "u";
    d.DowngradeURL = "d";
    d.ReinstallURL = "r";
    d.NotifyURL = "no";
    d.UpgradeConfirmVersion = "3";
    d.Password = "secret";
    d.MustUninstallVersion = "2";
    d.FirewallExceptions = "8080;web;1;0";
    // Negative, to show that the sign survives the round trip.
    d.ExtraSpace = -5;
    // Gives the pages 11 to 18, so each page has a style of its own and a shift by one page is
    // caught.
    for (int i = 1; i < kDialogStyleCount; ++i) d.DialogStyles[i] = i + 10;
    d.UninstallerIcons = "icons";
    d.ConditionalDeletes.Append(FileDeletion{"a*", 1, "2020-1-1", 8});
    d.ConditionalDeletes.Append(FileDeletion{"b", 0, "", 2});
    FileAssociation a;
    a.options = 1;
    // Already has its period, and the message with a line break below already uses \r\n. The
    // reader would otherwise change them, and the comparison with the original would fail.
    a.extension = ".abc";
    a.fileType = "!T";
    a.description = "de";
    a.verb = "edit";
    a.verbLabel = "&Edit";
    a.command = "\"%InstallDir%\\x.exe\" \"%1\"";
    a.language = "Deutsch";
    a.icon = "x.ico,1";
    d.Associations.Append(a);
    ShortcutRecord s;
    s.desktop = 1;
    s.startMenu = 1;
    s.startup = 1;
    s.permanent = 1;
    s.showMode = 1;
    s.target = "t";
    s.title = "ti";
    s.icon = "ic";
    s.arguments = "ar";
    s.workingDir = "wd";
    s.folder = "fo";
    d.ShortcutRecords.Append(s);
    d.RootShortcutTarget = "rt";
    d.RootShortcutName = "rn";
    d.UninstallValues.Append(UninstallData{"A\\B", 2, "%InstallDir%"});
    d.AutoCloseList.Append(AutoCloseEntry{"c", "t", "n", 1, 7});
    // An empty window class is an ordinary record and must not end the list; only the end text
    // does.
    d.AutoCloseList.Append(AutoCloseEntry{"", "*x", "m", 0, 1});
    d.LanguageNames.Append(String("English"));
    d.LanguageNames.Append(String("Deutsch"));
    // The literal is split because "a" is a hex digit: unsplit, the escape would run on into the
    // letters after E7.
    d.LanguageNames.Append(String("Fran\xE7" "ais"));
    // Two messages in three languages need exactly the six texts appended below. The writer
    // refuses a table of any other size.
    d.MessageCount = 2;
    for (const char* t : {"a", "b", "c", "two\r\nlines", "", "f"}) d.MessageTexts.Append(String(t));
    return d;
}

TEST(InstallDataFormatTest, FullyPopulatedDataRoundTrips) {
    InstallationData original = MakeFullData();
    String stream;
    InstallDataWriteResult written = WriteInstallationData(original, stream);
    ASSERT_EQ(written.code, 0) << InstallDataProblemText(written.code) << " at field " << written.field;

    InstallationData back;
    // Taken over the complete stream, in the same way as the reader checks it, so this read also
    // covers the accepting side of the checksum comparison.
    uint32_t checksum = DataChecksum(stream.Text(), stream.Length());
    InstallDataReadResult read = ReadInstallationData(stream.Text(), stream.Length(), back, &checksum);
    ASSERT_EQ(read.code, 0) << "stopped at field " << read.field;
    // A result code of 0 alone would not show this: data missing at the end reads as zeros.
    EXPECT_FALSE(read.ranPastEnd);
    ExpectSameData(original, back);
    EXPECT_EQ(back.LanguageIndex, 0);
    // Not set in MakeFullData and not stored in the stream, so the 1 comes from the reader.
    EXPECT_EQ(back.ShortcutRecords[0].expandTarget, 1);

    // Writing what was read gives the same bytes.
    String again;
    // Comparing bytes also catches differences in values that ExpectSameData does not look at.
    ASSERT_EQ(WriteInstallationData(back, again).code, 0);
    EXPECT_EQ(Std(again), Std(stream));
}

TEST(InstallDataFormatTest, HandMadeStreamReadsFieldByField) {
    InstallationData d;
    ASSERT_EQ(Read(MakeStream({}), d).code, 0);
    EXPECT_EQ(d.ProductFlags, 0x0001000000010024ull);
    EXPECT_TRUE(d.Has(ProductFlag::Uninstallable) && d.Has(ProductFlag::MasterProduct) &&
                d.Has(ProductFlag::CompressedArchive) && d.Has(ProductFlag::Install64Bit));
    EXPECT_EQ(d.InstallOptions, 0x421u);
    EXPECT_EQ(d.AutomaticModeSetting, 2);
    EXPECT_EQ(Std(d.TaskbarText), "Taskbar");
    EXPECT_EQ(Std(d.DisplayTitle), "Title");
    EXPECT_EQ(d.TitleSize, 1.5);
    EXPECT_EQ(d.ProgressPosition, 27u);
    EXPECT_EQ(d.StatusDelay, 1234);
    EXPECT_EQ(d.ShortcutMode, 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro argument.
    EXPECT_TRUE((d.UninstallerTime == FileTimestamp{2024, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Std(d.Publisher), "Pub");
    EXPECT_EQ(Std(d.ProductName), "Prod");
    EXPECT_EQ(Std(d.ProductDescription), "Desc");
    EXPECT_EQ(d.SharedBase, 1);
    EXPECT_EQ(Std(d.SharedPath), "Shared");
    EXPECT_EQ(Std(d.ProductStartMenu), "Menu");
    EXPECT_EQ(Std(d.ProductVersion), "1.2.3");
    EXPECT_EQ(Std(d.DefaultInstallDir), "%ProgramsDir%\\Prod");
    EXPECT_EQ(Std(d.ProductRegistry), "Reg");
    EXPECT_EQ(Std(d.RegistryEntries), "\\HKLM\\Software\\X\r\n");
    EXPECT_EQ(d.BitmapSize, 50);
    EXPECT_EQ(d.StretchMode, 3);
    ASSERT_EQ(d.LicenseDocuments.Count(), 2);
    EXPECT_EQ(Std(d.LicenseDocuments[0]), "L0");
    EXPECT_EQ(Std(d.LicenseDocuments[1]), std::string("License\0two", 11));  // blobs keep zero bytes
    ASSERT_EQ(d.ReadmeDocuments.Count(), 1);
    EXPECT_EQ(Std(d.ReadmeDocuments[0]), "R0");
    EXPECT_EQ(Std(d.UninstallSubdir), "unins");
    EXPECT_EQ(Std(d.UninstallerFileName), "u.exe");
    EXPECT_EQ(Std(d.UninstallKeyName), "Key");
    EXPECT_EQ(Std(d.InstallDirRegistryValue), "\\HKLM\\Software\\X\\Dir");
    EXPECT_EQ(Std(d.HeaderText), "Header");
    EXPECT_EQ(d.DialogBitmapBorder, 2);
    EXPECT_EQ(d.TitleColor, 0x112233u);
    EXPECT_EQ(d.TitleShadow, 3);
    EXPECT_EQ(d.TitlePosition, 5);
    EXPECT_EQ(Std(d.TitleFont), "Font A");
    EXPECT_EQ(d.TopColor, 0x445566u);
    EXPECT_EQ(d.BottomColor, 0x778899u);
    EXPECT_EQ(Std(d.BackgroundBitmap), std::string("BM\x01\x00", 4));
    EXPECT_EQ(d.BitmapTPI, 7);
    EXPECT_EQ(d.CopyrightPos, 6);
    EXPECT_EQ(d.CopyrightColor, 0xABCDEFu);
    EXPECT_EQ(d.CopyrightSize, 0.75);
    EXPECT_EQ(Std(d.CopyrightText), "(c) me");
    EXPECT_EQ(Std(d.CopyrightFont), "Font B");
    EXPECT_EQ(Std(d.MasterKeyName), "MK");
    EXPECT_EQ(Std(d.MasterProductName), "MP");
    EXPECT_EQ(Std(d.DesktopFolder), "DF");
    EXPECT_EQ(Std(d.DesktopIcon), "ICO");
    EXPECT_EQ(Std(d.PreInstallBatch), "b1");
    EXPECT_EQ(Std(d.PostInstallBatch), "b2");
    EXPECT_EQ(Std(d.InstallExitBatch), "b3");
    EXPECT_EQ(Std(d.UninstallBatch1), "b4");
    EXPECT_EQ(Std(d.UninstallBatch2), "b5");
    EXPECT_EQ(Std(d.UpgradeBatch), "b6");
    EXPECT_EQ(Std(d.ReinstallBatch), "b7");
    EXPECT_EQ(d.ExcludedSystems, 0x8000u);
    EXPECT_EQ(d.ArchiveInFile, 1);
    EXPECT_EQ(d.AdminRequirement, 2);
    EXPECT_EQ(Std(d.FinishFile1), "f1");
    EXPECT_EQ(Std(d.FinishProgram), "fp");
    EXPECT_EQ(Std(d.FinishFile2), "f2");
    EXPECT_EQ(Std(d.NewInstallURL), "new");
    EXPECT_EQ(Std(d.UpgradeURL), "up");
    EXPECT_EQ(Std(d.DowngradeURL), "down");
    EXPECT_EQ(Std(d.ReinstallURL), "re");
    EXPECT_EQ(Std(d.NotifyURL), "notify");
    EXPECT_EQ(Std(d.UpgradeConfirmVersion), "2.0");
    EXPECT_EQ(Std(d.Password), "pw");
    EXPECT_EQ(Std(d.MustUninstallVersion), "1.5");
    EXPECT_EQ(Std(d.FirewallExceptions), "fw");
    EXPECT_EQ(d.ExtraSpace, 4096);
    const int styles[] = {0, 1, 2, 1, 0, 2, 1, 0};
    // Pages count from 1 and the array here from 0, hence page - 1.
    for (int page = DialogPage::Greeting; page <= DialogPage::Summary; ++page)
        EXPECT_EQ(d.DialogStyles[page], styles[page - 1]) << "page " << page;
    EXPECT_EQ(Std(d.UninstallerIcons), "UI");
    ASSERT_EQ(d.ConditionalDeletes.Count(), 1);
    EXPECT_EQ(Std(d.ConditionalDeletes[0].pattern), "*.tmp");
    EXPECT_EQ(d.ConditionalDeletes[0].kind, 5);
    EXPECT_EQ(Std(d.ConditionalDeletes[0].value), "1000");
    EXPECT_EQ(d.ConditionalDeletes[0].flags, 4);
    ASSERT_EQ(d.Associations.Count(), 1);
    const FileAssociation& a = d.Associations[0];
    EXPECT_EQ(a.options, 1u);
    EXPECT_EQ(Std(a.extension), ".txt");  // the period is added while reading
    EXPECT_EQ(Std(a.fileType), "TypeName");
    EXPECT_EQ(Std(a.description), "Descr");
    EXPECT_EQ(Std(a.verb), "open");
    EXPECT_EQ(Std(a.verbLabel), "Open it");
    EXPECT_EQ(Std(a.command), "cmd %1");
    EXPECT_EQ(Std(a.language), "English");
    EXPECT_EQ(Std(a.icon), "icon.ico");
    ASSERT_EQ(d.ShortcutRecords.Count(), 1);
    const ShortcutRecord& s = d.ShortcutRecords[0];
    EXPECT_EQ(Std(s.target), "T");
    EXPECT_EQ(Std(s.title), "Ti");
    EXPECT_EQ(Std(s.icon), "I");
    EXPECT_EQ(Std(s.arguments), "A");
    EXPECT_EQ(Std(s.workingDir), "W");
    EXPECT_EQ(s.desktop, 1);
    EXPECT_EQ(s.startMenu, 0);
    EXPECT_EQ(s.startup, 1);
    EXPECT_EQ(Std(s.folder), "F");
    EXPECT_EQ(s.showMode, 2);
    EXPECT_EQ(s.permanent, 1);
    EXPECT_EQ(s.expandTarget, 1);
    EXPECT_EQ(Std(d.RootShortcutTarget), "RT");
    EXPECT_EQ(Std(d.RootShortcutName), "RN");
    ASSERT_EQ(d.UninstallValues.Count(), 1);
    EXPECT_EQ(Std(d.UninstallValues[0].name), "Name");
    EXPECT_EQ(d.UninstallValues[0].kind, 4);
    EXPECT_EQ(Std(d.UninstallValues[0].value), "42");
    ASSERT_EQ(d.AutoCloseList.Count(), 1);
    EXPECT_EQ(Std(d.AutoCloseList[0].windowClass), "Cls");
    EXPECT_EQ(Std(d.AutoCloseList[0].windowTitle), "*Title");
    EXPECT_EQ(Std(d.AutoCloseList[0].applicationName), "App");
    EXPECT_EQ(d.AutoCloseList[0].action, 2);
    EXPECT_EQ(d.AutoCloseList[0].phaseMask, 5);
    ASSERT_EQ(d.LanguageCount(), 2);
    EXPECT_EQ(Std(d.LanguageNames[0]), "Deutsch");
    // "English" is the second language in the stream.
    EXPECT_EQ(d.LanguageIndex, 1);
    EXPECT_EQ(d.MessageCount, 3);
    EXPECT_EQ(Std(*d.MessageText(0, 0)), "m0l0");
    EXPECT_EQ(Std(*d.MessageText(2, 1)), "m2l1");
    EXPECT_EQ(Std(*d.MessageText(1, 1)), "line1\r\nline2");  // line ends normalised while reading
    // The first message index past the end, with three messages, and below it the first language
    // index past the end, with two languages. Both give a null pointer, so callers must check
    // before they dereference.
    EXPECT_EQ(d.MessageText(3, 0), nullptr);
    EXPECT_EQ(d.MessageText(0, 2), nullptr);

    // The writer gives exactly the hand-made bytes for what the reader returned (with the stored forms of the
    // two values the reader changes).
    Knobs stored;
    stored.extension = ".txt";
    stored.multiLineText = "line1\r\nline2";
    String written;
    ASSERT_EQ(WriteInstallationData(d, written).code, 0);
    EXPECT_EQ(Std(written), MakeStream(stored));
}

TEST(InstallDataFormatTest, CrashReportSettingsFollowTheMarker) {
    // The length is given because of the inner zero byte: 18 + 1 + 11 + 1 = 31 bytes, with both
    // terminators counted.
    const std::string settings("http://r.test/post\0help@r.test\0", 31);
    InstallationData d;
    // The two texts are optional. The same stream without them also reads with code 0, and the
    // writer adds nothing after the marker when they were absent.
    ASSERT_EQ(Read(MakeStream({}) + settings, d).code, 0);
    EXPECT_EQ(Std(d.ReportEndpoint), "http://r.test/post");
    EXPECT_EQ(Std(d.SupportAddress), "help@r.test");
    Knobs stored;  // the stored forms of the two values the reader changes
    stored.extension = ".txt";
    stored.multiLineText = "line1\r\nline2";
    String written;
    ASSERT_EQ(WriteInstallationData(d, written).code, 0);
    EXPECT_EQ(Std(written), MakeStream(stored) + settings);
}

// Sets values whose conditions are not met and checks that they come back as defaults. If the
// writer stored one of them anyway, the reader would not expect it and everything after it would
// be misread.
TEST(InstallDataFormatTest, ConditionalPartsAreAbsentWhenTheirFlagsAreClear) {
    InstallationData d;
    d.ProductFlags = 0;  // neither MasterProduct nor Uninstallable
    d.BackgroundBitmap.Clear();
    d.CopyrightPos = 0;
    d.BitmapTPI = 5;         // not written without a bitmap
    d.MasterKeyName = "x";   // not written without MasterProduct
    d.UninstallerIcons = "y";  // not written without Uninstallable
    d.CopyrightText = "z";   // not written with CopyrightPos 0
    d.LanguageNames.Append(String("English"));
    d.MessageCount = 1;
    d.MessageTexts.Append(String("only"));
    String stream;
    ASSERT_EQ(WriteInstallationData(d, stream).code, 0);
    InstallationData back;
    ASSERT_EQ(ReadInstallationData(stream.Text(), stream.Length(), back).code, 0);
    // -1 stands for no value, which keeps it apart from a stored 0.
    EXPECT_EQ(back.BitmapTPI, -1);
    EXPECT_TRUE(back.MasterKeyName.IsEmpty());
    EXPECT_TRUE(back.UninstallerIcons.IsEmpty());
    EXPECT_TRUE(back.CopyrightText.IsEmpty());
    EXPECT_EQ(Std(back.CopyrightFont), "Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic");
    EXPECT_EQ(Std(*back.MessageText(0, 0)), "only");

    // Nothing but the reserved bytes are ignored: a stream with non-zero reserved bytes reads the same.
    Knobs k;
    // ExcludedSystems comes directly after the reserved bytes, so its correct value below also
    // proves that exactly twenty were skipped.
    k.reservedByte = 0xEE;
    InstallationData reserved;
    EXPECT_EQ(Read(MakeStream(k), reserved).code, 0);
    EXPECT_EQ(reserved.ExcludedSystems, 0x8000u);
}

struct RangeCase {
    const char* name;
    // Changes a fresh default Knobs, so a case states only how it differs from the valid stream.
    std::function<void(Knobs&)> change;
    int code;   // 0: accepted
    // 61 is the end marker, the last numbered field, so accepted streams report it too. A rejected
    // one reports the field whose check failed.
    int field;  // where the reader stops
};

TEST(InstallDataFormatTest, RangeChecksGiveTheirCodes) {
    // Where a limit has two cases, they are its last accepted and first refused value. The
    // deletions allow 1001 records, while the associations and the applications to close stop at
    // 1000. The wrong marker differs from the right one by its lowest bit only.
    const RangeCase cases[] = {
        {"StatusDelay 9999", [](Knobs& k) { k.statusDelay = 9999; }, 0, 61},
        {"StatusDelay 10000", [](Knobs& k) { k.statusDelay = 10000; }, 19, 8},
        {"BitmapSize 100", [](Knobs& k) { k.bitmapSize = 100; }, 0, 61},
        {"BitmapSize 101", [](Knobs& k) { k.bitmapSize = 101; }, 39, 21},
        {"BitmapSize -1", [](Knobs& k) { k.bitmapSize = -1; }, 39, 21},
        {"20 licences", [](Knobs& k) { k.licenses = 20; }, 0, 61},
        {"21 licences", [](Knobs& k) { k.licenses = 21; }, 24, 23},
        {"-1 licences", [](Knobs& k) { k.licenses = -1; }, 24, 23},
        {"21 readmes", [](Knobs& k) { k.readmes = 21; }, 26, 24},
        {"-1 readmes", [](Knobs& k) { k.readmes = -1; }, 26, 24},
        {"1001 conditional deletions", [](Knobs& k) { k.conditionalDeletes = 1001; }, 0, 61},
        {"1002 conditional deletions", [](Knobs& k) { k.conditionalDeletes = 1002; }, 38, 51},
        {"1000 associations", [](Knobs& k) { k.associations = 1000; }, 0, 61},
        {"1001 associations", [](Knobs& k) { k.associations = 1001; }, 36, 52},
        {"-1 associations", [](Knobs& k) { k.associations = -1; }, 36, 52},
        {"1001 shortcuts", [](Knobs& k) { k.shortcuts = 1001; }, 48, 53},
        {"-1 shortcuts", [](Knobs& k) { k.shortcuts = -1; }, 48, 53},
        {"1001 uninstall values", [](Knobs& k) { k.uninstallValues = 1001; }, 37, 55},
        {"-1 uninstall values", [](Knobs& k) { k.uninstallValues = -1; }, 37, 55},
        {"1000 applications to close", [](Knobs& k) { k.autoClose = 1000; }, 0, 61},
        {"1001 applications to close", [](Knobs& k) { k.autoClose = 1001; }, 41, 56},
        {"0 languages", [](Knobs& k) { k.languages = 0; }, 30, 57},
        {"200 languages", [](Knobs& k) { k.languages = 200; }, 0, 61},
        {"201 languages", [](Knobs& k) { k.languages = 201; }, 30, 57},
        {"0 messages", [](Knobs& k) { k.messages = 0; }, 31, 58},
        {"10001 messages", [](Knobs& k) { k.messages = 10001; }, 31, 58},
        {"-1 messages", [](Knobs& k) { k.messages = -1; }, 31, 58},
        {"wrong end marker", [](Knobs& k) { k.marker = 0xD3E82B96; }, 32, 61},
    };
    for (const RangeCase& c : cases) {
        Knobs k;
        c.change(k);
        // Fresh for every case, so nothing read by an earlier case can influence this one.
        InstallationData d;
        InstallDataReadResult r = Read(MakeStream(k), d);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.field, c.field) << c.name;
    }
}

TEST(InstallDataFormatTest, ShortAndDamagedStreamsEndWithTheirCodes) {
    const std::string full = MakeStream({});
    // Shared by the reads below, so their expectations hold only if the reader replaces what the
    // previous call left. The licence length of 5 further down would otherwise still be the 2 of
    // "L0".
    InstallationData d;

    // Ends before the conditional deletions: the rest reads as zeros and the list never meets its marker.
    size_t beforeDeletes = full.find("*.tmp");
    // The blob before the deletions takes 6 bytes, a length of 4 and "UI". Cutting 5 leaves only
    // the first length byte, so the stream ends inside field 50.
    InstallDataReadResult r = Read(full.substr(0, beforeDeletes - 5), d);
    EXPECT_EQ(r.code, 38);
    EXPECT_TRUE(r.ranPastEnd);
    // Each record read from the zeros is empty and does not match the end text. The reader stores
    // 1001 of them and gives up on the next, so the limit is what ends the loop.
    EXPECT_EQ(d.ConditionalDeletes.Count(), 1001);

    // Ends inside the message table, or one byte short of the marker.
    EXPECT_EQ(Read(full.substr(0, full.size() - 8), d).code, 32);
    EXPECT_EQ(Read(full.substr(0, full.size() - 1), d).code, 32);
    // An empty stream reads as zeros throughout. Zero passes the range checks up to the deletions,
    // and that list is the first thing that cannot end, hence 38.
    EXPECT_EQ(Read(std::string(), d).code, 38);

    // A blob claiming 2 GiB takes what is left and allocates nothing more.
    Bytes huge;
    // Stepping back 4 bytes removes the length of the first licence, so that the huge length below
    // takes its place.
    huge.s = full.substr(0, full.find("L0") - 4);
    huge.I32(0x7FFFFFFF).Str("tail");
    r = Read(huge.s, d);
    EXPECT_EQ(r.code, 38);
    // The four letters of "tail" and its zero byte: for a blob, the terminator is plain data. The
    // fields after it then read as zeros up to the deletions.
    EXPECT_EQ(d.LicenseDocuments[0].Length(), 5);

    // 200 languages of 10000 messages each cannot fit in what is left: the table is never allocated.
    std::string table = full.substr(0, full.find("Deutsch") - 5);
    // The table claims 200 * 10000 = 2,000,000 texts of at least one byte each, while only the 8
    // bytes of "English" and its terminator follow.
    Bytes big;
    big.s = table;
    big.U8(200).I32(10000).Str("English");
    r = Read(big.s, d);
    EXPECT_EQ(r.code, 32);
    EXPECT_EQ(d.MessageTexts.Count(), 0);

    // The checksum is compared after field 7, before the range check of field 8.
    Knobs k;
    // The stream now has two faults, a bad StatusDelay and, with the altered value below, a bad
    // checksum. The code returned shows which one is checked first.
    k.statusDelay = 10000;
    std::string bad = MakeStream(k);
    // Adding 1 always gives a different value. Unsigned arithmetic wraps, so subtracting 1 later
    // restores the right one even from 0.
    uint32_t wrong = DataChecksum(bad.data(), static_cast<int>(bad.size())) + 1;
    r = Read(bad, d, &wrong);
    EXPECT_EQ(r.code, 25);
    EXPECT_EQ(r.field, 8);
    uint32_t right = wrong - 1;
    // With the right checksum the reader gets past the comparison and fails on the range of
    // StatusDelay instead.
    EXPECT_EQ(Read(bad, d, &right).code, 19);

    // The hook sees every field before it is read, field 8 before the checksum comparison.
    std::vector<int> seen;
    InstallDataReadHook hook;
    // The lambda captures nothing and reaches the vector through the context pointer, which must
    // be set before the call.
    hook.beforeField = [](int field, void* context) { static_cast<std::vector<int>*>(context)->push_back(field); };
    hook.context = &seen;
    r = ReadInstallationData(bad.data(), static_cast<int>(bad.size()), d, &wrong, hook);
    EXPECT_EQ(r.code, 25);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The index is not stored. The reader derives it from the names and falls back to 0 when none
// matches.
TEST(InstallDataFormatTest, LanguageIndexIsTheLastLanguageNamedEnglish) {
    struct Case {
        std::vector<const char*> names;
        int index;
    } cases[] = {
        {{"Deutsch", "Fran\xE7" "ais"}, 0},
        {{"English", "Deutsch", "English"}, 2},
        {{"english", "Deutsch"}, 0},  // the letter case counts
        {{"Deutsch", "English"}, 1},
    };
    for (const Case& c : cases) {
        InstallationData d;
        for (const char* n : c.names) d.LanguageNames.Append(String(n));
        d.MessageCount = 1;
        // One message needs one text for each language; with another count the writer would refuse
        // with 31.
        d.MessageTexts.SetCount(d.LanguageNames.Count());
        String stream;
        ASSERT_EQ(WriteInstallationData(d, stream).code, 0);
        InstallationData back;
        ASSERT_EQ(ReadInstallationData(stream.Text(), stream.Length(), back).code, 0);
        EXPECT_EQ(back.LanguageIndex, c.index) << c.names[0];
    }
}

// The writer applies the reader's limits and codes, and adds two of its own for content that fits
// the limits but would be misread.
TEST(InstallDataFormatTest, WriterRefusesWhatWouldNotReadBack) {
    // The deletion and window class cases would end their lists early when read back. The text
    // "a\0b" would end after "a", and "b" would be taken as the start of the next field. 256
    // languages do not fit the one-byte count, and 5 texts do not match 2 messages in 3 languages.
    struct Case {
        const char* name;
        std::function<void(InstallationData&)> change;
        int code;
    } cases[] = {
        {"StatusDelay 10000", [](InstallationData& d) { d.StatusDelay = 10000; }, 19},
        {"BitmapSize 101", [](InstallationData& d) { d.BitmapSize = 101; }, 39},
        {"21 licences", [](InstallationData& d) { d.LicenseDocuments.SetCount(21); }, 24},
        {"21 readmes", [](InstallationData& d) { d.ReadmeDocuments.SetCount(21); }, 26},
        {"1002 conditional deletions", [](InstallationData& d) { d.ConditionalDeletes.SetCount(1002); }, 38},
        {"1001 associations", [](InstallationData& d) { d.Associations.SetCount(1001); }, 36},
        {"1001 shortcuts", [](InstallationData& d) { d.ShortcutRecords.SetCount(1001); }, 48},
        {"1001 uninstall values", [](InstallationData& d) { d.UninstallValues.SetCount(1001); }, 37},
        {"1001 applications", [](InstallationData& d) { d.AutoCloseList.SetCount(1001); }, 41},
        {"no language", [](InstallationData& d) { d.LanguageNames.Clear(); }, 30},
        {"256 languages", [](InstallationData& d) { d.LanguageNames.SetCount(256); }, 30},
        {"no messages", [](InstallationData& d) { d.MessageCount = 0; }, 31},
        {"a table of the wrong size", [](InstallationData& d) { d.MessageTexts.SetCount(5); }, 31},
        {"a zero byte in a text", [](InstallationData& d) { d.Publisher = String("a\0b", 3); }, kWriteTextWithZeroByte},
        {"a deletion named like the marker",
         [](InstallationData& d) { d.ConditionalDeletes[0].pattern = "~~THE END~~"; }, kWriteRecordLooksLikeEndMarker},
        {"a window class named like the marker",
         [](InstallationData& d) { d.AutoCloseList[0].windowClass = "~~THE~END~~"; }, kWriteRecordLooksLikeEndMarker},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case, since the change damages it.
        InstallationData d = MakeFullData();
        c.change(d);
        // The writer must leave its output alone when it refuses, so a caller never sees half a
        // stream. A known content beforehand makes such a change visible.
        String stream = "untouched";
        InstallDataWriteResult r = WriteInstallationData(d, stream);
        EXPECT_EQ(r.code, c.code) << c.name;
        // The field number is not fixed per case, but a refusal has to name some field.
        EXPECT_GT(r.field, 0) << c.name;
        EXPECT_EQ(Std(stream), "untouched") << c.name;
    }
}

}  // namespace
