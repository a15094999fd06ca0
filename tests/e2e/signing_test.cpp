// Signed installers: a throwaway certificate authority made for the test run signs installers with
// osslsigncode; they pass their own checks (verify_checksums on, the archive in the section or after it), install
// under wine64, and osslsigncode accepts them; a changed byte under the signature fails the installer's own check.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/verify_extract.h"
#include "tests/e2e/product_fixture.h"
#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command, const std::string& log) {
    int status = std::system((command + " >>'" + log + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Signing : public testing::Test {
protected:
    // The authority and a code-signing certificate it issued, as a PKCS#12 file: made once per run.
    static void SetUpTestSuite() {
        folder_ = new std::string(WineSession::Get().dir() + "/signing");
        fs::remove_all(*folder_);
        fs::create_directories(*folder_);
        const std::string& d = *folder_;
        const std::string log = d + "/ca.log";
        std::ofstream(d + "/ext.cnf") << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                         "extendedKeyUsage=codeSigning\n";
        caReady_ =
            Shell("cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
                  "-subj '/CN=Brackwater Test CA' -addext basicConstraints=critical,CA:TRUE "
                  "-addext keyUsage=critical,keyCertSign,cRLSign", log) == 0 &&
            Shell("cd '" + d + "' && openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr "
                  "-subj '/CN=Brackwater Test Signer'", log) == 0 &&
            Shell("cd '" + d + "' && openssl x509 -req -in sign.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
                  "-out sign.crt -days 2 -extfile ext.cnf", log) == 0 &&
            Shell("cd '" + d + "' && openssl pkcs12 -export -out sign.p12 -inkey sign.key -in sign.crt "
                  "-certfile ca.crt -passout pass:test-only", log) == 0;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(WineSession::Get().ok()) << WineSession::Get().error();
        ASSERT_TRUE(caReady_) << ReadText(*folder_ + "/ca.log");
    }
    // Signs `in` into `out` with the test certificate.
    static std::string Sign(const std::string& in, const std::string& out) {
        fs::remove(out);
        const std::string log = *folder_ + "/sign.log";
        if (Shell("osslsigncode sign -pkcs12 '" + *folder_ + "/sign.p12' -pass test-only -in '" + in + "' -out '" +
                      out + "'",
                  log) != 0)
            return "osslsigncode sign failed: " + ReadText(log);
        return {};
    }
    static bool OsslVerifies(const std::string& file) {
        return Shell("osslsigncode verify -CAfile '" + *folder_ + "/ca.crt' -in '" + file + "'",
                     *folder_ + "/verify.log") == 0;
    }
    static std::string* folder_;
    static bool caReady_;
};
std::string* Signing::folder_ = nullptr;
bool Signing::caReady_ = false;

TEST_F(Signing, ASignedInstallerPassesItsChecksInstallsAndVerifies) {
    WineSession& session = WineSession::Get();
    for (bool archiveInFile : {false, true}) {
        SCOPED_TRACE(archiveInFile ? "archive after the section" : "archive in the section");
        const std::string name = archiveInFile ? "signed-in-file" : "signed";
        // The uninstaller as a plain copy of the installer, so that it carries the signature too.
        // One is signed by the builder itself ([signing] with the PKCS#12 file), the other afterwards.
        const std::string project = "[product]\nname = \"Signed " + name + "\"\ninstall_dir = 'C:\\bw-" + name +
                                    "'\n[options]\nverify_checksums = true\nbuild_uninstaller_image = false\n" +
                                    (archiveInFile ? "archive_in_file = true\n" : "") +
                                    "[[files]]\nsource = \"a.txt\"\n" +
                                    (archiveInFile ? "" : "[signing]\npkcs12 = '" + *folder_ + "/sign.p12'\n"
                                                          "password_env = \"BW_TEST_SIGNING_PASSWORD\"\n");
        setenv("BW_TEST_SIGNING_PASSWORD", "test-only", 1);
        BuiltProduct built = BuildProduct(name, project, {{"a.txt", std::string(1001, 's')}});
        unsetenv("BW_TEST_SIGNING_PASSWORD");
        ASSERT_TRUE(built.ok) << built.error;
        std::string signedPath = built.hostPath;
        if (archiveInFile) {
            signedPath = built.hostPath + ".signed.exe";
            ASSERT_EQ(Sign(built.hostPath, signedPath), "");
        }
        EXPECT_TRUE(OsslVerifies(signedPath)) << ReadText(*folder_ + "/verify.log");

        InstallerContents contents;
        std::string problem;
        EXPECT_TRUE(VerifyInstallerFile(signedPath, contents, problem)) << problem;
        EXPECT_TRUE(contents.isSigned);

        const std::string setup = session.Install(signedPath, "C:\\bw\\" + name);
        RunResult run = session.Run(setup, {"/a"}, 120);
        ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
        const std::string uninstaller = session.HostPath("C:\\bw-" + name + "\\Uninstall\\Uninstall.exe");
        ASSERT_TRUE(fs::exists(uninstaller));
        EXPECT_TRUE(OsslVerifies(uninstaller)) << ReadText(*folder_ + "/verify.log");
    }
}

// The builder signs the uninstaller image too ([signing] with the default uninstaller image): the build warns of
// nothing, the installed Uninstall.exe is the signed image (osslsigncode accepts it), and it uninstalls.
TEST_F(Signing, TheUninstallerImageIsSignedAtBuildTime) {
    WineSession& session = WineSession::Get();
    const std::string dir = *folder_ + "/uninstaller";
    fs::create_directories(dir);
    std::ofstream(dir + "/a.txt") << "signed uninstaller";
    std::ofstream(dir + "/product.toml")
        << "[product]\nname = \"Signed Uninstaller\"\ninstall_dir = 'C:\\bw-signed-uninstaller'\n"
           "[options]\nverify_checksums = true\n[[files]]\nsource = \"a.txt\"\n"
           "[signing]\npkcs12 = '" + *folder_ + "/sign.p12'\npassword_env = \"BW_TEST_SIGNING_PASSWORD\"\n";
    const std::string setupPath = dir + "/setup.exe", log = dir + "/build.log";
    const int built = Shell("BW_TEST_SIGNING_PASSWORD=test-only SOURCE_DATE_EPOCH=1700000000 '" + session.binDir() +
                                "/brackwater' build --arch x64 '" + dir + "/product.toml' -o '" + setupPath + "'",
                            log);
    ASSERT_EQ(built, 0) << ReadText(log);
    EXPECT_EQ(ReadText(log).find("warning"), std::string::npos) << ReadText(log);
    EXPECT_TRUE(OsslVerifies(setupPath)) << ReadText(*folder_ + "/verify.log");
    EXPECT_FALSE(fs::exists(dir + "/setup.exe.uninstaller.exe"));

    const std::string setup = session.Install(setupPath, "C:\\bw\\signed-uninstaller");
    RunResult run = session.Run(setup, {"/a"}, 120);
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    const std::string uninstallerWin = "C:\\bw-signed-uninstaller\\Uninstall\\Uninstall.exe";
    const std::string uninstaller = session.HostPath(uninstallerWin);
    ASSERT_TRUE(fs::exists(uninstaller));
    EXPECT_TRUE(OsslVerifies(uninstaller)) << ReadText(*folder_ + "/verify.log");
    // No more than the image and its signature: far smaller than the installer, which carries the payload.
    EXPECT_LT(fs::file_size(uninstaller), fs::file_size(setupPath));
    RunResult removed = session.Run(uninstallerWin, {"/a", "/u:Signed Uninstaller"}, 120);
    EXPECT_EQ(removed.exitCode, 0) << "output in " << removed.outputPath;
    EXPECT_FALSE(session.ReadFile("C:\\bw-signed-uninstaller\\a.txt").has_value());
}

// A byte under the signature (the end of the stub's last section) changed after signing: osslsigncode rejects
// the file, verify names code 40, and the installer stops with it.
TEST_F(Signing, AByteChangedAfterSigningFailsTheInstallersOwnCheck) {
    WineSession& session = WineSession::Get();
    BuiltProduct built =
        BuildProduct("signed-changed", "[product]\nname = \"Changed\"\n[options]\nverify_checksums = true\n"
                                       "[[files]]\nsource = \"a.txt\"\n",
                     {{"a.txt", "a"}});
    ASSERT_TRUE(built.ok) << built.error;
    const std::string signedPath = built.hostPath + ".signed.exe";
    ASSERT_EQ(Sign(built.hostPath, signedPath), "");
    InstallerContents good;
    std::string problem;
    ASSERT_TRUE(VerifyInstallerFile(signedPath, good, problem)) << problem;

    std::string bytes = ReadText(signedPath);
    bytes[good.pointerToRawData - 8] = static_cast<char>(bytes[good.pointerToRawData - 8] ^ 0x5A);
    std::ofstream(signedPath, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(OsslVerifies(signedPath));
    EXPECT_FALSE(VerifyInstallerFile(signedPath, good, problem));
    EXPECT_NE(problem.find("code 40"), std::string::npos) << problem;

    const std::string path = "C:\\bw\\signed-changed\\setup.exe";
    ASSERT_TRUE(session.WriteFile(path, bytes));
    DialogRun run = session.RunWithDialogs(path, {{"OK"}, 1, 30});
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    EXPECT_EQ(run.log.dialogs[0].MessageText(), CorruptInstallerText(40));
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 1u);
}

}  // namespace
}  // namespace bwtest
