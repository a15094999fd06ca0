// The installation data end to end: installers from the 64-bit stub whose stream breaks one range check each
// end with that check's exact corrupt-installer message; once the message table is read, the project's own
// message 13 and caption 21 are used instead of the built-in texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "builder/payload_writer.h"
#include "tests/e2e/install_data_fixture.h"
#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kStub = "brackwater-stub64.exe";
constexpr const char* kDir = "C:\\bw\\idata\\";

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where a field's bytes start: the first byte at which the streams of two products differ that differ only in
// that field. Found this way, no offset in this test depends on the sizes of the fields before it.
size_t FieldOffset(const std::function<void(InstallationData&)>& change) {
    InstallationData changed = MinimalProduct();
    change(changed);
    Bytes a = StreamOf(MinimalProduct()), b = StreamOf(changed);
    return size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// Where a list's end marker (its text and the zero after it) stands.
size_t MarkerOffset(const Bytes& stream, const char* marker) {
    const size_t n = std::strlen(marker) + 1;
    auto at = std::search(stream.begin(), stream.end(), marker, marker + n);
    return size_t(at - stream.begin());
}

struct Violation {
    const char* name;
    int code;
    std::function<void(Bytes&)> change;  // applied to MinimalProduct()'s stream
};
void PrintTo(const Violation& v, std::ostream* os) { *os << v.name; }

// Counts patched in place: the reader stops at the count, so nothing after it matters.
std::function<void(Bytes&)> PatchCount(std::function<void(InstallationData&)> field, uint32_t value) {
    return [field, value](Bytes& s) { Put32(s, FieldOffset(field), value); };
}

const Violation kViolations[] = {
    {"StatusDelay10000", 19,
     [](Bytes& s) {
         size_t at = FieldOffset([](InstallationData& d) { d.StatusDelay = 1; });
         s[at] = 10000 & 0xFF;
         s[at + 1] = 10000 >> 8;
     }},
    {"TwentyOneLicenses", 24, PatchCount([](InstallationData& d) { d.LicenseDocuments.SetCount(1); }, 21)},
    {"NegativeReadmeCount", 26, PatchCount([](InstallationData& d) { d.ReadmeDocuments.SetCount(1); }, 0xFFFFFFFF)},
    {"BitmapSize101", 39, PatchCount([](InstallationData& d) { d.BitmapSize = 1; }, 101)},
    {"BitmapSizeNegative", 39, PatchCount([](InstallationData& d) { d.BitmapSize = 1; }, 0xFFFFFFFF)},
    {"Associations1001", 36, PatchCount([](InstallationData& d) { d.Associations.SetCount(1); }, 1001)},
    {"Shortcuts1001", 48, PatchCount([](InstallationData& d) { d.ShortcutRecords.SetCount(1); }, 1001)},
    {"NegativeUninstallValueCount", 37,
     PatchCount([](InstallationData& d) { d.UninstallValues.SetCount(1); }, 0xFFFFFFFF)},
    // A list whose marker is damaged never ends: the reads past the end give empty records until the limit.
    {"ConditionalDeletesWithoutMarker", 38, [](Bytes& s) { s[MarkerOffset(s, kConditionalDeletesEnd)] = 'x'; }},
    {"AutoCloseListWithoutMarker", 41, [](Bytes& s) { s[MarkerOffset(s, kAutoCloseListEnd)] = 'x'; }},
    // The language count is the byte after the application-closing list's marker, the message count follows.
    {"NoLanguages", 30, [](Bytes& s) { s[MarkerOffset(s, kAutoCloseListEnd) + 12] = 0; }},
    {"TwoHundredOneLanguages", 30, [](Bytes& s) { s[MarkerOffset(s, kAutoCloseListEnd) + 12] = 201; }},
    {"NoMessages", 31, [](Bytes& s) { Put32(s, MarkerOffset(s, kAutoCloseListEnd) + 13, 0); }},
    {"TenThousandOneMessages", 31, [](Bytes& s) { Put32(s, MarkerOffset(s, kAutoCloseListEnd) + 13, 10001); }},
    // A table too large for what remains of the stream ends before anything is allocated for it.
    {"MessageCountBeyondTheStream", 32,
     [](Bytes& s) { Put32(s, MarkerOffset(s, kAutoCloseListEnd) + 13, 10000); }},
    {"EndMarkerWrong", 32, [](Bytes& s) { s.back() ^= 0x01; }},
    {"EndMarkerMissing", 32, [](Bytes& s) { s.resize(s.size() - 4); }},
};

class InstallationDataRun : public testing::Test {
protected:
    void SetUp() override {
        WineSession& session = WineSession::Get();
        ASSERT_TRUE(session.ok()) << session.error();
        std::ifstream in(session.binDir() + "/" + kStub, std::ios::binary);
        ASSERT_TRUE(in) << "not built: " << session.binDir() << "/" << kStub;
        stub_ = Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Builds an installer around `stream`, runs it and returns the one box it showed (after pressing OK).
    DialogRecord RunOne(const std::string& name, Bytes stream, const std::string& arguments = "") {
        PayloadInput input;
        input.installationData = std::move(stream);
        input.files = {{Bytes(40, 'a'), 40}};
        PayloadResult built = WritePayload(stub_, input);
        EXPECT_TRUE(built.ok) << built.error;
        const std::string path = std::string(kDir) + name + ".exe";
        WineSession& session = WineSession::Get();
        EXPECT_TRUE(session.WriteFile(
            path, std::string_view(reinterpret_cast<const char*>(built.installer.data()), built.installer.size())));
        DialogRun run = session.RunWithDialogs(arguments.empty() ? path : path + " " + arguments, {{"OK"}, 1, 30});
        EXPECT_TRUE(run.log.errors.empty()) << run.log.errors.front() << " (records: " << run.recordPath << ")";
        EXPECT_TRUE(run.exitCode.has_value() && *run.exitCode == 1u) << "records: " << run.recordPath;
        if (run.log.dialogs.size() != 1) {
            ADD_FAILURE() << run.log.dialogs.size() << " dialogs; records: " << run.recordPath;
            return {};
        }
        return run.log.dialogs[0];
    }

    Bytes stub_;
};

class RangeCheck : public InstallationDataRun, public testing::WithParamInterface<Violation> {};

TEST_P(RangeCheck, EndsWithItsCorruptMessage) {
    const Violation& v = GetParam();
    Bytes stream = StreamOf(MinimalProduct());
    ASSERT_FALSE(stream.empty());
    v.change(stream);
    // The premise, on the host: the shared reader stops on this stream with this code.
    InstallationData read;
    ASSERT_EQ(ReadInstallationData(stream.data(), int(stream.size()), read).code, v.code);

    DialogRecord box = RunOne(std::string("range-") + v.name, stream);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.MessageText(), CorruptInstallerText(v.code));
    EXPECT_EQ(box.Buttons(), std::vector<std::string>{"OK"});
}

INSTANTIATE_TEST_SUITE_P(Stub64, RangeCheck, testing::ValuesIn(kViolations),
                         [](const testing::TestParamInfo<Violation>& info) { return info.param.name; });

// The checksum of the data is compared after the background looks: a stream that decodes to other bytes than
// the header's checksum was made for ends with code 25. The stream is mostly random bytes, so its compressed
// block is one long literal run and a byte flipped in its middle still decodes.
TEST_F(InstallationDataRun, ADataChecksumThatDiffersEndsWithCode25) {
    PayloadInput input;
    input.installationData = StreamOf(NoisyProduct(6000));
    input.files = {{Bytes(40, 'a'), 40}};
    PayloadResult built = WritePayload(stub_, input);
    ASSERT_TRUE(built.ok) << built.error;
    constexpr size_t kFileSizeTable = 36;  // in the payload header; one file entry follows it
    built.installer[built.layout.pointerToRawData + kFileSizeTable + 4 + 3000] ^= 0xFF;
    const std::string path = std::string(kDir) + "checksum-25.exe";
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.WriteFile(
        path, std::string_view(reinterpret_cast<const char*>(built.installer.data()), built.installer.size())));
    DialogRun run = session.RunWithDialogs(path, {{"OK"}, 1, 30});
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    EXPECT_EQ(run.log.dialogs[0].MessageText(), CorruptInstallerText(25));
    EXPECT_TRUE(run.exitCode.has_value() && *run.exitCode == 1u);
}

