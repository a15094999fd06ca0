// The Uninstall key as a list of steps: the exact list for one product, the delete-if-empty and written-only-when
// rules as a table, the extra values' subkeys and types, and the icon file split into its resources; the key
// written and read back without a registry (the steps carried out on a table, the wizard's and the uninstaller's
// readers taking it back), and the colour text of the copyright line as a table.
#include "core/path_rules.h"
#include "engine/icon_resources.h"
#include "engine/uninstall_values.h"
#include "operations/uninstall_key.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One line per step: "name=S:text", "name=E:text", "name=N:number" or "-name"; a subkey comes first, then "|".
std::vector<std::string> Render(const Array<UninstallKeyValue>& values) {
    std::vector<std::string> lines;
    for (const UninstallKeyValue& v : values) {
        // The minus comes before the subkey, so a removal in a subkey reads "-Sub|Gone". The lines
        // keep the order of the steps, which lets a comparison check that order too. The path and
        // extra marks are not rendered and need checks of their own.
        std::string line = v.remove ? "-" : "";
        if (!v.subkey.IsEmpty()) line += Std(v.subkey) + "|";
        line += Std(v.name);
        if (!v.remove) {
            // Numbers are printed without a sign: a value given as "-1" appears as 4294967295.
            switch (v.type) {
                case UninstallValueType::Text: line += "=S:" + Std(v.text); break;
                case UninstallValueType::ExpandText: line += "=E:" + Std(v.text); break;
                case UninstallValueType::Number: line += "=N:" + std::to_string(v.number); break;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// Only %InstallDir% is known here. Other variables stay as written, which shows that an unknown
// one such as %SystemRoot% reaches the key unchanged.
void ExpandForTest(String& text) { text.Replace("%InstallDir%", "C:\\Apps\\Hello", FindIgnoreCase); }

// A complete product that the tests change one detail at a time. The inputs hold a pointer to the
// data member of the same object, so a copied Product would still point at the original's data;
// build it in place and pass it by reference.
struct Product {
    InstallationData data;
    UninstallKeyInputs in;
    Product() {
        data.ProductName = "Hello";
        data.ProductVersion = "2.10";
        data.Publisher = "Brackwater Examples";
        data.ProductRegistry = "Brackwater Examples\\Hello";
        data.ProductStartMenu = "Brackwater Examples\\Hello";
        data.SharedPath = "C:\\Program Files\\Common Files\\Brackwater Examples";
        // One of these flags lies above bit 31. The key shows the sum as 4294967332, which is 2^32
        // + 32 + 4, so the value has to stay 64 bits wide on its way to the text.
        data.ProductFlags = FlagMask(ProductFlag::Uninstallable) | FlagMask(ProductFlag::CompressedArchive) |
                            FlagMask(ProductFlag::VerifyChecksums);
        data.UninstallBatch1 = "echo one";
        data.UninstallSubdir = "Uninstall";
        data.ShortcutMode = 1;
        data.DisplayTitle = "Hello Setup";
        data.TitleSize = 1.5;
        data.TopColor = 0x793E1F;
        data.BottomColor = 0x331A0A;
        data.TitlePosition = 1;
        data.TaskbarText = "Hello";
        data.CopyrightText = "Brackwater Examples";
        data.CopyrightPos = 6;
        // Each record holds a name, a type and a text. Between them they cover a plain text, a
        // value in a subkey with a variable to expand, a negative number, and an empty text that
        // turns into a removal.
        data.UninstallValues = {
            {"HelpLink", 0, "https://example.org/help"},
            {"Support\\Contact\\Mail", 2, "%InstallDir%\\mail.txt"},
            {"SupportsLevel", 4, "-1"},
            {"Comments", 0, ""},
        };
        in.data = &data;
        in.keyName = "Hello";
        in.uninstallerPath = "C:\\Apps\\Hello\\Uninstall\\Uninstall.exe";
        in.installerPath = "C:\\Downloads\\hello-setup.exe";
        in.installDir = "C:\\Apps\\Hello";
        in.sharedFiles = "C:\\Program Files\\Common Files\\Brackwater Examples\\shared.dll\r\n";
        // The extra 100 bytes are there to be dropped: the size is written in whole kilobytes, 5 *
        // 1024 = 5120.
        in.requiredSpace = 5 * 1024 * 1024 + 100;
        // A fixed moment keeps the expected date independent of the day the tests run. Only the
        // date reaches the key.
        in.now = DateTime::Of(2026, 12, 14, 17, 7, 9);
        in.expand = ExpandForTest;
    }
};

TEST(UninstallValuesTest, WholeKeyInOrder) {
    Product p;
    // Most settings the product leaves empty appear as a removal, so that an earlier
    // installation's value under the same key does not survive. Lines for settings that Product
    // does not fill, such as TitleColor and TitleFont, show the defaults of InstallationData.
    // TopColor is the plain decimal form of 0x793E1F, 7945759.
    const std::vector<std::string> expected = {
        "UninstallString=S:\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\" /u:\"Hello\"",
        "QuietUninstallString=S:\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\" /a /u:\"Hello\"",
        "DisplayName=S:Hello",
        "InstallSource=S:C:\\Downloads\\hello-setup.exe",
        "DisplayVersion=S:2.10",
        "Publisher=S:Brackwater Examples",
        "VersionMajor=N:2",
        "VersionMinor=N:10",
        "ProductRegistry=S:Brackwater Examples\\Hello",
        "ProductStartMenu=S:Brackwater Examples\\Hello",
        "SharedPath=S:C:\\Program Files\\Common Files\\Brackwater Examples",
        "-ProductFonts",
        "ProductFlags=S:4294967332",
        "UninstallBatch1=S:echo one",
        "-UninstallBatch2",
        "SharedFiles=S:C:\\Program Files\\Common Files\\Brackwater Examples\\shared.dll\r\n",
        "UninstallSubdir=S:Uninstall",
        "ShortcutMode=N:1",
        "-NotifyURL",
        "EstimatedSize=N:5120",
        "DisplayIcon=S:\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\"",
        "NoModify=N:1",
        "NoRepair=N:1",
        "DisplayTitle=S:Hello Setup",
        "TitleColor=N:16776951",
        "TitleSize=S:1.5",
        "TopColor=N:7945759",
        "BottomColor=N:3349002",
        "MonoColor=N:0",
        "TitleShadow=N:1",
        "TitlePosition=N:1",
        "TitleFont=S:Cambria Bold Italic, Times New Roman Bold Italic",
        "TaskbarText=S:Hello",
        "CopyrightText=S:Brackwater Examples",
        "CopyrightFont=S:Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic",
        "CopyrightSize=S:1",
        "CopyrightColor=S:ECFCFE",
        "CopyrightPos=N:6",
        "-BitmapSize",
        "-BitmapTPI",
        "-StretchMode",
        "HelpLink=S:https://example.org/help",
        "Support\\Contact|Mail=E:C:\\Apps\\Hello\\mail.txt",
        "SupportsLevel=N:4294967295",
        "-Comments",
        "InstallLocation=S:C:\\Apps\\Hello",
        "InstallDate=S:20261214",
    };
    // Comparing the whole list catches an extra or a moved step as well as a missing one.
    // InstallDirCreated has no line at all: when this run did not create the folder, the value is
    // neither written nor removed.
    EXPECT_EQ(Render(UninstallKeyValues(p.in)), expected);
}

// Each case changes the product and names lines that must be in the list and lines that must not.
TEST(UninstallValuesTest, RulesTable) {
    // Lines are compared whole and their order is not checked here. The absent lines guard against
    // a value being both written and removed in one list.
    struct Case {
        const char* what;
        std::function<void(Product&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The minor version is read up to the first character that is no digit, so "0.9beta.1" gives
    // 9. Sizes are divided by 1024: 1023 bytes give 0 and the value is removed, while 0xFFFFFFFF *
    // 1024 + 1023 still gives 4294967295, the largest 32-bit number. One kilobyte more does not
    // fit, and the value is removed rather than cut to 0.
    const Case cases[] = {
        {"version without a period", [](Product& p) { p.data.ProductVersion = "3"; },
         {"DisplayVersion=S:3", "-VersionMajor", "-VersionMinor"}, {"VersionMajor=N:3"}},
        {"empty version", [](Product& p) { p.data.ProductVersion = ""; },
         {"-DisplayVersion", "-VersionMajor", "-VersionMinor"}, {}},
        {"version with text after the numbers", [](Product& p) { p.data.ProductVersion = "0.9beta.1"; },
         {"VersionMajor=N:0", "VersionMinor=N:9"}, {}},
        {"version 2. has minor 0", [](Product& p) { p.data.ProductVersion = "2."; },
         {"VersionMajor=N:2", "VersionMinor=N:0"}, {}},
        {"below one kilobyte", [](Product& p) { p.in.requiredSpace = 1023; }, {"-EstimatedSize"}, {}},
        {"exactly one kilobyte", [](Product& p) { p.in.requiredSpace = 1024; }, {"EstimatedSize=N:1"}, {}},
        {"largest size", [](Product& p) { p.in.requiredSpace = uint64_t{0xFFFFFFFF} * 1024 + 1023; },
         {"EstimatedSize=N:4294967295"}, {}},
        {"size beyond 32 bits", [](Product& p) { p.in.requiredSpace = uint64_t{0x100000000} * 1024; },
         {"-EstimatedSize"}, {}},
        {"shortcuts for the current user", [](Product& p) { p.data.ShortcutMode = 0; }, {"-ShortcutMode"}, {}},
        {"install folder made by this run", [](Product& p) { p.in.installDirCreated = true; },
         {"InstallDirCreated=N:1"}, {"-InstallDirCreated"}},
        {"notification address and fonts",
         [](Product& p) {
             // Both values are removals in the unchanged product. Once filled they must be
             // written, and the removals must be gone.
             p.data.NotifyURL = "https://example.org/bye";
             p.in.productFonts = "hello.ttf";
         },
         {"NotifyURL=S:https://example.org/bye", "ProductFonts=S:hello.ttf"}, {"-NotifyURL", "-ProductFonts"}},
        {"single colour", [](Product& p) { p.in.monoColor = true; }, {"-BottomColor", "MonoColor=N:1"}, {}},
        {"bitmap without transparency",
         [](Product& p) {
             // The bitmap's settings need both the flag and a bitmap that is present; the two
             // cases further down set only one of them and get three removals. BitmapTPI is left
             // at its default here, which means no transparent colour and is removed.
             p.data.ProductFlags |= FlagMask(ProductFlag::UseBitmap);
             p.in.bitmapPresent = true;
             p.data.BitmapSize = 40;
             p.data.StretchMode = 3;
         },
         {"BitmapSize=N:40", "-BitmapTPI", "StretchMode=N:3"}, {}},
        {"bitmap with a transparent index 0",
         [](Product& p) {
             p.data.ProductFlags |= FlagMask(ProductFlag::UseBitmap);
             p.in.bitmapPresent = true;
             // Index 0 is a valid transparent colour, so it must be written and not taken for "not
             // set". StretchMode is untouched and shows its default, 2.
             p.data.BitmapTPI = 0;
         },
         {"BitmapSize=N:0", "BitmapTPI=N:0", "StretchMode=N:2"}, {}},
        {"UseBitmap without a bitmap",
         [](Product& p) {
             p.data.ProductFlags |= FlagMask(ProductFlag::UseBitmap);
             // The index is set so that a value written without a bitmap would show up.
             p.data.BitmapTPI = 5;
         },
         {"-BitmapSize", "-BitmapTPI", "-StretchMode"}, {}},
        {"a bitmap without UseBitmap", [](Product& p) { p.in.bitmapPresent = true; },
         {"-BitmapSize", "-BitmapTPI", "-StretchMode"}, {}},
        {"the main program gives the icon",
         [](Product& p) { p.data.FinishProgram = "\"%InstallDir%\\Hello App.exe\" /welcome"; },
         {"DisplayIcon=S:\"C:\\Apps\\Hello\\Hello App.exe\""}, {}},
        {"unquoted main program", [](Product& p) { p.data.FinishProgram = "%InstallDir%\\hello.exe"; },
         {"DisplayIcon=S:\"C:\\Apps\\Hello\\hello.exe\""}, {}},
        {"main program in a folder with blanks, written whole",
         [](Product& p) {
             // The expanded path has a blank of its own, before the one that starts the argument.
             // Cutting at the first blank would leave "C:\Program"; the icon needs the whole path
             // up to hello.exe, in quotes and without "/welcome".
             p.data.FinishProgram = "%ProgramFiles%\\Hello\\hello.exe /welcome";
             // The usual test function does not know %ProgramFiles%, so this case brings its own.
             p.in.expand = [](String& text) { text.Replace("%ProgramFiles%", "C:\\Program Files", FindIgnoreCase); };
         },
         {"DisplayIcon=S:\"C:\\Program Files\\Hello\\hello.exe\""}, {}},
        {"uninstaller in a folder with blanks",
         [](Product& p) { p.in.uninstallerPath = "C:\\Program Files\\Hello\\Uninstall.exe"; },
         {"DisplayIcon=S:\"C:\\Program Files\\Hello\\Uninstall.exe\""}, {}},
        {"install date of a single-digit month and day", [](Product& p) { p.in.now = DateTime::Of(2027, 1, 5, 9, 1, 2); },
         {"InstallDate=S:20270105"}, {}},
        {"flags as they stand now, high half included",
         [](Product& p) { p.data.ProductFlags = FlagMask(ProductFlag::Uninstallable) | FlagMask(63); },
         {"ProductFlags=S:9223372036854775812"}, {}},
        {"colour bytes in stored order", [](Product& p) { p.data.CopyrightColor = 0x0A0B0C; },
         {"CopyrightColor=S:0C0B0A"}, {}},
        {"key name with blanks", [](Product& p) { p.in.keyName = "Hello World 2"; },
         {"UninstallString=S:\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\" /u:\"Hello World 2\""}, {}},
    };
    for (const Case& c : cases) {
        // A fresh product for each case keeps one case's change out of the next.
        Product p;
        c.change(p);
        const std::vector<std::string> lines = Render(UninstallKeyValues(p.in));
        for (const std::string& line : c.present)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.what << ": missing " << line;
        for (const std::string& line : c.absent)
            EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end()) << c.what << ": unexpected " << line;
    }
}

TEST(UninstallValuesTest, ExtraValues) {
    // The last backslash in the name separates the subkey from the value: "A\B\C" is value C in
    // subkey A\B. A name ending in a backslash leaves an empty value name, which in the registry
    // is the key's default value.
    struct Case {
        UninstallData record;
        const char* line;
    };
    // Types 0 and 1 give a text, 2 an expandable text and 4 a number. An empty text means removal
    // whatever the type, whereas "none" as a number is written as 0. In " 42 items" the leading
    // blank is skipped and reading stops after the digits.
    const Case cases[] = {
        {{"A\\B\\C", 0, "x"}, "A\\B|C=S:x"},
        {{"Plain", 1, "%InstallDir%"}, "Plain=S:C:\\Apps\\Hello"},
        {{"Expand", 2, "%SystemRoot%\\x"}, "Expand=E:%SystemRoot%\\x"},
        {{"Count", 4, " 42 items"}, "Count=N:42"},
        {{"Zero", 4, "none"}, "Zero=N:0"},  // a text without a number counts as 0, and is written
        {{"Gone", 4, ""}, "-Gone"},
        {{"Sub\\Gone", 2, ""}, "-Sub|Gone"},
        {{"Sub\\", 0, "default"}, "Sub|=S:default"},
    };
    for (const Case& c : cases) {
        Array<UninstallKeyValue> one;
        // The function gives a single step; it goes into a list of one so that Render can be used
        // for it.
        one.Append(ExtraUninstallValue(c.record, ExpandForTest));
        // Render does not show this mark, so it is checked separately.
        EXPECT_TRUE(one[0].extra);
        EXPECT_EQ(Render(one), std::vector<std::string>{c.line}) << Std(c.record.name);
    }
}

TEST(UninstallValuesTest, NoDataNoValues) {
    // The inputs are left without installation data. The answer must be an empty list, not a list
    // of removals.
    UninstallKeyInputs in;
    EXPECT_EQ(UninstallKeyValues(in).Count(), 0);
}

// A two-image icon file: header, two 16-byte entries, then the images.
String TwoImageIcon() {
    // The images start after the 6-byte header and two 16-byte entries, at offset 38. The first is
    // 5 bytes long, so the second starts at 43 and the file ends at 46. The header's 1 is the type
    // for icons and its 2 the number of images, both low byte first.
    unsigned char file[6 + 32 + 5 + 3] = {0, 0, 1, 0, 2, 0};
    // Bytes 8 to 11 of an entry hold the image's size and bytes 12 to 15 its offset, here 5 and
    // 38.
    const unsigned char entry1[16] = {16, 16, 0, 0, 1, 0, 32, 0, 5, 0, 0, 0, 38, 0, 0, 0};
    const unsigned char entry2[16] = {32, 32, 0, 0, 1, 0, 8, 0, 3, 0, 0, 0, 43, 0, 0, 0};
    std::memcpy(file + 6, entry1, 16);
    std::memcpy(file + 22, entry2, 16);
    std::memcpy(file + 38, "AAAAA", 5);
    std::memcpy(file + 43, "BBB", 3);
    // The length is passed explicitly because the data is full of zero bytes, and the first would
    // end a C string.
    return String(reinterpret_cast<const char*>(file), sizeof file);
}

TEST(IconResourcesTest, SplitsImagesAndBuildsTheGroup) {
    IconResourceSet set;
    String error;
    ASSERT_TRUE(SplitIconFile(TwoImageIcon(), set, error)) << Std(error);
    ASSERT_EQ(set.images.Count(), 2);
    // Identifiers count from 1 in file order; the group directory refers to the images by them.
    EXPECT_EQ(set.images[0].id, 1);
    EXPECT_EQ(Std(set.images[0].data), "AAAAA");
    EXPECT_EQ(set.images[1].id, 2);
    EXPECT_EQ(Std(set.images[1].data), "BBB");
    // In a resource group an entry has 14 bytes rather than 16. The first twelve are those of the
    // file; the 4-byte offset gives way to a 2-byte identifier, so 38 becomes 1 and 43 becomes 2.
    const unsigned char group[6 + 28] = {0,  0,  1, 0, 2, 0,                                      //
                                         16, 16, 0, 0, 1, 0, 32, 0, 5, 0, 0, 0, 1, 0,  //
                                         32, 32, 0, 0, 1, 0, 8,  0, 3, 0, 0, 0, 2, 0};
    EXPECT_EQ(Std(set.groupDirectory), std::string(reinterpret_cast<const char*>(group), sizeof group));
}

TEST(IconResourcesTest, RefusesWhatIsNotAnIconFile) {
    // Each variant below spoils one thing in a valid file, so a refusal can be put down to that
    // one rule.
    const String good = TwoImageIcon();
    String cursorType = good;
    cursorType.Data()[2] = 2;  // a cursor file
    String noImages = good.Left(6);
    // With a count of 0 the six bytes would be a complete file with no entries, so the count
    // itself must be refused.
    noImages.Data()[4] = 0;
    String outside = good;
    // Byte 34 is the low byte of the second entry's offset. Raised from 43 to 44, it makes the
    // 3-byte image end at 47 in a file of 46 bytes.
    outside.Data()[6 + 16 + 12] = 44;  // the second image would end one byte past the file
    String emptyImage = good;
    // Byte 14 is the low byte of the first entry's size, which goes from 5 to 0.
    emptyImage.Data()[6 + 8] = 0;
    // The cut at 37 bytes leaves the second entry one byte short; the cut at 5 does the same to
    // the header.
    const String cases[] = {String(), good.Left(5), cursorType, noImages, good.Left(6 + 31), outside, emptyImage};
    for (const String& file : cases) {
        IconResourceSet set;
        String error;
        EXPECT_FALSE(SplitIconFile(file, set, error)) << file.Length();
        EXPECT_FALSE(error.IsEmpty());
        // A refusal must leave nothing half done: in the file whose second image runs past the end
        // the first image is fine, and still no image may be handed back.
        EXPECT_EQ(set.images.Count(), 0);
    }
}

// The product key as a table, with the registry's readings across the types (a number read as text gives its
// decimal text, a text read as a number or a float its first one, a number read as a flag is non-zero).
class TableKey final : public UninstallKeyReader {
public:
    // Carries out the steps on the product key itself; a subkey's steps belong to other keys.
    void Apply(const Array<UninstallKeyValue>& steps) {
        // Steps are carried out in list order, so a later step for the same name wins. Removing a
        // name that is not in the table does nothing, as with the removals of a first
        // installation.
        for (const UninstallKeyValue& v : steps) {
            // Without this a value in a subkey would overwrite the product's own value of the same
            // name.
            if (!v.subkey.IsEmpty()) continue;
            if (v.remove) values_.erase(Std(v.name));
            else values_[Std(v.name)] = v;
        }
    }
    // Tells a missing value from one stored empty, which Text cannot: it returns an empty text for
    // both.
    bool Has(const char* name) const { return values_.count(name) != 0; }

    String Text(const char* name) const override {
        const UninstallKeyValue* v = Find(name);
        if (v == nullptr) return String();
        // The number passes through a signed type, so 4294967295 reads as "-1".
        if (v->type == UninstallValueType::Number) return String().AppendDecimal(static_cast<int32_t>(v->number));
        return v->text;
    }
    String Path(const char* name) const override {
        const UninstallKeyValue* v = Find(name);
        if (v == nullptr) return String();
        // Reading a value through Path that was not written as a path fails the test here. A
        // missing value returns before this check.
        EXPECT_TRUE(v->path) << name;  // written as a path, so that the "|" form goes in as UTF-16
        return v->text;
    }
    int32_t Number(const char* name, int32_t fallback) const override {
        const UninstallKeyValue* v = Find(name);
        if (v == nullptr) return fallback;
        // The fallback is for a missing value only; a text that is present is read for its number
        // instead.
        return v->type == UninstallValueType::Number ? static_cast<int32_t>(v->number) : v->text.FirstNumber();
    }
    double Float(const char* name, double fallback) const override {
        const UninstallKeyValue* v = Find(name);
        if (v == nullptr) return fallback;
        // Sizes such as 1.5 are stored as texts, so the text branch is the usual one here.
        return v->type == UninstallValueType::Number ? static_cast<int32_t>(v->number) : v->text.FirstFloat();
    }
    bool Flag(const char* name, bool fallback) const override {
        const UninstallKeyValue* v = Find(name);
        if (v == nullptr) return fallback;
        // A flag stored as a text is reported and not converted.
        EXPECT_EQ(v->type, UninstallValueType::Number) << name;  // the key holds its flags as numbers
        return v->number != 0;
    }

private:
    const UninstallKeyValue* Find(const char* name) const {
        // Names must match exactly here, case included, although the registry itself ignores case.
        // Writer and reader therefore have to spell a value's name alike.
        auto it = values_.find(name);
        // The pointer leads into the map and holds until Apply removes that name, so it is used at
        // once and not kept.
        return it == values_.end() ? nullptr : &it->second;
    }
    std::map<std::string, UninstallKeyValue> values_;
};

// The product of the tests above with every value the readers take back set, and the key it writes.
struct Written : Product {
    TableKey key;
    Written() {
        // The flags are added to those from Product, whose constructor has already run, so the one
        // above bit 31 is still there for the round trip.
        data.ProductFlags |= FlagMask(ProductFlag::UseBitmap) | FlagMask(ProductFlag::SharedDirRights);
        data.UninstallBatch2 = "echo two";
        data.NotifyURL = "http://example.invalid/removed";
        // The settings from here on differ from the defaults where those are known: the shadow is
        // 0 and not 1, the stretch mode 1 and not 2. A reader that fell back to a default would be
        // noticed.
        data.TitleColor = 0x00FFEE;
        data.TitleShadow = 0;
        data.TitleFont = "Georgia";
        data.CopyrightFont = "Tahoma";
        data.CopyrightSize = 0.75;
        data.CopyrightColor = 0x123456;
        data.BitmapSize = 40;
        data.BitmapTPI = 3;
        data.StretchMode = 1;
        in.productFonts = "\"Hello Sans (TrueType)\" \"hello.ttf\" ";
        in.installDirCreated = true;
        in.bitmapPresent = true;
    }
    // Writing is a step of its own so that a test can change the data and the inputs first.
    // Changes made after it do not reach the key.
    void Write() { key.Apply(UninstallKeyValues(in)); }
};

TEST(UninstallKeyTest, WhatTheInstallationWritesTheReadersTakeBack) {
    Written w;
    w.Write();
    const InstalledProduct p = ReadInstalledProduct(w.key);
    EXPECT_EQ(Std(p.uninstallString), "\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\" /u:\"Hello\"");
    EXPECT_EQ(Std(p.quietUninstallString), "\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\" /a /u:\"Hello\"");
    // An upgrade prefers the quiet command when the key holds one.
    EXPECT_EQ(Std(p.UninstallCommandForUpgrade()), Std(p.quietUninstallString));
    EXPECT_TRUE(p.HasUninstallCommand());
    EXPECT_EQ(Std(p.displayName), "Hello");
    EXPECT_EQ(Std(p.displayVersion), "2.10");
    EXPECT_EQ(Std(p.installLocation), "C:\\Apps\\Hello");
    EXPECT_EQ(Std(p.productRegistry), Std(w.data.ProductRegistry));
    EXPECT_EQ(Std(p.productStartMenu), Std(w.data.ProductStartMenu));
    EXPECT_EQ(Std(p.sharedPath), Std(w.data.SharedPath));
    EXPECT_EQ(Std(p.productFonts), Std(w.in.productFonts));
    EXPECT_EQ(Std(p.sharedFiles), Std(w.in.sharedFiles));
    EXPECT_EQ(Std(p.uninstallBatch1), "echo one");
    EXPECT_EQ(Std(p.uninstallBatch2), "echo two");
    EXPECT_EQ(Std(p.uninstallSubdir), "Uninstall");
    EXPECT_EQ(Std(p.notifyUrl), Std(w.data.NotifyURL));
    EXPECT_EQ(p.productFlags, w.data.ProductFlags);  // the highest bits too, through the decimal text
    EXPECT_EQ(p.shortcutMode, 1);
    EXPECT_TRUE(p.installDirCreated);

    InstallationData back;
    // The flags must be set before reading: without UseBitmap the reader leaves the bitmap's
    // settings alone.
    back.ProductFlags = w.data.ProductFlags;
    // The last two arguments stand in for a missing title colour and top colour. They match none
    // of the written colours, so a fallback used by mistake would show. The result tells whether
    // the background has a single colour.
    const bool mono = ReadBackgroundSettings(w.key, back, 0x111111, 0x222222);
    EXPECT_FALSE(mono);
    EXPECT_EQ(Std(back.DisplayTitle), "Hello Setup");
    EXPECT_EQ(back.TitleSize, 1.5);
    EXPECT_EQ(back.TitleColor, 0x00FFEEu);
    EXPECT_EQ(back.TitleShadow, 0);
    EXPECT_EQ(back.TopColor, 0x793E1Fu);
    EXPECT_EQ(back.BottomColor, 0x331A0Au);
    EXPECT_EQ(back.TitlePosition, 1);
    EXPECT_EQ(Std(back.TitleFont), "Georgia");
    EXPECT_EQ(Std(back.TaskbarText), "Hello");
    EXPECT_EQ(Std(back.CopyrightText), "Brackwater Examples");
    EXPECT_EQ(Std(back.CopyrightFont), "Tahoma");
    EXPECT_EQ(back.CopyrightSize, 0.75);
    EXPECT_EQ(back.CopyrightColor, 0x123456u);
    EXPECT_EQ(back.CopyrightPos, 6);
    EXPECT_EQ(back.BitmapSize, 40);
    EXPECT_EQ(back.BitmapTPI, 3);
    EXPECT_EQ(back.StretchMode, 1);
}

// What the installation leaves out or removes reads back as the readers' defaults.
TEST(UninstallKeyTest, LeftOutValuesReadAsTheirDefaults) {
    Written w;
    // The changes come before Write, so the empty texts and the zero mode become removals.
    w.data.ProductVersion = "";
    w.data.UninstallBatch2 = "";
    w.data.ShortcutMode = 0;
    // -1 means that no colour is transparent. It is not written, and the reader's own default
    // gives it back.
    w.data.BitmapTPI = -1;
    w.in.installDirCreated = false;
    w.in.monoColor = true;
    w.Write();
    const InstalledProduct p = ReadInstalledProduct(w.key);
    // Reading alone could not tell a removed value from one stored as an empty text, so the table
    // itself is asked.
    EXPECT_FALSE(w.key.Has(UninstallValueName::DisplayVersion));
    EXPECT_EQ(Std(p.displayVersion), "");
    EXPECT_EQ(Std(p.uninstallBatch2), "");
    EXPECT_EQ(p.shortcutMode, 0);
    EXPECT_FALSE(p.installDirCreated);

    InstallationData back;
    back.ProductFlags = w.data.ProductFlags;
    EXPECT_TRUE(ReadBackgroundSettings(w.key, back, 0x111111, 0x222222));
    EXPECT_EQ(back.BottomColor, 0u);  // not written for one colour
    EXPECT_EQ(back.BitmapTPI, -1);

    // A key without the background's values: the system colours stand in, and without UseBitmap the bitmap's
    // settings stay as they are.
    TableKey empty;
    InstallationData bare;
    // 7 is neither the default 2 nor the 1 that Written stores, so finding it again proves that
    // the reader did not touch it.
    bare.StretchMode = 7;
    // Without a MonoColor value the background counts as having one colour.
    EXPECT_TRUE(ReadBackgroundSettings(empty, bare, 0x111111, 0x222222));
    EXPECT_EQ(bare.TitleColor, 0x111111u);
    EXPECT_EQ(bare.TopColor, 0x222222u);
    EXPECT_EQ(bare.TitleShadow, 1);
    EXPECT_EQ(bare.TitleSize, 1.0);
    EXPECT_EQ(bare.StretchMode, 7);
    EXPECT_FALSE(ReadInstalledProduct(empty).HasUninstallCommand());
}

// A folder the code page cannot name: the values that hold it are whole texts in the "|" form (written as
// UTF-16), the pieces around the path in UTF-8 too, and read back as they were written.
TEST(UninstallKeyTest, FolderOutsideTheCodePage) {
    Written w;
    const String folder = "|C:\\Apps\\\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    w.in.installDir = folder;
    // The joined path keeps the "|" of its folder, so the uninstaller's path is marked as UTF-8
    // too.
    w.in.uninstallerPath = JoinPath(folder, "Uninstall.exe");
    w.in.keyName = "H\xE9llo";  // é: plain in the code page, UTF-8 beside the path
    w.Write();
    const InstalledProduct p = ReadInstalledProduct(w.key);
    // One text cannot mix two encodings. The "|" moves in front of the opening quote and covers
    // the whole command, so the key name's E9 has to become C3 A9.
    EXPECT_EQ(Std(p.uninstallString), "|\"C:\\Apps\\\xE6\x97\xA5\xE6\x9C\xAC\\Uninstall.exe\" /u:\"H\xC3\xA9llo\"");
    EXPECT_EQ(Std(p.quietUninstallString),
              "|\"C:\\Apps\\\xE6\x97\xA5\xE6\x9C\xAC\\Uninstall.exe\" /a /u:\"H\xC3\xA9llo\"");
    EXPECT_EQ(Std(p.installLocation), Std(folder));
    // Reading through Path also checks that the icon was written with its path mark.
    EXPECT_EQ(Std(w.key.Path(UninstallValueName::DisplayIcon)),
              "|\"C:\\Apps\\\xE6\x97\xA5\xE6\x9C\xAC\\Uninstall.exe\"");
}

// A product named beyond the code page: its key name and the commands in the "|" form, the name shown in the
// list (DisplayName) and in the taskbar written as UTF-16 and read back in the form of the installation data.
TEST(UninstallKeyTest, ProductNamedOutsideTheCodePage) {
    Written w;
    // EF BB BF in front is how the installation data marks a UTF-8 text; the key name below holds
    // the same name in the "|" form.
    const String name = "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC Tool";  // 日本 Tool
    w.data.ProductName = name;
    w.data.TaskbarText = name;
    w.in.keyName = "|\xE6\x97\xA5\xE6\x9C\xAC Tool";
    w.Write();
    const InstalledProduct p = ReadInstalledProduct(w.key);
    // The uninstaller's path is plain here. The key name alone is enough to put the whole command
    // into the "|" form.
    EXPECT_EQ(Std(p.quietUninstallString),
              "|\"C:\\Apps\\Hello\\Uninstall\\Uninstall.exe\" /a /u:\"\xE6\x97\xA5\xE6\x9C\xAC Tool\"");
    // The key holds the name with "|", while the reader gives it back with the three-byte mark, so
    // the result can be compared with the installation data directly.
    EXPECT_EQ(Std(w.key.Path(UninstallValueName::DisplayName)), "|\xE6\x97\xA5\xE6\x9C\xAC Tool");
    EXPECT_EQ(Std(p.displayName), Std(name));
    InstallationData back;
    // Only the taskbar text matters here, so the result is ignored and the fallback colours are 0.
    ReadBackgroundSettings(w.key, back, 0, 0);
    EXPECT_EQ(Std(back.TaskbarText), Std(name));
}

TEST(UninstallKeyTest, UninstallCommandForUpgradeFallsBackToTheNormalOne) {
    InstalledProduct p;
    // The quiet command is left empty, as in a key that has only the normal one.
    p.uninstallString = "\"u.exe\" /u:\"X\"";
    EXPECT_TRUE(p.HasUninstallCommand());
    EXPECT_EQ(Std(p.UninstallCommandForUpgrade()), "\"u.exe\" /u:\"X\"");
}

TEST(UninstallKeyTest, ColourFromHex) {
    // Exactly six hexadecimal digits are accepted, in either case. The first pair is the low byte:
    // "123456" gives 0x12 + 0x34 * 256 + 0x56 * 65536 = 0x563412. The fallback differs from each
    // valid result in the table, so "000000" read as black cannot be confused with a refusal.
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"123456", 0x563412},  // red in the low byte
        {"FfEe00", 0x00EEFF},
        {"000000", 0},
        {"12345", 0xABCDEF},    // too short: the fallback
        {"1234567", 0xABCDEF},  // too long
        {"12345G", 0xABCDEF},   // not a digit
        {"", 0xABCDEF},
    };
    for (const Case& c : cases) EXPECT_EQ(ColourFromHex(c.text, 0xABCDEF), c.expected) << c.text;
    // The writer's text reads back as the colour it came from.
    for (uint32_t colour : {0x000000u, 0x123456u, 0xFEFCECu, 0xFFFFFFu})
        EXPECT_EQ(ColourFromHex(ColourHexText(colour), 0), colour);
}

}  // namespace
