// The i686 stub end to end, once: examples/hello built with it is installed silently and uninstalled again under
// wine's 32-bit loader (which runs through qemu on these machines: a minute or two per process start).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

// A 32-bit program on 64-bit Windows: the 32-bit program files folder and the 32-bit registry view.
constexpr const char* kFolder = "C:\\Program Files (x86)\\Brackwater Examples\\Hello";
constexpr const char* kKey = "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello";

TEST(Smoke32, InstallsAndUninstallsHello) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    BuiltProduct hello = BuildExampleHello(/*x64=*/false);
    ASSERT_TRUE(hello.ok) << hello.error;
    const std::string setup = session.Install(hello.hostPath, "C:\\bw\\smoke32");

    RunResult install = session.Run(setup, {"/a"}, 600, /*use32BitLoader=*/true);
    std::printf("32-bit installation: %.1f s\n", install.seconds);
    ASSERT_EQ(install.exitCode, 0) << "output in " << install.outputPath;
    EXPECT_EQ(session.ReadFile(std::string(kFolder) + "\\installed.txt").value_or(""),
              std::string("Installed in ") + kFolder + "\r\n");
    ASSERT_TRUE(session.ExportRegistry(kKey).has_value());

    const std::string uninstaller = std::string(kFolder) + "\\Uninstall\\Uninstall.exe";
    RunResult uninstall = session.Run(uninstaller, {"/a", "/u:Hello"}, 600, /*use32BitLoader=*/true);
    std::printf("32-bit uninstallation: %.1f s\n", uninstall.seconds);
    EXPECT_EQ(uninstall.exitCode, 0) << "output in " << uninstall.outputPath;
    // Removal is complete when the exit code arrives; the self-removal batch then takes the program itself.
    EXPECT_FALSE(session.ReadFile(std::string(kFolder) + "\\README.txt").has_value());
    EXPECT_FALSE(session.ExportRegistry(kKey).has_value());
    for (int i = 0; i < 600 && session.ReadFile(uninstaller); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(session.ReadFile(uninstaller).has_value()) << "the self-removal batch did not take the uninstaller";
}

}  // namespace
}  // namespace bwtest
