// The payload container end to end: installers written by WritePayload from the 64-bit stub run under wine64,
// intact ones and a table of damaged ones, each damaged one ending with its exact message box and exit code 1.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <cstdlib>
#include <random>

#include "builder/payload_writer.h"
#include "builder/verify_extract.h"
#include "core/fatal.h"
#include "core/lz_decode.h"
#include "core/pe_image.h"
#include "core/uninstaller_image.h"
#include "tests/e2e/install_data_fixture.h"
#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kStub = "brackwater-stub64.exe";
constexpr const char* kDir = "C:\\bw\\payload\\";

std::optional<Bytes> ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A valid stream that is mostly random bytes, so that the compressed block is one long literal run and a
// flipped byte in its middle still decodes (to other bytes).
PayloadInput SmallProduct(bool archiveInFile = false) {
    PayloadInput input;
    input.installationData = StreamOf(NoisyProduct(6000, archiveInFile));
    input.files = {{Bytes(300, 'a'), 300}, {Bytes(20, 'b'), 20}};
    input.archiveInFile = archiveInFile;
    return input;
}

std::string VersionText(const std::string& payloadVersion) {
    return "The installer version (27.0) does not match the version of Brackwater Setup (" + payloadVersion +
           ").  Close all applications and reinstall Brackwater Setup.";
}

class PayloadRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        WineSession& session = WineSession::Get();
        std::optional<Bytes> stub = ReadHost(session.binDir() + "/" + kStub);
        if (!stub) return;
        PayloadResult built = WritePayload(*stub, SmallProduct());
        if (!built.ok) return;
        installer_ = new PayloadResult(std::move(built));
        if (session.ok()) good_ = Write("good.exe", installer_->installer);
    }
    static void TearDownTestSuite() {
        delete installer_;
        installer_ = nullptr;
    }
    void SetUp() override {
        WineSession& session = WineSession::Get();
        ASSERT_TRUE(session.ok()) << session.error();
        ASSERT_NE(installer_, nullptr) << "cannot build an installer from " << session.binDir() << "/" << kStub;
        ASSERT_FALSE(good_.empty());
    }
    static std::string Write(const std::string& name, const Bytes& bytes) {
        std::string path = kDir + name;
        if (!WineSession::Get().WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            return {};
        return path;
    }
    static PayloadResult* installer_;
    static std::string good_;
};
PayloadResult* PayloadRun::installer_ = nullptr;
std::string PayloadRun::good_;

// No box and no page; the progress page of an installation may show while it runs.
void ExpectNoDialogAndExit(const DialogRun& run, uint32_t exitCode) {
    EXPECT_TRUE(run.log.errors.empty()) << run.log.errors.front();
    for (const DialogRecord& d : run.log.dialogs) {
        bool progressPage = false;
        for (const DialogControl& c : d.controls) progressPage = progressPage || c.id == 1007;
        EXPECT_TRUE(progressPage) << "a dialog appeared: " << d.caption << " " << d.MessageText();
    }
    ASSERT_TRUE(run.exitCode.has_value()) << "the stub did not end; records: " << run.recordPath;
    EXPECT_EQ(*run.exitCode, exitCode);
}
void ExpectNoDialogAndExitOne(const DialogRun& run) { ExpectNoDialogAndExit(run, 1); }

TEST_F(PayloadRun, IntactInstallersPassTheChecksAndEndQuietly) {
    WineSession& session = WineSession::Get();
    ExpectNoDialogAndExitOne(session.RunWithDialogs(good_, {{"OK"}, 0, 30}));

    // The archive after the section, and a payload from an older builder.
    std::optional<Bytes> stub = ReadHost(session.binDir() + "/" + kStub);
    PayloadResult inFile = WritePayload(*stub, SmallProduct(true));
    ASSERT_TRUE(inFile.ok) << inFile.error;
    ExpectNoDialogAndExitOne(session.RunWithDialogs(Write("in-file.exe", inFile.installer), {{"OK"}, 0, 30}));
    Bytes older = installer_->installer;
    Put32(older, installer_->layout.pointerToRawData + 4, 2650);
    ExpectNoDialogAndExitOne(session.RunWithDialogs(Write("older.exe", older), {{"OK"}, 0, 30}));
}

// The builder's own command line makes an installer of the example product that the stub installs.
TEST_F(PayloadRun, AnInstallerBuiltFromTheExampleProjectPassesTheChecks) {
    WineSession& session = WineSession::Get();
    const std::string out = session.HostPath("C:\\bw\\payload\\hello-setup.exe");
    const std::string command = "'" + session.binDir() + "/brackwater' build '" BW_SOURCE_DIR
                                "/examples/hello/hello.toml' -o '" + out + "' --stub '" + session.binDir() + "/" +
                                kStub + "' >'" + out + ".log' 2>&1";
    if (std::system(command.c_str()) != 0) {
        Bytes log = ReadHost(out + ".log").value_or(Bytes());
        FAIL() << command << "\n" << std::string(log.begin(), log.end());
    }
    // It installs silently (over an earlier installation when another test installed the product before).
    ExpectNoDialogAndExit(session.RunWithDialogs("C:\\bw\\payload\\hello-setup.exe /a", {{"OK"}, 0, 60}), 0);
}

