// The i686 stub, started once under wine's 32-bit loader (which runs through qemu on these machines: a minute
// or two per process start), with the dialog watcher beside it.
#include <gtest/gtest.h>

#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

TEST(Smoke32, UsageBoxAndExitCode) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    const std::string stub = session.Install(session.binDir() + "/brackwater-stub.exe");
    ASSERT_FALSE(stub.empty()) << "cannot install " << session.binDir() << "/brackwater-stub.exe";

    DialogRun run = session.RunBesideWatcher(stub, {"/x"}, {{"OK"}, 1, 600}, /*use32BitLoader=*/true);
    std::printf("32-bit stub run: %.1f s\n", run.seconds);

    ASSERT_TRUE(run.log.errors.empty()) << run.log.errors.front() << " (records: " << run.recordPath << ")";
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    const DialogRecord& box = run.log.dialogs[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.MessageText(), UsageText("Illegal command line atom:\n/x", "brackwater-stub.exe"));
    EXPECT_TRUE(box.pressed);
    ASSERT_TRUE(run.exitCode.has_value()) << "the stub did not end";
    EXPECT_EQ(*run.exitCode, 1u);
}

}  // namespace
}  // namespace bwtest
