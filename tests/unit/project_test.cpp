/*
 * Follows a project from its TOML text to the data an installer carries. The project tests put
 * input files into a ProjectFolder, pass a text to Load and examine the Loaded it returns: a
 * refused project by its joined error texts, an accepted one by the fields of Project and
 * InstallationData. Load uses a fixed build time, so dates can be compared exactly. Other tests
 * call the helpers for encodings, times, option keys and version resources directly with tables of
 * values, and PeWithVersion builds the executable that the version reader needs. A ProjectFolder
 * must outlive the loads that use it, because sources are looked up there.
 */
#include "builder/project.h"

#include <gtest/gtest.h>

#include "builder/text_encoding.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "builder/build_command.h"
#include "builder/default_messages.h"
#include "builder/inspect.h"
#include "builder/installer_reader.h"
#include "builder/version_resource.h"
#include "stub_fixture.h"
#include "tests/unit/bitmap_fixture.h"
#include "tests/string_text.h"

// GCC 12 reports a false overlap inside std::string's inlined copies at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed afterwards.
class ProjectFolder {
public:
    // The name comes from the running test, so an object must be created inside a test body, where
    // current_test_info() is not null. Two objects alive in one test would share a path, and the
    // second would delete the files of the first.
    ProjectFolder() {
        path_ = fs::temp_directory_path() /
                ("bw-project-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted run may have left the same folder behind, and its files could match a glob or
        // hide a missing file.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ProjectFolder() {
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // Names such as "data/a/one.dat" need their folders first, as ofstream does not create
        // them.
        fs::create_directories((path_ / name).parent_path());
        // Binary mode keeps line ends and zero bytes as given. The temporary stream closes at the
        // end of the statement, so the content is on disk before the next load.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The fixed time replaces the clock and the files' own dates, so tests can expect exact
// timestamps.
ProjectSettings Settings() {
    ProjectSettings s;
    s.sourceDateEpoch = 1700000000;  // 2023-11-14 22:13:20 UTC
    return s;
}

// The outcome of one load. Project may be incomplete when ok is false, so tests of refused texts
// look at the errors alone.
struct Loaded {
    bool ok;
    Project project;
    std::vector<std::string> errors;
    std::string all;  // every error, one a line
};

// Loads the text as if it stood in p.toml in the folder. No such file is written; the path serves
// to name the errors and to find relative sources.
Loaded Load(const ProjectFolder& folder, const std::string& text) {
    Loaded l;
    ProjectSettings settings = Settings();
    // Set for each load, though the file exists only where a test writes it. It lets the loader
    // refuse a project that lists its own output as an input.
    settings.outputPath = folder.Path("out.exe");  // an earlier build's installer
    l.ok = LoadProjectText(text, folder.Path("p.toml"), settings, l.project, l.errors);
    for (const std::string& e : l.errors) l.all += e + "\n";
    return l;
}

// Each case has one mistake and names the error it must cause. The position is part of the check:
// an unknown key is reported where the key starts, a wrong value where the value starts.
TEST(ProjectTest, MalformedProjectsGiveClearErrorsWithPositions) {
    ProjectFolder folder;
    folder.Write("a.txt", "a");
    folder.Write("font.ttf", "font");
    // The arguments are width, height, bits per pixel and palette entries. The paletted picture
    // has 4 entries, so 3 is its last valid index and the case with index 4 is the first beyond
    // it; the 24-bit picture has no palette at all.
    const bwtest::Bitmap rgb(4, 4, 24, 0), paletted(4, 4, 8, 4);
    folder.Write("rgb.bmp", std::string(rgb.Bytes().begin(), rgb.Bytes().end()));
    folder.Write("paletted.bmp", std::string(paletted.Bytes().begin(), paletted.Bytes().end()));
    // One byte short, so the header is intact but the pixel data runs past the end of the file.
    folder.Write("cut.bmp", std::string(rgb.Bytes().begin(), rgb.Bytes().end() - 1));
    // The file must exist, so that the case using it as a source is refused for being the output
    // and not for being missing.
    folder.Write("out.exe", "MZ an installer built before");
    const std::string head = "[product]\nname = \"P\"\n";
    // The expected texts start at "p.toml" at the earliest, because the folder before it differs
    // between machines. Text with a zero byte needs an explicit length, as in the garbage case
    // with its 7 bytes.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // a part of one error, position included
    } cases[] = {
        {"syntax error", "[product\nname = \"x\"\n", "p.toml:1:"},
        {"binary garbage", std::string("\xFF\xFE\x00\x01[[[", 7), "p.toml:1:"},
        {"a table defined twice", head + "[options]\n[options]\n", "p.toml:4:"},
        {"no product", "[options]\nuninstallable = true\n", "needs a [product] table"},
        {"no name", "[product]\nversion = \"1\"\n", "p.toml:1:1: [product] needs name"},
        {"unknown table", head + "[produkt]\nname = \"x\"\n", "p.toml:3:2: unknown key produkt"},
        {"unknown key", head + "nmae = \"x\"\n", "p.toml:3:1: unknown key product.nmae in [product]"},
        {"wrong type", head + "version = 1\n", "p.toml:3:11: product.version must be a string, not an integer"},
        {"option of the wrong type", head + "[options]\nuninstallable = \"yes\"\n",
         "p.toml:4:17: options.uninstallable must be true or false, not a string"},
        {"unknown option", head + "[options]\nuninstallible = true\n", "p.toml:4:1: unknown key options.uninstallible"},
        {"out of range", head + "[wizard]\nstatus_delay = 10000\n",
         "p.toml:4:16: wizard.status_delay must be from 0 to 9999, not 10000"},
        {"not a colour", head + "[background]\ntitle_color = \"red\"\n", "p.toml:4:15: background.title_color: \"red\" is not a colour"},
        {"a damaged picture", head + "[background]\npicture = \"cut.bmp\"\n",
         "p.toml:4:11: background.picture: the pixel data does not lie within the file"},
        {"a transparent index without a palette", head + "[background]\npicture = \"rgb.bmp\"\npicture_transparent_index = 0\n",
         "p.toml:5:29: background.picture_transparent_index needs an uncompressed picture with a palette"},
        {"a transparent index beyond the palette", head + "[background]\npicture = \"paletted.bmp\"\npicture_transparent_index = 4\n",
         "p.toml:5:29: background.picture_transparent_index: the picture's palette has only 4 entries"},
        {"not a choice", head + "[[files]]\nsource = \"a.txt\"\nkind = \"exe\"\n",
         "p.toml:5:8: files.kind: \"exe\" is not one of \"program\""},
        {"missing file", head + "[[files]]\nsource = \"missing.txt\"\n", "p.toml:4:10: files.source: no file"},
        {"glob without match", head + "[[files]]\nsource = \"*.dll\"\n", "files.source: \"*.dll\" matches no file"},
        {"files as a plain table", head + "[files]\nsource = \"a.txt\"\n", "must be written as [[files]] tables"},
        {"a character code page 1252 lacks", "[product]\nname = \"P\"\ndescription = \"\xE6\x97\xA5\"\n",
         "p.toml:3:15: product.description holds a character that the installer cannot show"},
        {"a name beyond code page 1252 that is no folder name", "[product]\nname = \"\xE6\x97\xA5:\"\n",
         "p.toml:2:8: product.name: \"\xE6\x97\xA5:\" holds the character :, so it cannot be a Windows folder name"},
        {"a message key that is no number", head + "[messages.English]\nhello = \"x\"\n",
         "p.toml:4:1: [messages.English]: \"hello\" is not a message number"},
        {"wrong placeholders", head + "[messages.English]\n13 = \"code %s\"\n",
         "p.toml:4:6: messages.English.13: message 13 is shown with the placeholders %d in this order, but the text "
         "has %s"},
        {"a language not in the list", head + "[messages.Klingon]\n0 = \"x\"\n",
         "p.toml:3:11: [messages.Klingon]: \"Klingon\" is not in product.languages"},
        {"master without its option", head + "master_key = \"M\"\n[options]\nmaster_product = false\n",
         "master_key and master_name need options.master_product = true"},
        {"font without a face name", head + "[[files]]\nsource = \"font.ttf\"\nkind = \"font\"\n",
         "p.toml:3:1: files: a font needs font_name"},
        {"version on a program", head + "[[files]]\nsource = \"a.txt\"\nversion = \"1.0\"\n",
         "p.toml:5:11: files.version applies to kinds system"},
        {"the same file twice", head + "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"a.txt\"\n",
         "p.toml:5:1: two files install as \"a.txt\""},
        {"a registry value number of a string type", head + "[[registry]]\nkey = 'A'\nname = 'n'\nvalue = 5\n",
         "p.toml:6:9: registry.value: a number needs type = \"dword\" or \"qword\""},
        {"a firewall entry with neither program nor port", head + "[[firewall]]\nname = \"x\"\n",
         "[[firewall]] needs either program or port"},
        {"a COM server registered outside the product's files",
         head + "[[files]]\nsource = \"a.txt\"\nkind = \"system_com\"\ndestination = '%SystemDir%\\..\\evil.dll'\n",
         "p.toml:6:15: files.destination: a COM server, type library or driver is registered where the product installs"},
        {"a driver registered outside the product's files",
         head + "[[files]]\nsource = \"a.txt\"\nkind = \"driver\"\ndestination = '../x.inf'\n",
         "outside the product's installed files"},
        {"a port without protocols", head + "[[firewall]]\nport = 80\nname = \"x\"\ntcp = false\n",
         "firewall: a port needs tcp or udp"},
        {"protocols on a program", head + "[[firewall]]\nprogram = 'a.exe'\nname = \"x\"\nudp = true\n",
         "firewall: tcp and udp apply to a port only"},
        {"an application to close matching nothing", head + "[[autoclose]]\napplication = \"X\"\n",
         "autoclose needs window_class or window_title"},
        {"a reserved marker", head + "[[conditional_delete]]\npattern = \"~~THE END~~\"\n",
         "the pattern \"~~THE END~~\" is reserved"},
        {"an installer icon that is no icon", head + "[installer]\nicon = \"a.txt\"\n",
         "p.toml:4:8: installer.icon: not an icon file (.ico)"},
        {"a page picture that is no bitmap", head + "[installer]\nside_picture = \"a.txt\"\n",
         "p.toml:4:16: installer.side_picture: not a Windows bitmap (.bmp)"},
        {"an unknown execution level", head + "[installer]\nexecution_level = \"root\"\n",
         "p.toml:4:19: installer.execution_level must be \"administrator\", \"highest\" or \"invoker\""},
        // Strict checks of texts that only the user's machine would otherwise find wrong.
        {"an unknown folder variable", head + "install_dir = '%ProgramFilesX%\\P'\n",
         "p.toml:3:15: product.install_dir: %ProgramFilesX% is no folder variable"},
        {"an unknown variable in a destination", head + "[[files]]\nsource = \"a.txt\"\ndestination = '%Programs%\\'\n",
         "p.toml:5:15: files.destination: %Programs% is no folder variable"},
        {"a product name that is no folder name", "[product]\nname = \"A/B\"\n",
         "p.toml:2:8: product.name: \"A/B\" holds the character /, so it cannot be a Windows folder name"},
        {"a device name", "[product]\nname = \"con\"\n", "p.toml:2:8: product.name: \"con\" is a device name"},
        {"a folder with a forbidden character", head + "start_menu = 'Acme\\What?'\n",
         "p.toml:3:14: product.start_menu: \"What?\" holds the character ?, so it cannot be a Windows folder"},
        {"a folder name ending in a dot", head + "[uninstall]\nfolder = \"Data.\"\n",
         "p.toml:4:10: uninstall.folder: \"Data.\" ends with a dot or a blank"},
        {"a version that is no version", head + "version = \"latest\"\n",
         "p.toml:3:11: product.version: \"latest\" is not a version"},
        {"a signing password in the project", head + "[signing]\ncommand = \"sign {in}\"\npassword = \"x\"\n",
         "p.toml:5:12: signing.password: the password is never written in the project file"},
        {"signing with neither command nor pkcs12", head + "[signing]\ntimestamp_url = \"http://t\"\n",
         "p.toml:3:1: [signing] needs either command"},
        {"a signing command without its input", head + "[signing]\ncommand = \"sign x.exe\"\n",
         "p.toml:4:11: signing.command must name the unsigned installer as {in}"},
        {"a PKCS#12 file without a password variable", head + "[signing]\npkcs12 = \"a.txt\"\n",
         "p.toml:3:1: signing.pkcs12 needs password_env"},
        {"an output that is an input", head + "[[files]]\nsource = \"out.exe\"\n",
         "p.toml:3:1: files.source: \"" + folder.Path("out.exe") + "\" is the output"},
        {"too many documents", head + "[wizard]\nlicense = [" + [] {
             // Makes 21 names, one above the limit of 20. They can all be the same file, since the
             // number of documents is what is refused.
             std::string list;
             for (int i = 0; i < 21; ++i) list += std::string(i ? ", " : "") + "\"a.txt\"";
             return list;
         }() + "]\n", "wizard.license: at most 20 documents"},
    };
    for (const Case& c : cases) {
        Loaded l = Load(folder, c.text);
        EXPECT_FALSE(l.ok) << c.name;
        // Searches all errors joined together, because one mistake may cause several and their
        // order does not matter here.
        EXPECT_NE(l.all.find(c.expected), std::string::npos) << c.name << "\n" << l.all;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        for (const std::string& e : l.errors)
            EXPECT_EQ(e.rfind(folder.Path("p.toml"), 0), 0u) << c.name << ": every error names the file: " << e;
    }
}

TEST(ProjectTest, DamagedProjectTextsNeverCrash) {
    ProjectFolder folder;
    folder.Write("a.txt", "a");
    // Uses many kinds of values, such as arrays, an inline table, a date, a literal string and a
    // quoted text with a placeholder, so that random damage reaches many parts of the reader.
    const std::string good = R"([product]
name = "P"
languages = ["English", "Deutsch"]
[options]
uninstallable = true
[wizard]
status_delay = 10
progress_position = { horizontal = "left", vertical = "top" }
[background]
title_color = "#102030"
[[files]]
source = ["*.txt"]
time = 2020-01-01
[[registry]]
key = '\HKLM\Software\X'
name = "v"
value = 1
type = "dword"
[messages.Deutsch]
13 = "Fehler %d"
)";
    // The undamaged text must load; otherwise the rounds below would just repeat one early error.
    ASSERT_TRUE(Load(folder, good).ok) << Load(folder, good).all;
    // Byte flips, cuts and insertions at every kind of place: each load ends with a result, and a failed one
    // says why with the file's name.
    uint32_t seed = 12345;
    // A small generator with a fixed seed gives the same 1500 texts in each run, so a failure can
    // be repeated. The multiplication wraps around, which is defined for unsigned numbers. The low
    // 8 bits are dropped because they repeat after short periods and the remainders taken below
    // would show it.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Characters with a meaning in TOML, then a zero byte and a byte that is never valid in UTF-8.
    // The array has 13 characters and a terminator; sizeof - 1 counts past the inner zero, where
    // strlen would stop at 11.
    const char kNasty[] = "[]{}\"=,.\n#'\x00\xFF";
    for (int round = 0; round < 1500; ++round) {
        // Each round starts from the good text again, so damage does not add up and a failure
        // comes from one change.
        std::string text = good;
        // The position is always below the size, so replacing a byte stays in range; cutting at 0
        // leaves an empty text.
        size_t at = next() % text.size();
        switch (next() % 3) {
            case 0: text[at] = kNasty[next() % (sizeof kNasty - 1)]; break;
            case 1: text.resize(at); break;
            default: text.insert(at, 1, kNasty[next() % (sizeof kNasty - 1)]); break;
        }
        Loaded l = Load(folder, text);
        // Success is allowed too, since a change inside a quoted text can leave a valid project.
        // What must not happen is a failure without an error.
        if (!l.ok) {
            ASSERT_FALSE(l.errors.empty()) << text;
        }
    }
}

// With nothing but a name given, the loader has to fill in the rest: the taskbar text, the usual
// options, the uninstaller and one language.
TEST(ProjectTest, DefaultsMakeAUsableProduct) {
    ProjectFolder folder;
    Loaded l = Load(folder, "[product]\nname = \"Tiny\"\n");
    ASSERT_TRUE(l.ok) << l.all;
    const InstallationData& d = l.project.data;
    EXPECT_EQ(Std(d.ProductName), "Tiny");
    EXPECT_EQ(Std(d.TaskbarText), "Tiny");
    for (int bit : {ProductFlag::Uninstallable, ProductFlag::CompressedArchive, ProductFlag::AskInstallDir,
                    ProductFlag::ShowProgressDialog, ProductFlag::VerifyChecksums})
        EXPECT_TRUE(d.Has(bit)) << bit;
    EXPECT_FALSE(d.Has(ProductFlag::MasterProduct));
    // InstallOption values are bit numbers, so they are shifted into a mask here, while Has takes
    // the product flags as they are.
    EXPECT_TRUE(d.InstallOptions & (1u << InstallOption::BuildUninstallerImage));
    EXPECT_EQ(Std(d.UninstallSubdir), "Uninstall");
    EXPECT_EQ(Std(d.UninstallerFileName), "Uninstall.exe");
    // The uninstaller has no file of its own to take a date from; its time is the fixed build time
    // 1700000000.
    EXPECT_TRUE((d.UninstallerTime == FileTimestamp{2023, 11, 14, 22, 13, 20}));
    ASSERT_EQ(d.LanguageCount(), 1);
    EXPECT_EQ(d.MessageCount, kDefaultMessageCount);
    // The arguments are the message number and the index of the language, here the single default
    // one.
    EXPECT_EQ(Std(*d.MessageText(21, 0)), "Error");
    // The message table is written and read back as the installer will.
    String stream;
    ASSERT_EQ(WriteInstallationData(d, stream).code, 0);
}

// A picture is shown on the whole window unless sized, and turns the picture option on; an explicit size of 0
// keeps it hidden.
TEST(ProjectTest, BackgroundPictureSettings) {
    ProjectFolder folder;
    // With 16 palette entries, the index 15 used below is the last valid one.
    const bwtest::Bitmap picture(8, 8, 8, 16);
    folder.Write("art.bmp", std::string(picture.Bytes().begin(), picture.Bytes().end()));
    const std::string head = "[product]\nname = \"P\"\n[background]\npicture = \"art.bmp\"\n";
    Loaded l = Load(folder, head + "picture_transparent_index = 15\ntext = \"(c) P\"\n");
    ASSERT_TRUE(l.ok) << l.all;
    EXPECT_EQ(l.project.data.BitmapSize, 100);
    EXPECT_EQ(l.project.data.BitmapTPI, 15);
    // The stored bitmap has the length of the whole file, headers included.
    EXPECT_EQ(l.project.data.BackgroundBitmap.Length(), picture.Size());
    EXPECT_TRUE(l.project.data.Has(ProductFlag::UseBitmap));
    // The project gives a text but no position, so 6 is the default.
    EXPECT_EQ(l.project.data.CopyrightPos, 6);
    // A size of 0 must be kept as given: treating it like a missing key would turn it into 100 and
    // show the picture.
    l = Load(folder, head + "picture_size = 0\npicture_stretch = \"tile\"\n");
    ASSERT_TRUE(l.ok) << l.all;
    EXPECT_EQ(l.project.data.BitmapSize, 0);
    EXPECT_EQ(l.project.data.StretchMode, 3);
}

TEST(ProjectTest, FilesComeFromPathsAndGlobs) {
    ProjectFolder folder;
    folder.Write("bin/app.exe", "MZ");
    folder.Write("bin/lib.dll", "MZlib");
    // A name with a leading dot is not matched by "*.dll", so this file must be absent from the
    // list below.
    folder.Write("bin/.hidden.dll", "x");
    folder.Write("data/a/one.dat", "1");
    folder.Write("data/b/two.dat", "22");
    folder.Write("data/top.dat", "333");
    Loaded l = Load(folder, R"([product]
name = "P"
[[files]]
source = ["bin/*.dll", "bin/app.exe"]
[[files]]
source = "data/**/*.dat"
dir = "share/data"
[[files]]
source = "bin/app.exe"
name = "renamed.exe"
kind = "startup"
time = 2001-02-03T04:05:06
)");
    ASSERT_TRUE(l.ok) << l.all;
    std::vector<std::string> names;
    for (const ProjectFile& f : l.project.files) names.push_back(Std(f.entry.name));
    // The order of the sources is kept, and a plain path or simple glob installs under the bare
    // file name: bin/app.exe becomes app.exe. With ** the folders below data are kept and put
    // under dir, and ** also matches no folder at all, which is how top.dat gets in. The same
    // source may appear twice because renamed.exe is a different installed name.
    EXPECT_EQ(names, (std::vector<std::string>{"lib.dll", "app.exe", "share\\data\\top.dat", "share\\data\\a\\one.dat",
                                               "share\\data\\b\\two.dat", "renamed.exe"}));
    // Index 1 is app.exe, whose content "MZ" has 2 bytes.
    EXPECT_EQ(l.project.files[1].size, 2u);
    // SOURCE_DATE_EPOCH dates every file, unless the project dates it itself.
    EXPECT_TRUE((l.project.files[0].entry.timestamp == FileTimestamp{2023, 11, 14, 22, 13, 20}));
    EXPECT_TRUE((l.project.files[5].entry.timestamp == FileTimestamp{2001, 2, 3, 4, 5, 6}));
    EXPECT_EQ(l.project.files[5].entry.kind, FileKind::Startup);
}

// The complete example of docs/project-file.md and examples/hello load as they stand.
TEST(ProjectTest, DocumentedProjectsLoad) {
    const fs::path source = BW_SOURCE_DIR;
    std::ifstream doc(source / "docs" / "project-file.md");
    ASSERT_TRUE(doc) << "docs/project-file.md next to the tests";
    std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    // The heading is found first, so that the search for the code block skips earlier blocks of
    // the document.
    size_t section = text.find("## A complete example");
    ASSERT_NE(section, std::string::npos);
    size_t begin = text.find("```toml\n", section);
    // The opening fence with its line end is 8 characters long, so the search starts behind it. If
    // the fence is missing, begin + 8 wraps around to 7, which is harmless, and the next assertion
    // fails.
    size_t end = text.find("\n```", begin + 8);
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
    std::string example = text.substr(begin + 8, end - begin - 8);

    ProjectFolder folder;
    // The files the example refers to must exist, but a dummy content is enough for them.
    for (const char* file : {"license.txt", "readme.txt", "art/uninstall.ico", "bin/widget.exe", "bin/core.dll",
                             "docs/index.html", "docs/guide/start.html", "fonts/AcmeSans.ttf"})
        folder.Write(file, "content");
    // Needs to be a real bitmap, since the loader checks the data of a background picture.
    const bwtest::Bitmap picture(4, 4, 24, 0);
    folder.Write("art/background.bmp", std::string(picture.Bytes().begin(), picture.Bytes().end()));
    Loaded l = Load(folder, example);
    ASSERT_TRUE(l.ok) << l.all;
    for (const std::string& w : l.project.warnings)
        if (w.find("version resource") == std::string::npos) ADD_FAILURE() << w;  // the fake DLL has none
    EXPECT_EQ(l.project.files.size(), 5u);
    String stream;
    EXPECT_EQ(WriteInstallationData(l.project.data, stream).code, 0);

    // Loaded by path from the source tree, so its relative sources are found next to hello.toml
    // and not in the test's folder.
    Project hello;
    std::vector<std::string> errors;
    EXPECT_TRUE(LoadProject((source / "examples" / "hello" / "hello.toml").string(), Settings(), hello, errors))
        << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(hello.warnings.empty());
    EXPECT_EQ(hello.files.size(), 5u);
}

TEST(BuilderTextTest, ProjectTextsBecomeCodePage1252) {
    // A failed case expects the byte offset of the first character that cannot be converted: "ab"
    // comes before the Japanese one, so the offset is 2. Some literals are split before "e"
    // because that letter is a hex digit and would otherwise join the escape before it.
    struct Case {
        std::string utf8;
        bool ok;
        std::string cp1252;
        size_t badOffset;
    } cases[] = {
        {"plain", true, "plain", 0},
        {"Gr\xC3\xBC\xC3\x9F" "e", true, "Gr\xFC\xDF" "e", 0},
        {"\xE2\x82\xAC 5 \xE2\x80\x94 \xE2\x84\xA2", true, "\x80 5 \x97 \x99", 0},
        {"ab\xE6\x97\xA5", false, "", 2},       // a character code page 1252 lacks
        {"a\xC3", false, "", 1},                 // a cut sequence
        {"a\xC2\x81", false, "", 1},             // U+0081: unassigned in code page 1252
        {"\xFF", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string out;
        // No case expects 99, so an offset of 0 can pass only if the function has set it.
        size_t bad = 99;
        EXPECT_EQ(Utf8ToCp1252(c.utf8, out, &bad), c.ok) << c.utf8;
        if (c.ok) {
            EXPECT_EQ(out, c.cp1252);
            // Converting back must give the original bytes, which shows that the table works in
            // both directions.
            EXPECT_EQ(Cp1252ToUtf8(out), c.utf8);
        } else {
            EXPECT_EQ(bad, c.badOffset) << c.utf8;
        }
    }
    // A line end may be LF, CR, CR LF or LF CR, and each of them becomes one CR LF. Two LF in a
    // row are two line ends, so the empty line before "f" remains.
    EXPECT_EQ(ToCrLf("a\nb\rc\r\nd\n\re\n\nf"), "a\r\nb\r\nc\r\nd\r\ne\r\n\r\nf");

    // Documents: UTF-8 gets its byte-order mark and CR LF; 8-bit text and UTF-16 keep their bytes.
    ProjectFolder folder;
    folder.Write("utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e\nzwei");
    folder.Write("latin1.txt", "Gr\xFC\xDF" "e\r\n");
    // The explicit length of 6 keeps the zero bytes. Changing line ends byte by byte here would
    // put a single byte between the 2-byte units and shift all that follow.
    folder.Write("utf16.txt", std::string("\xFF\xFEG\0\n\0", 6));
    Loaded l = Load(folder, "[product]\nname = \"P\"\n[wizard]\nlicense = [\"utf8.txt\", \"latin1.txt\", \"utf16.txt\"]\n");
    ASSERT_TRUE(l.ok) << l.all;
    const Array<String>& docs = l.project.data.LicenseDocuments;
    ASSERT_EQ(docs.Count(), 3);
    EXPECT_EQ(Std(docs[0]), "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e\r\nzwei");
    EXPECT_EQ(Std(docs[1]), "Gr\xFC\xDF" "e\r\n");
    EXPECT_EQ(Std(docs[2]), std::string("\xFF\xFEG\0\n\0", 6));
}

// Message texts that code page 1252 cannot hold (a language file in UTF-8, say) are stored as UTF-8 after a
// byte-order mark; those it can hold stay 8-bit.
TEST(BuilderTextTest, MessageTextsBeyondCodePage1252AreStoredAsUtf8) {
    ProjectFolder folder;
    // One text of this language file fits code page 1252 and one does not, so the test shows that
    // the storage form is chosen for each text and not for the whole file or language.
    folder.Write("ru.toml", "1 = \"\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD0\xBE\"\n44 = \"Lizenz\"\n");
    Loaded l = Load(folder, "[product]\nname = \"P\"\nlanguages = [\"English\", \"Deutsch\"]\n"
                            "[messages.Deutsch]\nfile = \"ru.toml\"\n48 = \"\xE6\x97\xA5 weiter\"\n"
                            "[messages.English]\n49 = \"Caf\xC3\xA9\"\n");
    ASSERT_TRUE(l.ok) << l.all;
    const InstallationData& d = l.project.data;
    // The second argument is the position in languages, so 1 is Deutsch. Messages 1 and 44 come
    // from the file and 48 from the table itself, which shows that both sources are combined.
    EXPECT_EQ(Std(*d.MessageText(1, 1)), "\xEF\xBB\xBF\xD0\x94\xD0\xBE\xD0\xB1\xD1\x80\xD0\xBE");
    EXPECT_EQ(Std(*d.MessageText(44, 1)), "Lizenz");
    EXPECT_EQ(Std(*d.MessageText(48, 1)), "\xEF\xBB\xBF\xE6\x97\xA5 weiter");
    EXPECT_EQ(Std(*d.MessageText(49, 0)), "Caf\xE9");

    // The product's name is such a text too (also in the taskbar); a name of the code page stays 8-bit.
    const std::pair<const char*, const char*> names[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC Tool", "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC Tool"},
        {"Caf\xC3\xA9", "Caf\xE9"},
    };
    // The same folder serves each load, as these projects use no input files.
    for (const auto& [name, stored] : names) {
        Loaded named = Load(folder, std::string("[product]\nname = \"") + name + "\"\n");
        ASSERT_TRUE(named.ok) << named.all;
        EXPECT_EQ(Std(named.project.data.ProductName), stored);
        EXPECT_EQ(Std(named.project.data.TaskbarText), stored);
    }
}

// The time before 1970 needs rounding down: -1 belongs to the day before with second 86399, while
// division toward zero would give day 0 and a negative time. 29 February 2000 checks the leap day
// of a century year divisible by 400, and the last case does not fit in 32 bits.
TEST(ProjectTest, TimestampsFromUnixTime) {
    struct Case {
        int64_t seconds;
        FileTimestamp stamp;
    } cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0}},
        {1700000000, {2023, 11, 14, 22, 13, 20}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        {253402300799, {9999, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) EXPECT_TRUE(TimestampFromUnixTime(c.seconds) == c.stamp) << c.seconds;
}

TEST(ProjectTest, OptionKeysAreUniqueAndReadable) {
    EXPECT_EQ(OptionKey("MustUninstallFirst"), "must_uninstall_first");
    // A number inside the name starts a new word and takes the following letters with it, whereas
    // a number at the end stays attached, as the next case shows.
    EXPECT_EQ(OptionKey("Install64Bit"), "install_64bit");
    EXPECT_EQ(OptionKey("HideUninstallBatch1"), "hide_uninstall_batch1");
    // One set collects the keys of both tables, so a key that occurs in each of them fails as well
    // as a repeat within one. The second member of insert's result is false for a duplicate.
    std::set<std::string> keys;
    for (int i = 0; i < kProductFlagNameCount; ++i) EXPECT_TRUE(keys.insert(OptionKey(kProductFlagNames[i].name)).second);
    for (int i = 0; i < kInstallOptionNameCount; ++i)
        EXPECT_TRUE(keys.insert(OptionKey(kInstallOptionNames[i].name)).second);
}

TEST(DefaultMessagesTest, EveryTextFitsItsPlaceholders) {
    for (int id = 0; id < kDefaultMessageCount; ++id) {
        ASSERT_NE(DefaultMessageText(id), nullptr) << id;
        // A null signature means that the message has no placeholders, and it is compared as an
        // empty text.
        const char* signature = MessageFormatSignature(id);
        EXPECT_EQ(PlaceholderSignature(DefaultMessageText(id)), signature ? signature : "") << id;
    }
    EXPECT_EQ(DefaultMessageText(kDefaultMessageCount), nullptr);
    // Each placeholder gives its conversion letter in lower case; flags, widths and the I64 prefix
    // are dropped, and %% gives nothing.
    EXPECT_EQ(PlaceholderSignature("%s: %-8d%% %05X %c %I64u"), "sdxcu");
    // Every built-in language loads without a complaint, and gives its own texts.
    ProjectFolder folder;
    for (const std::string& language : BuiltInLanguageNames()) {
        // Each language is the project's only one, so its texts are at index 0.
        Loaded l = Load(folder, "[product]\nname = \"P\"\nlanguages = [\"" + language + "\"]\n");
        ASSERT_TRUE(l.ok) << language << "\n" << l.all;
        EXPECT_TRUE(l.project.warnings.empty()) << language;
        EXPECT_NE(Std(*l.project.data.MessageText(49, 0)), "Cancel") << language;
    }
    EXPECT_NE(FindBuiltInLanguage("Deutsch"), nullptr);
}

// A version resource inside a synthetic PE: type 16, one name, one language, VS_VERSIONINFO with the fixed
// file information and a "FileVersion" string.
std::vector<uint8_t> PeWithVersion(const std::u16string& fileVersion, bool withString) {
    std::vector<uint8_t> pe = stubfixture::MakeStub();
    // Section 1 is the second entry, 40 bytes into the table. Its file offset says where to copy
    // the resource, and its RVA goes into the addresses.
    const uint32_t raw = stubfixture::Get32(pe, stubfixture::SectionTable(false) + 40 + 20);  // section 1
    const uint32_t rva = stubfixture::Get32(pe, stubfixture::SectionTable(false) + 40 + 12);
    std::vector<uint8_t> r;
    auto u16 = [&](uint16_t v) { r.push_back(v & 0xFF), r.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // A 16-byte header and one 8-byte entry. The high bit of the offset marks another directory;
    // without it the offset leads to a data entry.
    auto dir = [&](uint32_t id, uint32_t offset) {
        u32(0), u32(0), u16(0), u16(0), u16(0), u16(1);  // one ID entry
        u32(id), u32(offset);
    };
    dir(16, 0x80000000u | 24);  // type: RT_VERSION -> the directory at 24
    dir(1, 0x80000000u | 48);   // name 1 -> the directory at 48
    dir(1033, 72);              // language -> the data entry at 72
    // Unlike the directory offsets, a data entry holds an address relative to the image, so the
    // section's RVA is added.
    u32(rva + 88), u32(0), u32(0), u32(0);  // data entry; its size is patched below
    // Writes UTF-16 text with its terminator and pads to 4 bytes. Since the version block starts
    // at 88, a multiple of 4, padding by the total size also aligns within the block: 6 header
    // bytes and the 32 of the first key end at 38 and are padded to 40.
    auto key = [&](const std::u16string& k) {
        for (char16_t c : k) u16(c);
        u16(0);
        while (r.size() % 4) r.push_back(0);
    };
    const size_t start = r.size();
    // The block's length, the length of its value and its type. The length is filled in at the
    // end; 52 is the size of the fixed information, 13 numbers of 4 bytes.
    u16(0), u16(52), u16(0);
    key(u"VS_VERSION_INFO");
    u32(0xFEEF04BD), u32(0x10000), u32(0x00020003), u32(0x00040005);  // 2.3.4.5
    for (int i = 0; i < 9; ++i) u32(0);
    if (withString) {
        const size_t info = r.size();
        u16(0), u16(0), u16(1);
        key(u"StringFileInfo");
        const size_t table = r.size();
        u16(0), u16(0), u16(1);
        key(u"040904b0");
        const size_t entry = r.size();
        // The length of a text value counts 16-bit characters with the terminator, not bytes: 9
        // for "7.0 beta".
        u16(0), u16(static_cast<uint16_t>(fileVersion.size() + 1)), u16(1);
        key(u"FileVersion");
        key(fileVersion);
        // The three nested blocks end at the same place, so each length is the distance from its
        // start to the end and can be set only after everything is written. Only the low byte is
        // used, so the outermost block must stay below 256 bytes; with "1, 2, 3, 4" it has 116.
        for (size_t at : {info, table, entry}) r[at] = static_cast<uint8_t>(r.size() - at), r[at + 1] = 0;
    }
    r[start] = static_cast<uint8_t>((r.size() - start) & 0xFF);
    r[start + 1] = static_cast<uint8_t>((r.size() - start) >> 8);
    std::vector<uint8_t> sized = r;
    // Offset 76 is the size field of the data entry at 72, known only once the block is complete.
    stubfixture::Put32(sized, 76, static_cast<uint32_t>(r.size() - start));
    // This overwrites bytes and does not enlarge the stub, so the resource has to fit into the
    // section's raw data.
    std::copy(sized.begin(), sized.end(), pe.begin() + raw);
    // Data directory 2 (resources) of the PE32+ optional header.
    stubfixture::Put32(pe, stubfixture::kPeHeader + 24 + 112 + 16, rva);
    // A data directory is an address and a size of 4 bytes each, so entry 2 begins at 112 + 16 and
    // its size is at 112 + 20.
    stubfixture::Put32(pe, stubfixture::kPeHeader + 24 + 112 + 20, static_cast<uint32_t>(sized.size()));
    return pe;
}

// The text from the string table wins over the fixed number. Commas become dots and blanks are
// dropped, so "1, 2, 3, 4" reads as 1.2.3.4.
TEST(VersionResourceTest, ReadsTheFileVersionLikeTheInstaller) {
    EXPECT_EQ(ReadVersionText(PeWithVersion(u"1, 2, 3, 4", true)), "1.2.3.4");
    EXPECT_EQ(ReadVersionText(PeWithVersion(u"7.0 beta", true)), "7.0beta");
    EXPECT_EQ(ReadVersionText(PeWithVersion(u"", false)), "2.3.4.5");  // no string: the fixed version
    EXPECT_EQ(ReadVersionText(stubfixture::MakeStub()), std::nullopt);
    EXPECT_EQ(ReadVersionText(std::vector<uint8_t>{'M', 'Z'}), std::nullopt);
    // Every cut of a good file gives a text or nothing, never a crash.
    std::vector<uint8_t> good = PeWithVersion(u"1.0", true);
    // The cuts start with an empty file and grow by 7 bytes, so they end inside headers,
    // directories and texts. The results are ignored: a reader that runs past the end would show
    // up as a crash.
    for (size_t n = 0; n < good.size(); n += 7) ReadVersionText(std::vector<uint8_t>(good.begin(), good.begin() + n));
}

}  // namespace