struct Damage {
    const char* name;
    std::function<void(Bytes&, const PayloadLayout&)> change;
    std::string message;
    // The command line names the damaged file while the intact installer is what runs: damage that the loader
    // itself would refuse (the PE header offset, the section count) can only reach the stub this way.
    bool runIntact = false;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Offsets in the header of the payload section.
constexpr size_t kBuilderVersion = 4, kDataLength = 8, kFileSizeTable = 36;
constexpr size_t kFiles = 2;  // SmallProduct's

size_t DataBlock(const PayloadLayout& l) { return l.pointerToRawData + kFileSizeTable + 4 * kFiles; }

const Damage kDamages[] = {
    {"Magic", [](Bytes& f, const PayloadLayout& l) { f[l.pointerToRawData] ^= 0x01; }, CorruptInstallerText(20)},
    {"DataLengthZero", [](Bytes& f, const PayloadLayout& l) { Put32(f, l.pointerToRawData + kDataLength, 0); },
     CorruptInstallerText(22)},
    {"DataLength0x3200000",
     [](Bytes& f, const PayloadLayout& l) { Put32(f, l.pointerToRawData + kDataLength, 0x3200000); },
     CorruptInstallerText(22)},
    {"FileSize0x40000001",
     [](Bytes& f, const PayloadLayout& l) { Put32(f, l.pointerToRawData + kFileSizeTable + 4, 0x40000001); },
     CorruptInstallerText(28)},
    {"PeHeaderOffset32", [](Bytes& f, const PayloadLayout&) { Put32(f, 60, 32); }, CorruptInstallerText(43), true},
    {"PeHeaderOffset4097", [](Bytes& f, const PayloadLayout&) { Put32(f, 60, 4097); }, CorruptInstallerText(43),
     true},
    {"ThreeSections", [](Bytes& f, const PayloadLayout& l) { Put16(f, l.peHeader + 6, 3); },
     CorruptInstallerText(44), true},
    {"HundredSections", [](Bytes& f, const PayloadLayout& l) { Put16(f, l.peHeader + 6, 100); },
     CorruptInstallerText(44), true},
    {"SectionNameInCapitals",
     [](Bytes& f, const PayloadLayout& l) {
         const size_t entry = l.peHeader + 24 + (f[l.peHeader + 20] | f[l.peHeader + 21] << 8) + 40 * size_t(l.sectionIndex);
         std::memcpy(&f[entry], ".SETUP", 6);
     },
     kNoInstallationDataText},
    // The first byte of the data block is the compressed block's magic: the block no longer decodes.
    {"DataBlockMagicFlipped", [](Bytes& f, const PayloadLayout& l) { f[DataBlock(l)] ^= 0x10; },
     CorruptInstallerText(47)},
    // A byte inside the literal run decodes to other bytes: the checksum of the data no longer matches.
    {"DataBlockByteFlipped", [](Bytes& f, const PayloadLayout& l) { f[DataBlock(l) + 3000] ^= 0xFF; },
     CorruptInstallerText(25)},
    {"BuilderVersion2702", [](Bytes& f, const PayloadLayout& l) { Put32(f, l.pointerToRawData + kBuilderVersion, 2702); },
     VersionText("27.0")},
    {"BuilderVersion2750", [](Bytes& f, const PayloadLayout& l) { Put32(f, l.pointerToRawData + kBuilderVersion, 2750); },
     VersionText("27.5")},
};

class PayloadDamage : public PayloadRun, public testing::WithParamInterface<Damage> {};

TEST_P(PayloadDamage, EndsWithItsMessageAndExitCodeOne) {
    const Damage& d = GetParam();
    Bytes damaged = installer_->installer;
    d.change(damaged, installer_->layout);
    const std::string path = Write(std::string("damaged-") + d.name + ".exe", damaged);
    ASSERT_FALSE(path.empty());
    DialogOptions options{{"OK"}, 1, 30};
    if (d.runIntact) options.application = good_;

    DialogRun run = WineSession::Get().RunWithDialogs(path, options);

    ASSERT_TRUE(run.log.errors.empty()) << run.log.errors.front() << " (records: " << run.recordPath << ")";
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    const DialogRecord& box = run.log.dialogs[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.MessageText(), d.message);
    EXPECT_EQ(box.Buttons(), std::vector<std::string>{"OK"});
    ASSERT_TRUE(run.exitCode.has_value()) << "the stub did not end; records: " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 1u);
}

