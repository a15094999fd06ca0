// `brackwater verify` and `brackwater extract` on installers built from small projects with a synthetic stub:
// where each entry lands, the time stamps it gets back, entries that would leave the output folder, and
// damaged installers that are named and write nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder/build_command.h"
#include "builder/progress_line.h"
#include "builder/project.h"
#include "builder/signing.h"
#include "builder/verify_extract.h"
#include "stub_fixture.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC bug 105329 in std::string's inlined copies at -O3
#endif

namespace fs = std::filesystem;

namespace {

// The defaults describe a program file with no destination and no flags, so a table row spells out
// just what makes its case differ.
FileEntry Entry(const char* name, uint32_t kind = FileKind::Program, const char* destination = "", uint32_t flags = 0) {
    FileEntry e;
    e.name = String(name);
    e.kind = kind;
    e.destination = String(destination);
    e.flags = flags;
    return e;
}

// An accepted entry gives a relative path with forward slashes. Program files go straight into the
// output folder, while other roots become a folder in braces, such as "{shared}", "{C}" for a
// drive or "{UNC}" for a network path. A destination that ends in a backslash is a folder and
// takes just the last part of the name, so "sub\a.txt" with "docs\" gives "docs/a.txt".
TEST(ExtractPathTest, EveryEntryLandsBelowTheFolderUnderItsRoot) {
    struct Case {
        FileEntry entry;
        const char* path;  // null: refused
    } cases[] = {
        {Entry("bin\\app.exe"), "bin/app.exe"},
        {Entry("a.dll", FileKind::Shared), "{shared}/a.dll"},
        {Entry("f.ttf", FileKind::Font), "{fonts}/f.ttf"},
        {Entry("x.dll", FileKind::SystemCom), "{system}/x.dll"},
        {Entry("u.txt", FileKind::Program, "", FileEntryFlag::ToUninstallDataDir), "{uninstall}/u.txt"},
        {Entry("old.txt", FileKind::Program, "new.txt"), "new.txt"},  // a destination without a backslash renames
        {Entry("sub\\a.txt", FileKind::Program, "docs\\"), "docs/a.txt"},
        {Entry("a.txt", FileKind::Program, "%InstallDir%\\docs\\"), "docs/a.txt"},
        {Entry("a.txt", FileKind::Program, "%AppDataDir%\\Acme\\\\"), "{AppDataDir}/Acme/a.txt"},
        {Entry("a.txt", FileKind::Shared, "more\\b.txt"), "{shared}/more/b.txt"},
        {Entry("a.txt", FileKind::Program, "c:\\Tools\\"), "{C}/Tools/a.txt"},
        {Entry("a.txt", FileKind::Program, "\\\\server\\share\\"), "{UNC}/server/share/a.txt"},
        {Entry("|Gr\xC3\xBC\xC3\x9F" "e.txt"), "Gr\xC3\xBC\xC3\x9F" "e.txt"},  // the "|" form is UTF-8
        {Entry("Gr\xFC\xDF" "e.txt"), "Gr\xC3\xBC\xC3\x9F" "e.txt"},          // else code page 1252
        // Paths that would leave the folder or cannot be Windows names.
        {Entry("..\\..\\etc\\passwd"), nullptr},
        {Entry("a.txt", FileKind::Program, "..\\"), nullptr},
        {Entry("a.txt", FileKind::Program, "docs\\..\\..\\"), nullptr},
        {Entry("a/../../b"), nullptr},
        {Entry("a\\\\b"), nullptr},
        {Entry("x:y"), nullptr},
        {Entry("name."), nullptr},
        {Entry("tab\there"), nullptr},
        {Entry("x", 3), "x"},  // a kind that is none: the reader reports it before extract sees the entry
    };
    for (const Case& c : cases) {
        std::string path, error;
        bool ok = ExtractPathOf(c.entry, path, error);
        SCOPED_TRACE(std::string(c.entry.name.Text()) + " / " + c.entry.destination.Text());
        if (c.path) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_FALSE(ok) << path;
            EXPECT_FALSE(error.empty());
        }
    }
}

