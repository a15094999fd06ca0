// Runs the cross-compiled Windows unit tests (tests/win, bw_win_tests.exe) under wine64; they pass when the
// program exits with 0. Its GoogleTest output is printed when it fails.
#include <gtest/gtest.h>

#include "tests/e2e/wine_session.h"

#include <fstream>
#include <sstream>

namespace bwtest {
namespace {

TEST(WinTests, AllPass) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    const std::string program = session.Install(session.binDir() + "/tests/bw_win_tests.exe", "C:\\bw\\tests");
    ASSERT_FALSE(program.empty()) << "cannot install " << session.binDir() << "/tests/bw_win_tests.exe";
    // The stub beside the tests' folder, as in out/bin: the tests of its own resources load it from there.
    ASSERT_FALSE(session.Install(session.binDir() + "/brackwater-stub64.exe", "C:\\bw").empty());

    RunResult r = session.Run(program, {}, 500);

    std::ifstream in(r.outputPath);
    std::stringstream output;
    output << in.rdbuf();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << output.str();
}

}  // namespace
}  // namespace bwtest