INSTANTIATE_TEST_SUITE_P(Stub64, PayloadDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

// `brackwater verify` finds every damage of the table without running the installer, naming what the stub
// shows: the corrupt code, the missing section or the version. Host only.
std::string VerifyFinds(const Damage& d) {
    if (d.message == kNoInstallationDataText) return "no .setup section";
    for (int code = 1; code < 200; ++code)
        if (d.message == CorruptInstallerText(code)) return "corrupt installer, code " + std::to_string(code) + ":";
    return "from a newer builder";
}

TEST(PayloadDamageVerify, BrackwaterVerifyFindsEachDamageOfTheTable) {
    const std::string bin = WineSession::Get().binDir();
    std::optional<Bytes> stub = ReadHost(bin + "/" + kStub);
    ASSERT_TRUE(stub.has_value()) << "not built: " << kStub;
    // SmallProduct with two real file entries in place of its filler bytes.
    PayloadInput input = SmallProduct();
    ASSERT_EQ(input.files.size(), kFiles);
    for (size_t i = 0; i < kFiles; ++i) {
        FileEntry e;
        e.name = String(i == 0 ? "a.txt" : "b.txt");
        e.data = input.files[i].bytes.data();
        e.dataLength = input.files[i].dataLength;
        String bytes;
        ASSERT_EQ(WriteFileEntry(e, bytes), 0);
        input.files[i].bytes.assign(bytes.Bytes(), bytes.Bytes() + bytes.Length());
    }
    PayloadResult w = WritePayload(*stub, input);
    ASSERT_TRUE(w.ok) << w.error;
    const std::string folder = testing::TempDir() + "bw-verify-damages";
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder + "/" + name;
    };
    InstallerContents contents;
    std::string problem;
    EXPECT_TRUE(VerifyInstallerFile(write("good.exe", w.installer), contents, problem)) << problem;
    for (const Damage& d : kDamages) {
        Bytes damaged = w.installer;
        d.change(damaged, w.layout);
        EXPECT_FALSE(VerifyInstallerFile(write("damaged.exe", damaged), contents, problem)) << d.name;
        EXPECT_NE(problem.find(VerifyFinds(d)), std::string::npos) << d.name << ": " << problem;
    }
    // The command line: 0 intact, 1 damaged (the last one of the table), 2 a usage mistake.
    auto run = [&](const std::string& args) {
        int status = std::system(("'" + bin + "/brackwater' " + args + " >'" + folder + "/out.txt' 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("verify '" + folder + "/good.exe'"), 0);
    EXPECT_EQ(run("verify '" + folder + "/damaged.exe'"), 1);
    EXPECT_EQ(run("verify"), 2);
    std::filesystem::remove_all(folder);
}

// The two data-block damages rest on what the decoder makes of them; check that premise on the host.
TEST(PayloadDamagePremise, TheFlippedDataBytesFailAsExpected) {
    std::optional<Bytes> stub = ReadHost(WineSession::Get().binDir() + "/" + kStub);
    ASSERT_TRUE(stub.has_value());
    PayloadResult w = WritePayload(*stub, SmallProduct());
    ASSERT_TRUE(w.ok) << w.error;
    const Bytes data = SmallProduct().installationData;
    ASSERT_GT(data.size(), 6000u);
    const uint32_t key = PayloadChecksum(data.data(), int(data.size()));
    for (size_t at : {size_t{0}, size_t{3000}}) {
        Bytes block(w.installer.begin() + long(DataBlock(w.layout)),
                    w.installer.begin() + long(DataBlock(w.layout)) + w.layout.dataLength);
        block[at] ^= at == 0 ? 0x10 : 0xFF;
        Unscramble(block.data(), int(block.size()), key);
        auto* buffer = static_cast<unsigned char*>(CheckedAlloc(block.size()));
        std::memcpy(buffer, block.data(), block.size());
        int length = int(block.size());
        bool decoded = Decompress(&buffer, &length);
        EXPECT_EQ(decoded, at != 0) << "byte " << at;
        if (decoded) {
            EXPECT_NE(PayloadChecksum(buffer, length), key);
        }
        FreeBlock(buffer);
    }
}

// The uninstaller image of an installer built from a shipped stub is that stub, byte for byte (both stubs end
// with their last section). Host only: the image is built by the same code the stub runs.
TEST(PayloadUninstallerImage, IsTheShippedStub) {
    for (const char* name : {"brackwater-stub64.exe", "brackwater-stub.exe"}) {
        SCOPED_TRACE(name);
        std::optional<Bytes> stub = ReadHost(WineSession::Get().binDir() + "/" + name);
        ASSERT_TRUE(stub.has_value()) << "not built: " << name;
        PayloadResult w = WritePayload(*stub, SmallProduct());
        ASSERT_TRUE(w.ok) << w.error;
        const PayloadLayout& l = w.layout;
        Bytes image(w.installer.begin(), w.installer.begin() + l.pointerToRawData);
        ASSERT_EQ(w.installer.size(), size_t(l.pointerToRawData) + l.sizeOfRawData);
        ASSERT_TRUE(MakeUninstallerImage(image.data(), image.size(), image.size(),
                                         {l.peHeader, l.sectionIndex, l.sizeOfRawData}));
        EXPECT_TRUE(image == *stub);
    }
}

}  // namespace
}  // namespace bwtest
