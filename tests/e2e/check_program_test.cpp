// The program check after the installation data is read: with VerifyChecksums, a changed byte in the program
// part of the installer file (between the PE header and the payload section) ends the run with code 40.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "builder/payload_writer.h"
#include "tests/e2e/install_data_fixture.h"
#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(CheckProgram, ChangedProgramByteEndsWithCode40WhenChecksumsAreVerified) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    std::ifstream in(session.binDir() + "/brackwater-stub64.exe", std::ios::binary);
    ASSERT_TRUE(in) << "not built: brackwater-stub64.exe";
    const Bytes stub(std::istreambuf_iterator<char>(in), {});

    InstallationData data = MinimalProduct();
    data.ProductFlags |= FlagMask(ProductFlag::VerifyChecksums);
    PayloadInput input;
    input.installationData = StreamOf(data);
    input.files = {{Bytes(100, 'a'), 100}};
    PayloadResult built = WritePayload(stub, input);
    ASSERT_TRUE(built.ok) << built.error;

    // The padding after the section table: covered by the program checksum, ignored by the loader.
    Bytes& file = built.installer;
    const uint32_t pe = built.layout.peHeader;
    const size_t optionalHeader = file[pe + 20] | file[pe + 21] << 8;
    const size_t sections = file[pe + 6] | file[pe + 7] << 8;
    const size_t padding = pe + 24 + optionalHeader + 40 * sections + 16;
    ASSERT_LT(padding, built.layout.pointerToRawData);
    file[padding] ^= 0x5A;
    const std::string path = "C:\\bw\\check-program\\changed.exe";
    ASSERT_TRUE(session.WriteFile(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size())));

    DialogRun run = session.RunWithDialogs(path, {{"OK"}, 1, 30});
    ASSERT_TRUE(run.log.errors.empty()) << run.log.errors.front();
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    EXPECT_EQ(run.log.dialogs[0].MessageText(), CorruptInstallerText(40));
    ASSERT_TRUE(run.exitCode.has_value()) << "the stub did not end; records: " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 1u);
}

}  // namespace
}  // namespace bwtest
