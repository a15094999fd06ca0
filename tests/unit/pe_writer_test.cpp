// Appending the payload section: the stubs the builder refuses, each with its reason. (What a successful append
// writes is checked by the payload round trips.)
#include <gtest/gtest.h>

#include <functional>

#include "builder/pe_writer.h"
#include "tests/unit/stub_fixture.h"

namespace {

using stubfixture::MakeStub;
using stubfixture::Put16;
using stubfixture::Put32;
using Bytes = std::vector<uint8_t>;

// Each row takes a good stub, spoils one thing and names a part of the error that ReadStubLayout
// must give. Rows with an empty error mark the accepted side of a limit: 3 and 14 sections pass, 2
// and 15 do not.
TEST(PeWriter, RefusesStubsItCannotExtend) {
    // Start of the optional header, after the 4-byte signature and the 20-byte file header. The
    // rows add field offsets to it: 36 is the file alignment, 56 is SizeOfImage, and 112 + 4 * 8 +
    // 4 is the size in data directory 4, the certificate table that marks a signed file.
    const size_t oh = stubfixture::kPeHeader + 24;
    struct Row {
        const char* what;
        std::function<Bytes()> stub;
        const char* error;  // empty: accepted
    } rows[] = {
        {"a plain stub", [] { return MakeStub(); }, ""},
        {"three sections (four with the payload)", [] { return MakeStub({.sections = 3}); }, ""},
        {"fourteen sections: the last slot still fits", [] { return MakeStub({.sections = 14}); }, ""},
        {"fifteen sections: no slot before the raw data", [] { return MakeStub({.sections = 15}); },
         "no room for one more section header"},
        {"two sections", [] { return MakeStub({.sections = 2}); }, "needs 4 to 99"},
        {"no MZ", [] { Bytes b = MakeStub(); b[1] = 'X'; return b; }, "not a Windows program"},
        {"PE header offset 4097",
         [] { Bytes b = MakeStub(); Put32(b, 60, 4097); return b; }, "outside 64..4096"},
        {"PE header offset 32", [] { Bytes b = MakeStub(); Put32(b, 60, 32); return b; }, "outside 64..4096"},
        {"no PE signature", [] { Bytes b = MakeStub(); b[stubfixture::kPeHeader] = 'X'; return b; }, "no PE header"},
        {"a ROM image", [=] { Bytes b = MakeStub(); Put16(b, oh, 0x107); return b; }, "neither a PE32 nor"},
        {"file alignment 0x300", [=] { Bytes b = MakeStub(); Put32(b, oh + 36, 0x300); return b; }, "alignments"},
        {"file alignment above section alignment",
         [=] { Bytes b = MakeStub(); Put32(b, oh + 36, 0x2000); return b; }, "alignments"},
        {"a signed stub",
         [=] { Bytes b = MakeStub(); Put32(b, oh + 112 + 4 * 8 + 4, 0x1000); return b; }, "signed"},
        {"the free slot holds bytes",
         [] { Bytes b = MakeStub(); b[stubfixture::SectionTable(false) + 5 * 40 + 39] = 1; return b; },
         "slot after the stub's last section header is in use"},
        {"a .setup section already",
         [] { return MakeStub({.names = {".text", ".setup"}}); }, "already has a .setup section"},
        {"SizeOfImage short of the last section",
         [=] { Bytes b = MakeStub(); Put32(b, oh + 56, 0x5000); return b; }, "does not end where its last section"},
        {"cut inside the section table", [] { Bytes b = MakeStub(); b.resize(0x190); return b; }, "section table"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pe::StubLayout layout;
        std::string error;
        bool ok = pe::ReadStubLayout(row.stub(), ".setup", &layout, &error);
        if (*row.error == '\0') {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            // A part of the message is enough, so the wording around it can change without
            // breaking the row.
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
}

TEST(PeWriter, AppendsAfterBytesThatFollowTheSections) {
    // Bytes after the last section (an overlay) stay where they are; the new raw data starts file-aligned after
    // them.
    Bytes stub = MakeStub();
    stub.insert(stub.end(), 5, 0xEE);
    pe::StubLayout layout;
    std::string error;
    ASSERT_TRUE(pe::ReadStubLayout(stub, ".setup", &layout, &error)) << error;
    // AppendSection changes its argument, so the stub is kept for comparison; the layout must have
    // been read from the same bytes.
    Bytes file = stub;
    pe::SectionPlace place;
    const Bytes content(5000, 7);
    ASSERT_TRUE(pe::AppendSection(file, layout, ".setup", content, pe::kInitializedReadOnlyData, &place, &error));
    // The five sections end at 0x400 + 5 * 0x200 = 0xE00 and the extra bytes at 0xE05, which
    // rounds up to 0x1000.
    EXPECT_EQ(place.pointerToRawData, 0x400u + 5 * 0x200 + 0x200);
    // The 5000 bytes round up to 0x2000, a multiple of 0x1000; steps of 0x200 would have given
    // 0x1400. The virtual size stays at the exact 5000.
    EXPECT_EQ(place.sizeOfRawData, 0x2000u);
    EXPECT_EQ(place.virtualSize, 5000u);
    EXPECT_EQ(file.size(), size_t(place.pointerToRawData) + place.sizeOfRawData);
    // The comparison starts at 0x400 because the headers before it change when a section header is
    // added.
    EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.end(), file.begin() + 0x400));
    // The gap between the old end and the new raw data must be zeros, not leftover bytes.
    EXPECT_TRUE(std::all_of(file.begin() + long(stub.size()), file.begin() + place.pointerToRawData,
                            [](uint8_t c) { return c == 0; }));
    // Offset 4999 is the last content byte; from 5000 on the raw data is padding.
    EXPECT_EQ(file[place.pointerToRawData + 4999], 7);
    EXPECT_EQ(file[place.pointerToRawData + 5000], 0);
}

}  // namespace