// Each value must come back from a FileTimestamp to the exact second. The negative one, -86401, is
// 1969-12-30 23:59:59, which goes wrong if the division into days rounds toward zero; 253402300799
// is the last second of the year 9999.
TEST(ExtractPathTest, TimeStampsTurnBackIntoTheSecondsTheyCameFrom) {
    for (int64_t s : {int64_t{0}, int64_t{951782400} /* 2000-02-29 */, int64_t{1700000000}, int64_t{-86401},
                      int64_t{4102444799} /* 2099-12-31 23:59:59 */, int64_t{253402300799}}) {
        // Starts at -1, which is none of the tested values, so a conversion that returns true
        // without storing a result fails the comparison.
        int64_t back = -1;
        ASSERT_TRUE(UnixTimeOf(TimestampFromUnixTime(s), back));
        EXPECT_EQ(back, s);
    }
    FileTimestamp noDate;
    int64_t unused;
    EXPECT_FALSE(UnixTimeOf(noDate, unused));
    FileTimestamp dateOnly = TimestampFromUnixTime(1700000000);
    // An hour of -1 leaves a stamp with a date but no time, and it converts to midnight of that
    // day: 1700000000 / 86400 is 19675 whole days, and 19675 * 86400 is 1699920000.
    dateOnly.Hour = -1;
    ASSERT_TRUE(UnixTimeOf(dateOnly, unused));
    EXPECT_EQ(unused, 1700000000 / 86400 * 86400);
}

// Each test works on real files in a temporary folder named after itself, so tests of this fixture
// that run at the same time in separate processes do not share files.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("bw-extract-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was broken off may have left this folder behind, and old files would upset
        // the checks for files that must not exist.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "src" / "data" / "deep");
        Write("src/app.exe", "MZ program");
        // At 70003 bytes this file is longer than 17 blocks of 4096, and its different last three
        // bytes show whether the tail came through.
        Write("src/data/one.dat", std::string(70000, 'x') + "end");
        Write("src/data/deep/two.dat", "two");
        Write("src/empty.txt", "");
        Write("src/common.dll", "shared library");
        std::vector<uint8_t> stub = stubfixture::MakeStub();
        std::ofstream(folder_ / "stub.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read right after. Folders in the name must exist already, since a stream creates
    // none.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, just like an empty file, so whether a
    // file exists has to be checked separately.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The extra options land directly after the [options] heading, so each must end with a
    // newline, or the next heading would join its line.
    std::string BuildInstaller(const std::string& extraOptions = "") {
        Write("p.toml", "[product]\nname = \"Extracted\"\n[options]\n" + extraOptions +
                            "[[files]]\nsource = \"src/app.exe\"\ntime = 2021-03-04T05:06:07\n"
                            "[[files]]\nsource = \"src/data/**/*\"\ndir = \"data\"\n"
                            "[[files]]\nsource = \"src/empty.txt\"\n"
                            "[[files]]\nsource = \"src/common.dll\"\nkind = \"shared\"\n");
        BuildOptions options;
        options.project = (folder_ / "p.toml").string();
        options.output = (folder_ / "setup.exe").string();
        options.stub = (folder_ / "stub.exe").string();
        options.sourceDateEpoch = 1600000000;
        options.blockSize = 4096;  // entries across blocks
        BuildOutcome built = RunBuild(options);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a string does not allow.
        EXPECT_TRUE(built.ok) << (built.errors.empty() ? "" : built.errors[0]);
        return options.output;
    }
    int64_t Seconds(const fs::path& p) {
        // The epoch of the file clock differs between standard libraries, so the time is first
        // converted to the system clock, which counts from 1970.
        auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
        return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    }
    fs::path folder_;
};

