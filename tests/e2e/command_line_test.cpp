// The stub's command line end to end: the 64-bit stub (without payload) under wine64, one process per case,
// the message box read and answered by the dialog watcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

constexpr const char* kStub = "brackwater-stub64.exe";

struct CommandLineCase {
    const char* name;
    std::string arguments;  // the command-line tail, exactly as the stub receives it
    std::string message;    // the expected text of the one message box
};

// ctest shows the parameter: its name, not its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

std::string Usage(const std::string& reason) { return UsageText(reason, kStub); }

const CommandLineCase kCases[] = {
    {"IllegalAtom", "/x", Usage("Illegal command line atom:\n/x")},
    {"UninstallWithoutName", "/u", Usage("Product name required")},
    {"UninstallWordWithoutColon", "/uninstall", Usage("Product name required")},
    {"NoSwitchCharacter", "foo", Usage("Unexpected command line parameter:\nfoo")},
    {"RunWithoutOpeningQuote", "/r:prog", Usage("Illegal command line atom:\n/r:prog")},
    {"AutoIsNotA", "/auto", Usage("Illegal command line atom:\n/auto")},
    {"NoArguments", "", kNoInstallationDataText},
    // Valid atoms get as far as the payload, which this stub lacks.
    {"ValidAtomsReachThePayload", "/min / /MIN /n:one /n:\"two words\" /d:\"C:\\Program Files\\x\" /r:\"p `q`\"",
     kNoInstallationDataText},
    {"WholeQuotedAtomsReachThePayload", "\"/d:C:\\Program Files\\x\" \"/n:two words\"", kNoInstallationDataText},
    // Only 19 atoms are examined: the illegal 20th is never seen.
    {"TwentiethAtomIgnored", "/min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /x",
     kNoInstallationDataText},
    {"NineteenthAtomExamined", "/min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /min /x",
     Usage("Illegal command line atom:\n/x")},
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {
protected:
    static void SetUpTestSuite() {
        WineSession& session = WineSession::Get();
        if (session.ok()) stub_ = session.Install(session.binDir() + "/" + kStub);
    }
    static std::string stub_;
};
std::string CommandLineTest::stub_;

TEST_P(CommandLineTest, ShowsOneErrorBoxAndExitsWithOne) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    ASSERT_FALSE(stub_.empty()) << "cannot install " << session.binDir() << "/" << kStub;
    const CommandLineCase& c = GetParam();
    std::string commandLine = stub_;
    if (!c.arguments.empty()) commandLine += " " + c.arguments;

    DialogRun run = session.RunWithDialogs(commandLine, {{"OK"}, 1, 30});

    ASSERT_TRUE(run.log.errors.empty()) << run.log.errors.front() << " (records: " << run.recordPath << ")";
    EXPECT_TRUE(run.log.malformed.empty()) << run.log.malformed.front();
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    const DialogRecord& box = run.log.dialogs[0];
    EXPECT_EQ(box.process, kStub);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.MessageText(), c.message);
    EXPECT_EQ(box.Buttons(), std::vector<std::string>{"OK"});
    EXPECT_TRUE(box.pressed);
    ASSERT_TRUE(run.exitCode.has_value()) << "the stub did not end; records: " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 1u);
}

// /? shows the usage and ends with 0; with /a only the log has it.
TEST(CommandLineUsage, RequestedUsageExitsWithZero) {
    WineSession& session = WineSession::Get();
    if (!session.ok()) GTEST_SKIP() << session.error();
    const std::string stub = session.Install(session.binDir() + "/" + kStub);
    DialogRun run = session.RunWithDialogs(stub + " /?", {{"OK"}, 1, 30});
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    EXPECT_EQ(run.log.dialogs[0].caption, "Brackwater Setup");
    EXPECT_EQ(run.log.dialogs[0].MessageText(), Usage("Brackwater Setup"));
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 0u);

    const std::string log = session.NewRunFile("usage", ".log");
    DialogRun silent = session.RunWithDialogs(stub + " /a /? /l:\"" + log + "\"", {{"OK"}, 0, 30});
    EXPECT_TRUE(silent.log.dialogs.empty()) << "records: " << silent.recordPath;
    ASSERT_TRUE(silent.exitCode.has_value());
    EXPECT_EQ(*silent.exitCode, 0u);
    EXPECT_EQ(session.ReadFile(log).value_or("?"), Usage("Brackwater Setup") + "\r\nExit code: 0\r\n");
}

// With /a nothing waits for a person: the usage error, the fatal message and the corrupt-installer message go
// to the log (/l: wherever it stands, or the temporary folder) and the exit code is 1.
TEST(CommandLineUsage, AutomaticModeNeverShowsABox) {
    WineSession& session = WineSession::Get();
    if (!session.ok()) GTEST_SKIP() << session.error();
    const std::string stub = session.Install(session.binDir() + "/" + kStub);
    struct Silent {
        std::string arguments;
        std::string logged;
    };
    const Silent cases[] = {
        {"/x /a", Usage("Illegal command line atom:\n/x")},
        {"\"/a\" /u", Usage("Product name required")},
        {"/a", kNoInstallationDataText},
    };
    for (const Silent& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string log = session.NewRunFile("silent", ".log");
        DialogRun run = session.RunWithDialogs(stub + " " + c.arguments + " /l:\"" + log + "\"", {{"OK"}, 0, 30});
        EXPECT_TRUE(run.log.dialogs.empty()) << "records: " << run.recordPath;
        ASSERT_TRUE(run.exitCode.has_value()) << "records: " << run.recordPath;
        EXPECT_EQ(*run.exitCode, 1u);
        EXPECT_EQ(session.ReadFile(log).value_or("?"), c.logged + "\r\nExit code: 1\r\n");
    }
    // Without /l: the log of the early failure is in the temporary folder, named after the program.
    namespace fs = std::filesystem;
    std::vector<fs::path> temps;
    for (const auto& user : fs::directory_iterator(session.HostPath("C:\\users")))
        temps.push_back(user.path() / "Temp" / "brackwater-stub64.log");
    for (const fs::path& temp : temps) fs::remove(temp);
    DialogRun run = session.RunWithDialogs(stub + " /a /x", {{"OK"}, 0, 30});
    EXPECT_TRUE(run.log.dialogs.empty()) << "records: " << run.recordPath;
    std::string logged = "?";
    for (const fs::path& temp : temps) {
        std::ifstream in(temp, std::ios::binary);
        if (in) logged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(logged, Usage("Illegal command line atom:\n/x") + "\r\nExit code: 1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Stub64, CommandLineTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace bwtest