// Once the message table is read, a later failure shows the project's message 13 (placeholders expanded)
// under its caption 21; codes raised before the table is read keep the built-in texts.
TEST_F(InstallationDataRun, AfterTheMessageTableTheProjectsOwnTextsAreUsed) {
    InstallationData d = MinimalProduct();
    d.MessageTexts[13] = "<PRODUCT> is damaged.\nError %d.";
    d.MessageTexts[21] = "Setup problem";
    Bytes stream = StreamOf(d);
    ASSERT_FALSE(stream.empty());

    Bytes badMarker = stream;
    badMarker.back() ^= 0x01;
    DialogRecord box = RunOne("own-text-32", badMarker);
    EXPECT_EQ(box.caption, "Setup problem");
    EXPECT_EQ(box.MessageText(), "Test Product is damaged.\r\nError 32.");

    // "/n:" wins over the data's name, and the description (empty in the data) follows the name in force.
    d.MessageTexts[13] = "<product> <description> %d";
    Bytes renamed = StreamOf(d);
    renamed.back() ^= 0x01;
    box = RunOne("own-text-renamed", renamed, "/n:\"Other Name\"");
    EXPECT_EQ(box.MessageText(), "Other Name Other Name 32");

    Bytes badMessageCount = stream;
    Put32(badMessageCount, MarkerOffset(stream, kAutoCloseListEnd) + 13, 0);
    box = RunOne("own-text-31", badMessageCount);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.MessageText(), CorruptInstallerText(31));
}

}  // namespace
}  // namespace bwtest