TEST_F(ExtractTest, GivesBackEveryFileWithItsFolderAndTime) {
    std::string installer = BuildInstaller();
    InstallerContents contents;
    std::string problem;
    ASSERT_TRUE(VerifyInstallerFile(installer, contents, problem)) << problem;

    const fs::path out = folder_ / "out";
    ExtractOutcome x = ExtractInstallerFile(installer, out.string());
    ASSERT_TRUE(x.ok) << x.error;
    EXPECT_EQ(x.files, 5);
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) found.push_back(fs::relative(e.path(), out).generic_string());
    // Directory iteration has no fixed order, so the list is sorted before it is compared. "{"
    // sorts after the lower-case letters, which puts the shared file last.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"app.exe", "data/deep/two.dat", "data/one.dat", "empty.txt",
                                               "{shared}/common.dll"}));
    for (const char* name : {"app.exe", "data/one.dat", "data/deep/two.dat", "empty.txt"})
        EXPECT_EQ(Read(out / name), Read(folder_ / "src" / name)) << name;
    EXPECT_EQ(Read(out / "{shared}/common.dll"), "shared library");
    // 2021-03-04T05:06:07 as the project gives it; SOURCE_DATE_EPOCH for the rest.
    EXPECT_EQ(Seconds(out / "app.exe"), 1614834367);
    EXPECT_EQ(Seconds(out / "data/one.dat"), 1600000000);

    // A folder that holds something is left alone.
    ExtractOutcome again = ExtractInstallerFile(installer, out.string());
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.error.find("not empty"), std::string::npos) << again.error;
}

