// The stub's command line end to end: the 64-bit stub (without payload) under wine64, one process per case,
// the message box read and answered by the dialog watcher.
#include <gtest/gtest.h>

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
    {"ValidAtomsReachThePayload", "/a -A / /MIN /n:one /n:\"two words\" /d:\"C:\\Program Files\\x\" /r:\"p `q`\"",
     kNoInstallationDataText},
    // Only 19 atoms are examined: the illegal 20th is never seen.
    {"TwentiethAtomIgnored", "/a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /x",
     kNoInstallationDataText},
    {"NineteenthAtomExamined", "/a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /x",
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

INSTANTIATE_TEST_SUITE_P(Stub64, CommandLineTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace bwtest
