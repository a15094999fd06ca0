// Installers after signing, made by hand the way signing changes a file: the certificate directory entry set,
// zero bytes up to a multiple of 8 and the certificate table appended. The installer's own checks leave exactly
// these out; anything else after the payload still counts.
#include <gtest/gtest.h>

#include <vector>

#include "builder/installer_reader.h"
#include "builder/payload_writer.h"
#include "core/file_entry_format.h"
#include "core/install_data_format.h"
#include "core/payload_reader.h"
#include "core/pe_image.h"
#include "core/uninstaller_image.h"
#include "stub_fixture.h"
#include "tests/e2e/install_data_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Installer(bool archiveInFile, bool pe32) {
    InstallationData d = bwtest::MinimalProduct(archiveInFile);
    d.ProductFlags |= FlagMask(ProductFlag::VerifyChecksums) | FlagMask(ProductFlag::CompressedArchive);
    PayloadInput input;
    input.installationData = bwtest::StreamOf(d);
    FileEntry e;
    e.name = String("a.txt");
    const Bytes data(333, 'a');  // an archive whose length is no multiple of 8
    e.data = data.data();
    e.dataLength = static_cast<int32_t>(data.size());
    String entry;
    EXPECT_EQ(WriteFileEntry(e, entry), 0);
    input.files.push_back({Bytes(entry.Bytes(), entry.Bytes() + entry.Length()), e.dataLength});
    input.archiveInFile = archiveInFile;
    stubfixture::StubOptions options;
    options.pe32 = pe32;
    PayloadResult w = WritePayload(stubfixture::MakeStub(options), input);
    EXPECT_TRUE(w.ok) << w.error;
    return w.installer;
}

// What signing does to a file: the table after zero bytes that align it, and its place in the directory entry.
void Sign(Bytes& file, uint8_t padByte = 0) {
    InstallerContents c;
    ReadInstallerBytes(file, c);
    PeCertificateTable t = FindCertificateTable(file.data(), c.pointerToRawData, c.peHeader);
    ASSERT_NE(t.entryOffset, 0u);
    while (file.size() % 8) file.push_back(padByte);
    const uint32_t offset = static_cast<uint32_t>(file.size()), size = 24;
    file.resize(file.size() + size, 0xC5);
    stubfixture::Put32(file, t.entryOffset, offset);
    stubfixture::Put32(file, t.entryOffset + 4, size);
    stubfixture::Put32(file, c.peHeader + 88, 0x12345678);  // the PE checksum
}

TEST(SignedInstallerTest, PassesItsChecksAsBeforeSigning) {
    for (bool pe32 : {false, true})
        for (bool archiveInFile : {false, true}) {
            SCOPED_TRACE(std::string(pe32 ? "PE32" : "PE32+") + (archiveInFile ? ", archive in the file" : ""));
            Bytes file = Installer(archiveInFile, pe32);
            const size_t unsignedSize = file.size();
            Sign(file);
            InstallerContents c;
            ReadInstallerBytes(file, c);
            EXPECT_EQ(c.code, 0) << c.problem;
            EXPECT_TRUE(c.isSigned);
            EXPECT_EQ(c.unsignedEnd, (unsignedSize + 7) / 8 * 8);
            EXPECT_TRUE(c.programChecksumMatches);
            EXPECT_EQ(c.entries.size(), 1u);

            // The uninstaller image leaves the signature out: no table after it, no directory entry.
            Bytes image(file.begin(), file.begin() + c.pointerToRawData);
            ASSERT_TRUE(MakeUninstallerImage(image.data(), image.size(), image.size(),
                                             {c.peHeader, c.sectionIndex, c.sizeOfRawData}));
            PeCertificateTable t = FindCertificateTable(image.data(), image.size(), c.peHeader);
            EXPECT_EQ(t.offset, 0u);
            EXPECT_EQ(t.size, 0u);
        }
}

TEST(SignedInstallerTest, OtherChangesStillCount) {
    for (bool archiveInFile : {false, true}) {
        SCOPED_TRACE(archiveInFile ? "archive in the file" : "archive in the section");
        const Bytes installer = Installer(archiveInFile, false);
        InstallerContents c;
        ReadInstallerBytes(installer, c);
        ASSERT_EQ(c.code, 0) << c.problem;
        // A changed byte of the program part under the signature.
        Bytes changed = installer;
        Sign(changed);
        changed[c.pointerToRawData - 8] ^= 0x5A;
        InstallerContents damaged;
        ReadInstallerBytes(changed, damaged);
        EXPECT_EQ(damaged.code, 40) << damaged.problem;
        // A directory entry that does not describe the end of the file: the bytes after the archive count.
        Bytes appended = installer;
        Sign(appended);
        appended.push_back(0);
        InstallerContents more;
        ReadInstallerBytes(appended, more);
        EXPECT_EQ(more.code, archiveInFile ? 46 : 0) << more.problem;
        // Padding that is not zeros is not signing's.
        if (archiveInFile && installer.size() % 8 != 0) {
            Bytes padded = installer;
            Sign(padded, 0x01);
            InstallerContents bad;
            ReadInstallerBytes(padded, bad);
            EXPECT_EQ(bad.code, 46) << bad.problem;
        }
    }
}

}  // namespace
