// The builder's command line as a setup author meets it: --version, --help for each command, exit codes 0/1/2,
// and a build whose output goes to files (not a terminal) prints its summary and nothing else; the Windows
// builder under wine64 makes the same installer as the Linux one.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

// One finished run of the builder. exitCode stays -1 unless the process ended normally, so a crash
// never matches an expected code.
struct Ran {
    int exitCode = -1;
    std::string out, err;
};

class BuilderCli : public testing::Test {
protected:
    void SetUp() override {
        // The folder has a fixed name, so it is emptied here as well as in TearDown: files left by
        // an aborted run must not pass for fresh output.
        folder_ = testing::TempDir() + "bw-builder-cli";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The line goes through the shell: env stands in front as an assignment for this one command,
    // and args is pasted in as it is, so callers put single quotes around paths. Each call
    // overwrites the out and err files, which is why their text is copied into the result.
    Ran Run(const std::string& args, const std::string& env = "") {
        const std::string bin = WineSession::Get().binDir();
        std::string command = env + " '" + bin + "/brackwater' " + args + " >'" + folder_ + "/out' 2>'" + folder_ + "/err'";
        int status = std::system(command.c_str());
        Ran r;
        // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS turns it back into 2.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Read(folder_ + "/out");
        r.err = Read(folder_ + "/err");
        return r;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string folder_;
};

TEST_F(BuilderCli, VersionHelpAndExitCodes) {
    Ran version = Run("--version");
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(version.out.rfind("brackwater ", 0), 0u) << version.out;
    for (const char* command : {"build", "inspect", "verify", "extract"}) {
        Ran help = Run(std::string(command) + " --help");
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find(std::string("Usage: brackwater ") + command), std::string::npos) << help.out;
        EXPECT_EQ(Run(std::string("help ") + command).out, help.out) << command;
    }
    // Mistakes in the command line itself expect 2, work that fails expects 1. The "missing" names
    // are relative, so no such files may exist in the test's working directory.
    struct Case {
        const char* args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"", 2, "no command given"},
        {"bild x.toml", 2, "unknown command 'bild'"},
        {"build x.toml -o", 2, "-o needs a file name"},
        {"build x.toml -o y.exe --level max", 2, "--level takes fast, default or dense"},
        {"extract setup.exe", 2, "extract needs -o DIR"},
        {"verify a.exe b.exe", 2, "verify takes one installer"},
        {"verify missing.exe", 1, "cannot read"},
        {"build missing.toml -o y.exe --stub missing.exe", 1, "no installer written"},
    };
    for (const Case& c : cases) {
        Ran r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

TEST_F(BuilderCli, ABuildWithoutATerminalPrintsOnlyItsSummary) {
    const std::string bin = WineSession::Get().binDir();
    const std::string build = "build '" BW_SOURCE_DIR "/examples/hello/hello.toml' -o '" + folder_ +
                              "/setup.exe' --stub '" + bin + "/brackwater-stub.exe'";
    Ran plain = Run(build, "SOURCE_DATE_EPOCH=1700000000");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out.find(folder_ + "/setup.exe: "), 0u) << plain.out;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 1) << plain.out;
    // The same output path again: the quiet build also has to replace the existing setup.exe
    // without a word.
    Ran quiet = Run(build + " --quiet", "SOURCE_DATE_EPOCH=1700000000");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// The Windows builder (brackwater.exe, cross-built) under wine64 makes the same installer as the Linux builder,
// byte for byte, from the same project and SOURCE_DATE_EPOCH, for both stubs.
TEST_F(BuilderCli, TheWindowsBuilderMakesTheSameInstaller) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    const std::string bin = session.binDir();
    ASSERT_TRUE(std::filesystem::exists(bin + "/brackwater.exe")) << "scripts/build.sh win64 builds it";
    const std::string dir = "C:\\bw\\winbuilder";
    // No --stub is passed in this test, so the builder has to find the stubs itself; here they lie
    // in its own folder.
    for (const char* program : {"brackwater.exe", "brackwater-stub.exe", "brackwater-stub64.exe"})
        session.Install(bin + "/" + program, dir);
    const std::string project = session.HostPath(dir + "\\hello");
    // The copy below does not overwrite, so it would fail on files left by an earlier run.
    std::filesystem::remove_all(project);
    std::filesystem::copy(BW_SOURCE_DIR "/examples/hello", project, std::filesystem::copy_options::recursive);

    for (const char* arch : {"x86", "x64"}) {
        SCOPED_TRACE(arch);
        const std::string linuxSetup = folder_ + "/setup-" + arch + ".exe";
        Ran onLinux = Run("build '" BW_SOURCE_DIR "/examples/hello/hello.toml' -o '" + linuxSetup + "' --arch " + arch,
                        "SOURCE_DATE_EPOCH=1700000000");
        ASSERT_EQ(onLinux.exitCode, 0) << onLinux.err;
        const std::string windowsSetup = dir + "\\setup-" + arch + ".exe";
        // The wine run takes its environment from this process, so the variable is set here and
        // removed before the next assertion, which could leave the test early.
        setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
        RunResult windows = session.Run(dir + "\\brackwater.exe",
                                        {"build", dir + "\\hello\\hello.toml", "-o", windowsSetup, "--arch", arch}, 120);
        unsetenv("SOURCE_DATE_EPOCH");
        ASSERT_EQ(windows.exitCode, 0) << "output in " << windows.outputPath;
        const std::string built = Read(session.HostPath(windowsSetup));
        // Without this, two unreadable installers would both read as empty and compare equal.
        ASSERT_FALSE(built.empty());
        // Compared inside EXPECT_TRUE so that a difference prints the size and not both binaries.
        EXPECT_TRUE(built == Read(linuxSetup)) << "the installers differ (" << built.size() << " bytes from Windows)";
    }
}

}  // namespace
}  // namespace bwtest
