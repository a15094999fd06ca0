// Installations end to end: products built with the builder and the 64-bit stub, installed silently under wine,
// and what they left in the prefix.
#include <gtest/gtest.h>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

constexpr const char* kHelloDir = "C:\\Program Files\\Brackwater Examples\\Hello";

std::string In(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

class Install : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
    }
    static WineSession& session() { return WineSession::Get(); }

    // Builds the product, copies it into the prefix and runs it with the arguments.
    RunResult RunInstaller(const BuiltProduct& product, const std::vector<std::string>& args,
                           const std::string& windowsDir) {
        EXPECT_TRUE(product.ok) << product.error;
        std::string setup = session().Install(product.hostPath, windowsDir);
        return session().Run(setup, args, 120);
    }
};

TEST_F(Install, HelloInstallsSilently) {
    RunResult run = RunInstaller(BuildExampleHello(), {"/a"}, "C:\\bw\\hello");
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    for (const char* file : {"README.txt", "LICENSE.txt", "docs\\notes.txt", "lib\\engine\\hello-engine.txt"})
        EXPECT_TRUE(session().ReadFile(In(kHelloDir, file)).has_value()) << file;
    EXPECT_TRUE(session().ReadFile("C:\\Program Files\\Common Files\\Brackwater Examples\\hello-common.txt"));
    // The post-installation batch ran with the prologue's variables.
    auto marker = session().ReadFile(In(kHelloDir, "installed.txt"));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, std::string("Installed in ") + kHelloDir + "\r\n");
    auto log = session().ReadFile(In(kHelloDir, "Uninstall\\Install.LOG"));
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->rfind("Installation log for: Hello\r\n", 0), 0u) << *log;
    EXPECT_TRUE(session().ReadFile(In(kHelloDir, "Uninstall\\Uninstall.DAT")).has_value());
}

// Refusals end silently in automatic mode with exit code 1 and install nothing.
TEST_F(Install, RefusalsEndSilentlyAndInstallNothing) {
    struct Case {
        const char* name;
        const char* extra;  // project lines
        std::vector<std::string> args;
    } cases[] = {
        {"excluded", "excluded_systems = [\"windows10\", \"windows7\", \"windows_xp\"]\n", {"/a"}},
        {"password-missing", "[wizard]\npassword = \"Secret9\"\n", {"/a"}},
        {"password-wrong", "[wizard]\npassword = \"Secret9\"\n", {"/a", "/p:secret9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = std::string("C:\\bw-refused\\") + c.name;
        std::string project = std::string("[product]\nname = \"Refused ") + c.name + "\"\ninstall_dir = '" + dir +
                              "'\n" + c.extra + "\n[[files]]\nsource = \"a.txt\"\n";
        RunResult run = RunInstaller(BuildProduct(std::string("refused-") + c.name, project, {{"a.txt", "a"}}),
                                     c.args, "C:\\bw\\refused");
        EXPECT_EQ(run.exitCode, 1) << "output in " << run.outputPath;
        EXPECT_FALSE(session().ReadFile(dir + "\\a.txt").has_value());
    }
}

TEST_F(Install, PasswordAnsweredOnTheCommandLine) {
    std::string project =
        "[product]\nname = \"Guarded\"\ninstall_dir = 'C:\\bw-guarded'\n[wizard]\npassword = \"Secret9\"\n"
        "[[files]]\nsource = \"a.txt\"\n";
    RunResult run = RunInstaller(BuildProduct("guarded", project, {{"a.txt", "guarded"}}), {"/a", "/p:Secret9"},
                                 "C:\\bw\\guarded");
    EXPECT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    EXPECT_EQ(session().ReadFile("C:\\bw-guarded\\a.txt").value_or(""), "guarded");
}

}  // namespace
}  // namespace bwtest