// Checked before compressing starts: an output folder that cannot be written, with the system's reason.
TEST_F(ExtractTest, BuildNamesAnOutputFolderItCannotWrite) {
    // Called for the project file it writes; it also shows that the same project builds when the
    // output folder exists.
    BuildInstaller();
    BuildOptions options;
    options.project = (folder_ / "p.toml").string();
    options.output = (folder_ / "missing" / "setup.exe").string();
    options.stub = (folder_ / "stub.exe").string();
    bool compressed = false;
    options.progress = [&](uint64_t, uint64_t) { compressed = true; };
    BuildOutcome built = RunBuild(options);
    EXPECT_FALSE(built.ok);
    ASSERT_EQ(built.errors.size(), 1u);
    EXPECT_EQ(built.errors[0], options.output + ": cannot write into its folder: No such file or directory");
    EXPECT_FALSE(compressed);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

// A signing command that fails, or leaves no signature, writes no installer; its words are quoted paths.
TEST_F(ExtractTest, SigningThatFailsWritesNothing) {
    struct Case {
        const char* command;
        const char* options;
        const char* error;
    } cases[] = {
        // The uninstaller image is signed first, the installer last.
        {"cp {in} {out}", "", "signing the uninstaller: signing left no signature in the uninstaller"},
        {"cp {in} {out}", "build_uninstaller_image = false\n", "left no signature in the installer"},
        {"echo no key >&2; false {in}", "", "the signing command failed (exit code 1): no key"},
    };
    for (const Case& c : cases) {
        Write("p.toml", std::string("[product]\nname = \"S\"\n[options]\n") + c.options +
                            "[[files]]\nsource = \"src/app.exe\"\n[signing]\ncommand = \"" + c.command + "\"\n");
        BuildOptions options;
        options.project = (folder_ / "p.toml").string();
        // The space and the apostrophe test the quoting wherever this name becomes part of a shell
        // command.
        options.output = (folder_ / "it's setup.exe").string();
        options.stub = (folder_ / "stub.exe").string();
        BuildOutcome built = RunBuild(options);
        EXPECT_FALSE(built.ok) << c.command;
        ASSERT_FALSE(built.errors.empty()) << c.command;
        EXPECT_NE(built.errors[0].find(c.error), std::string::npos) << built.errors[0];
        // Looks for the name anywhere in a file name, so a leftover temporary file named after the
        // installer is caught too.
        for (auto& e : fs::directory_iterator(folder_))
            EXPECT_EQ(e.path().filename().string().find("setup.exe"), std::string::npos) << e.path();
    }
    // Both {in} are replaced, and each path is put in single quotes. An apostrophe cannot stand
    // inside those, so the quotes are closed, an escaped apostrophe is added and they are opened
    // again.
    EXPECT_EQ(SigningCommand("sign {in} -o {out} {in}", "a b", "it's"), "sign 'a b' -o 'it'\\''s' 'a b'");
}

TEST_F(ExtractTest, ADamagedInstallerIsNamedAndWritesNothing) {
    std::string installer = BuildInstaller("verify_checksums = true\n");
    std::string bytes = Read(installer);
    InstallerContents good;
    std::string problem;
    // The undamaged installer has to pass first, and this call also fills in the offsets from
    // which the table below picks its bytes.
    ASSERT_TRUE(VerifyInstallerFile(installer, good, problem)) << problem;
    struct Case {
        const char* name;
        size_t offset;
        const char* finds;
    } cases[] = {
        {"a byte of the archive", static_cast<size_t>(good.archiveFileOffset + 40), "code 55"},
        {"the magic", good.pointerToRawData, "code 20"},
        {"a program byte", good.pointerToRawData - 8, "code 40"},  // zero padding before the raw data
    };
    for (const Case& c : cases) {
        std::string damaged = bytes;
        // XOR with a nonzero value changes whatever byte is there. As the string is a fresh copy
        // in each round, every case differs from the good installer in exactly one byte.
        damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 0x5A);
        Write("damaged.exe", damaged);
        InstallerContents contents;
        std::string found;
        EXPECT_FALSE(VerifyInstallerFile((folder_ / "damaged.exe").string(), contents, found)) << c.name;
        EXPECT_NE(found.find(c.finds), std::string::npos) << c.name << ": " << found;
        const fs::path out = folder_ / "damaged-out";
        // Without this, output left by one case could make the next fail because the folder is not
        // empty instead of because of the damage.
        fs::remove_all(out);
        ExtractOutcome x = ExtractInstallerFile((folder_ / "damaged.exe").string(), out.string());
        EXPECT_FALSE(x.ok) << c.name;
        EXPECT_NE(x.error.find(c.finds), std::string::npos) << c.name << ": " << x.error;
        EXPECT_EQ(x.files, 0) << c.name;
    }
}

}  // namespace

namespace {

TEST(ProgressLineTest, ShowsBytesRateAndTimeLeft) {
    EXPECT_EQ(ProgressLine::Text(0, 80000000, 0), "compressing 0.0 of 80.0 MB (0%)");
    EXPECT_EQ(ProgressLine::Text(2000, 80000000, 0.2), "compressing 0.0 of 80.0 MB (0%)");
    // One MB is 1,000,000 bytes here: 20 MB in 4 s is 5.0 MB/s, so the remaining 60 MB take 12 s.
    // Once all bytes are done, the rate stays and the time left goes.
    EXPECT_EQ(ProgressLine::Text(20000000, 80000000, 4), "compressing 20.0 of 80.0 MB (25%), 5.0 MB/s, 0:12 left");
    EXPECT_EQ(ProgressLine::Text(80000000, 80000000, 16), "compressing 80.0 of 80.0 MB (100%), 5.0 MB/s");
    // At 1 MB/s the remaining 7999 MB take 7999 s, which is 2 h 13 min 19 s. The hours are written
    // just when there are some, as "0:12" above shows.
    EXPECT_EQ(ProgressLine::Text(1000000, 8000000000, 1), "compressing 1.0 of 8000.0 MB (0%), 1.0 MB/s, 2:13:19 left");
}

}  // namespace
