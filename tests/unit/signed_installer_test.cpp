// Installers after signing, made by hand the way signing changes a file: the certificate directory entry set,
// zero bytes up to a multiple of 8 and the certificate table appended. The installer's own checks leave exactly
// these out; anything else after the payload still counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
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

Bytes Installer(bool archiveInFile, bool pe32,
                const std::function<bool(const Bytes&, Bytes&, std::string&)>& signUninstaller = nullptr) {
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
    input.signUninstaller = signUninstaller;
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

// What the installer makes of its own file: the uninstaller image, signed with the record after the archive
// when there is one that fits.
Bytes UninstallerOf(const Bytes& installer, bool* signedWithRecord) {
    InstallerContents c;
    ReadInstallerBytes(installer, c);
    EXPECT_EQ(c.code, 0) << c.problem;
    Bytes image(installer.begin(), installer.begin() + c.pointerToRawData);
    EXPECT_TRUE(MakeUninstallerImage(image.data(), image.size(), image.size(),
                                     {c.peHeader, c.sectionIndex, c.sizeOfRawData}));
    const size_t at = c.pointerToRawData + static_cast<size_t>(c.header.PayloadLength);
    UninstallerSignature signature;
    *signedWithRecord = ReadUninstallerSignatureRecord(installer.data() + at, c.pointerToRawData + c.sizeOfRawData - at,
                                                       signature);
    EXPECT_EQ(c.uninstallerSigned, *signedWithRecord);
    if (*signedWithRecord) {
        const size_t length = image.size();
        image.resize(length + signature.tailLength);
        EXPECT_TRUE(ApplyUninstallerSignature(image.data(), length, c.peHeader, signature));
    }
    return image;
}

// A signing tool of the test: what Sign does to an installer, done to the uninstaller image; `extra` changes
// one more byte, as no signing tool may.
struct FakeSigner {
    Bytes seen, made;
    int calls = 0;
    bool extra = false;
    bool operator()(const Bytes& image, Bytes& signedImage, std::string&) {
        ++calls;
        seen = image;
        signedImage = image;
        const uint32_t pe = stubfixture::Get32(image, 60);
        PeCertificateTable t = FindCertificateTable(image.data(), image.size(), pe);
        while (signedImage.size() % 8) signedImage.push_back(0);
        const uint32_t offset = static_cast<uint32_t>(signedImage.size()), size = 40;
        for (uint32_t i = 0; i < size; ++i) signedImage.push_back(static_cast<uint8_t>(0x30 + i));
        stubfixture::Put32(signedImage, t.entryOffset, offset);
        stubfixture::Put32(signedImage, t.entryOffset + 4, size);
        stubfixture::Put32(signedImage, pe + 88, 0xCAFE0042);
        if (extra) signedImage[pe + 4] ^= 1;
        made = signedImage;
        return true;
    }
};

// The builder signs the uninstaller image: the installer, signed or not, writes exactly what the tool made.
TEST(SignedInstallerTest, UninstallerSignedAtBuildTimeIsWrittenAsTheToolMadeIt) {
    for (bool pe32 : {false, true}) {
        SCOPED_TRACE(pe32 ? "PE32" : "PE32+");
        FakeSigner signer;
        Bytes installer = Installer(false, pe32, std::ref(signer));
        ASSERT_EQ(signer.calls, 1);
        bool withRecord = false;
        EXPECT_EQ(UninstallerOf(installer, &withRecord), signer.made);
        EXPECT_TRUE(withRecord);
        // The image the tool was given is the one the installer makes without a record.
        Bytes plain = Installer(false, pe32);
        EXPECT_EQ(UninstallerOf(plain, &withRecord), signer.seen);
        EXPECT_FALSE(withRecord);
        // The installer signed afterwards makes the same signed uninstaller.
        Bytes signedInstaller = installer;
        Sign(signedInstaller);
        EXPECT_EQ(UninstallerOf(signedInstaller, &withRecord), signer.made);

        // A damaged record is no record: the uninstaller stays unsigned (the image as before).
        InstallerContents c;
        ReadInstallerBytes(installer, c);
        Bytes damaged = installer;
        damaged[c.pointerToRawData + static_cast<size_t>(c.header.PayloadLength) + 30] ^= 0x40;
        EXPECT_EQ(UninstallerOf(damaged, &withRecord), signer.seen);
        EXPECT_FALSE(withRecord);
    }
}

TEST(SignedInstallerTest, UninstallerSigningThatChangesMoreOrAnArchiveInTheFileIsRefused) {
    FakeSigner signer;
    signer.extra = true;
    InstallationData d = bwtest::MinimalProduct(false);
    PayloadInput input;
    input.installationData = bwtest::StreamOf(d);
    input.signUninstaller = std::ref(signer);
    PayloadResult w = WritePayload(stubfixture::MakeStub({}), input);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "signing the uninstaller: signing changed the uninstaller image beyond its signature");
    signer.extra = false;
    input.archiveInFile = true;
    w = WritePayload(stubfixture::MakeStub({}), input);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "the uninstaller can only be signed with the archive in the section");
}

// The record read back: only a whole one with its checksum, whose table ends the signed file.
TEST(SignedInstallerTest, SignatureRecordDamages) {
    const Bytes tail = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    UninstallerSignature s;
    s.imageLength = 1020;
    s.peChecksum = 7;
    s.certificateOffset = 1024;
    s.certificateSize = 8;
    s.tail = tail.data();
    s.tailLength = static_cast<uint32_t>(tail.size());
    Bytes record(UninstallerSignatureRecordLength(s) + 16, 0);  // the section's zeros after it
    WriteUninstallerSignatureRecord(s, record.data());
    UninstallerSignature read;
    ASSERT_TRUE(ReadUninstallerSignatureRecord(record.data(), record.size(), read));
    EXPECT_EQ(Bytes(read.tail, read.tail + read.tailLength), tail);
    EXPECT_EQ(read.certificateOffset, 1024u);
    EXPECT_EQ(read.peChecksum, 7u);

    struct Damage {
        const char* name;
        size_t at;
        uint8_t xorWith;
        size_t length;  // bytes given to the reader
    } damages[] = {
        {"magic", 0, 1, record.size()},
        {"image length", 4, 1, record.size()},
        {"tail byte", 30, 1, record.size()},
        {"checksum", 36, 1, record.size()},
        {"tail longer than the bytes", 20, 0x40, record.size()},
        {"cut inside the tail", 0, 0, 30},
        {"cut before the checksum", 0, 0, 38},
        {"table offset outside", 13, 1, record.size()},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes bad = record;
        bad[d.at] ^= d.xorWith;
        EXPECT_FALSE(ReadUninstallerSignatureRecord(bad.data(), d.length, read));
    }
    const Bytes zeros(64, 0);
    EXPECT_FALSE(ReadUninstallerSignatureRecord(zeros.data(), zeros.size(), read));
}

}  // namespace
