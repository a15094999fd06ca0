// The installer program's own resources: the product's icon, page picture, version information and execution
// level are in the built installer, and in the uninstaller it writes; inspect lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/resources.h"
#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

// Appends the low byte first, so 40 becomes 28 00; Le32 builds on this by writing the low half
// before the high half.
void Le16(std::string& s, uint16_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); }
void Le32(std::string& s, uint32_t v) { Le16(s, static_cast<uint16_t>(v)), Le16(s, static_cast<uint16_t>(v >> 16)); }

// A 16x16 icon of 32 bits per pixel: the image is a bitmap header (twice the height: colours and mask), the
// pixels and the mask.
std::string IconImage() {
    std::string image;
    // Header size, width and doubled height; with planes, depth and the six zero fields below, the
    // header comes to exactly the 40 bytes it declares.
    for (uint32_t v : {40u, 16u, 32u}) Le32(image, v);
    Le16(image, 1);
    Le16(image, 32);
    for (int i = 0; i < 6; ++i) Le32(image, 0);
    // Stored as the bytes C0 80 20 FF, which is blue, green, red and a fully opaque alpha.
    for (int i = 0; i < 16 * 16; ++i) Le32(image, 0xFF2080C0u);
    // A mask row is 16 bits, padded to the 4-byte boundary that bitmap rows need, hence 16 rows of
    // 4 bytes.
    image.append(16 * 4, '\0');
    return image;
}

// Wraps the image as a one-entry .ico: a 6-byte header, a 16-byte directory entry, then the image.
std::string IconFile(const std::string& image) {
    std::string ico;
    Le16(ico, 0), Le16(ico, 1), Le16(ico, 1);
    ico += static_cast<char>(16), ico += static_cast<char>(16), ico += '\0', ico += '\0';
    Le16(ico, 1), Le16(ico, 32);
    Le32(ico, static_cast<uint32_t>(image.size()));
    // The image's offset in the file: 6 bytes of header plus 16 of directory entry.
    Le32(ico, 22);
    return ico + image;
}

// A 2x2 picture of 24 bits per pixel.
std::string Picture() {
    std::string bmp = "BM";
    // File size and pixel offset: 14 bytes of file header and 40 of bitmap header make 54, and 16
    // bytes of pixels make 70.
    Le32(bmp, 70), Le32(bmp, 0), Le32(bmp, 54);
    for (uint32_t v : {40u, 2u, 2u}) Le32(bmp, v);
    Le16(bmp, 1), Le16(bmp, 24);
    for (int i = 0; i < 6; ++i) Le32(bmp, 0);
    // Each row is 6 bytes of colour plus 2 of padding. The explicit length keeps the zero bytes,
    // at which a plain literal conversion would stop.
    bmp += std::string("\x10\x20\x30\x40\x50\x60\0\0\x70\x80\x90\xA0\xB0\xC0\0\0", 16);
    return bmp;
}

// A failed ASSERT here returns from this helper only; the calling test carries on with its next
// step.
void ExpectProductResources(const std::string& bytes, const std::string& iconImage, const std::string& picture,
                            const char* what) {
    SCOPED_TRACE(what);
    pe::ResourceTree tree;
    std::string error;
    ASSERT_TRUE(pe::ReadResources({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &tree, &error)) << error;
    const pe::ResourceSummary summary = pe::SummarizeResources(tree);
    EXPECT_EQ(summary.icons, std::vector<std::string>{"16x16, 32 bits"});
    const auto& icon = tree[pe::ResourceName{pe::kResourceIcon, {}}][pe::ResourceName{1, {}}];
    // Exactly one entry must exist before begin() is dereferenced below.
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(std::string(icon.begin()->second.begin(), icon.begin()->second.end()), iconImage);
    const auto& side = tree[pe::ResourceName{pe::kResourceBitmap, {}}][pe::ResourceName{2, {}}];
    ASSERT_EQ(side.size(), 1u);
    // A bitmap resource holds no 14-byte file header, so the comparison starts at the bitmap
    // header.
    EXPECT_EQ(std::string(side.begin()->second.begin(), side.begin()->second.end()), picture.substr(14));
    EXPECT_EQ(summary.version.at("ProductName"), "Resourceful");
    EXPECT_EQ(summary.version.at("ProductVersion"), "3.4.5");
    EXPECT_EQ(summary.version.at("CompanyName"), "Brackwater Tests");
    // The project sets no description; this text is derived from the product name.
    EXPECT_EQ(summary.version.at("FileDescription"), "Setup for Resourceful");
    EXPECT_EQ(summary.executionLevel, "asInvoker");
}

TEST(InstallerResources, TheProductsOwnIconPictureVersionAndLevelReachTheInstallerAndTheUninstaller) {
    WineSession& session = WineSession::Get();
    if (!session.ok()) GTEST_SKIP() << session.error();
    const std::string image = IconImage(), picture = Picture();
    const std::string project = R"([product]
name = "Resourceful"
version = "3.4.5"
publisher = "Brackwater Tests"
install_dir = 'C:\bw-resourceful'
[installer]
icon = "product.ico"
side_picture = "side.bmp"
execution_level = "invoker"
[[files]]
source = "a.txt"
)";
    BuiltProduct product =
        BuildProduct("resourceful", project, {{"product.ico", IconFile(image)}, {"side.bmp", picture}, {"a.txt", "a"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string installer = session.Install(product.hostPath, "C:\\bw\\resourceful");
    ExpectProductResources(session.ReadFile(installer).value_or(""), image, picture, "the installer");

    // The program still starts and installs: the sections after the resources moved with them.
    RunResult install = session.Run(installer, {"/a"}, 120);
    // Fatal because the uninstaller read next is written by this run.
    ASSERT_EQ(install.exitCode, 0) << "output in " << install.outputPath;
    const std::string uninstaller = "C:\\bw-resourceful\\Uninstall\\Uninstall.exe";
    ExpectProductResources(session.ReadFile(uninstaller).value_or(""), image, picture, "the uninstaller");
    RunResult uninstall = session.Run(uninstaller, {"/a", "/u:Resourceful"}, 120);
    EXPECT_EQ(uninstall.exitCode, 0) << "output in " << uninstall.outputPath;
}

}  // namespace
}  // namespace bwtest
