// The background window as a person sees it, on the session's 1280 x 800 display: a two-colour gradient, a
// picture centred at a whole multiple of its size and a second text at the bottom right. The installer's data
// ends with a damaged end marker, so the stub reads every setting, paints, and then waits on its corrupt-installer
// box (owned by the background window) until the dialog watcher presses OK; meanwhile the screen is captured.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "builder/payload_writer.h"
#include "tests/e2e/install_data_fixture.h"
#include "tests/e2e/wine_session.h"
#include "tests/unit/bitmap_fixture.h"

namespace bwtest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

// A screenshot in PPM form ("P6", 8 bits per channel), read for sampling.
struct Screen {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // 0x00BBGGRR, the system's colour layout.
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

std::optional<Screen> ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    size_t at = 0;
    auto token = [&]() {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            break;
        }
        size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (token() != "P6") return std::nullopt;
    Screen s;
    s.width = std::atoi(token().c_str());
    s.height = std::atoi(token().c_str());
    // ImageMagick writes 16 bits per channel (big-endian) when it works at that depth: the high byte is kept.
    const std::string maximum = token();
    const int width = maximum == "255" ? 1 : maximum == "65535" ? 2 : 0;
    if (width == 0) return std::nullopt;
    ++at;  // the one blank after the maximum value
    const size_t samples = static_cast<size_t>(s.width) * s.height * 3;
    if (s.width <= 0 || s.height <= 0 || bytes.size() - at < samples * width) return std::nullopt;
    s.rgb.resize(samples);
    for (size_t i = 0; i < samples; ++i) s.rgb[i] = static_cast<uint8_t>(bytes[at + i * width]);
    return s;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || -d > tolerance) return false;
    }
    return true;
}

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr uint32_t kTop = Rgb(0x20, 0x40, 0xC0), kBottom = Rgb(0xE0, 0x90, 0x10);
constexpr uint32_t kPictureColour = Rgb(0xFF, 0x00, 0xFF), kTextColour = Rgb(0xFF, 0xFF, 0x00);

// What a run left on the screen while its box was up, and how it ended.
struct Capture {
    std::optional<Screen> screen;
    WatcherLog dialogs;  // the box, as the watcher saw it before pressing OK
    int watcherExit = -1;
    int stubExit = -1;
};

class BackgroundWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session().ok()) << session().error();
        std::ifstream in(session().binDir() + "/brackwater-stub64.exe", std::ios::binary);
        ASSERT_TRUE(in) << "not built: " << session().binDir() << "/brackwater-stub64.exe";
        const Bytes stub((std::istreambuf_iterator<char>(in)), {});

        // 400 x 250 at 100 % of 1280 x 800: three times its size (1200 x 750), centred at (40, 25).
        Bitmap picture(400, 250, 24, 0);
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 400; ++x) picture.SetRgb(x, y, 0xFF, 0x00, 0xFF);
        InstallationData d = MinimalProduct();
        d.ProductFlags |= FlagMask(ProductFlag::UseBitmap) | FlagMask(ProductFlag::FullScreenBackground);
        d.TaskbarText = "Background window test";
        d.DisplayTitle = "Background window test";
        d.TitlePosition = 2;  // top centre: clear of the columns sampled below
        d.TopColor = kTop;
        d.BottomColor = kBottom;
        d.BackgroundBitmap.Assign(reinterpret_cast<const char*>(picture.Data()), picture.Size());
        d.BitmapSize = 100;
        d.StretchMode = 2;
        d.CopyrightPos = 6;
        d.CopyrightColor = kTextColour;
        d.CopyrightText = "Second text, bottom right\r\nBrackwater Setup";
        Bytes stream = StreamOf(d);
        ASSERT_FALSE(stream.empty());
        stream.back() ^= 0x01;  // code 32 once everything is read

        PayloadInput input;
        input.installationData = stream;
        input.files = {{Bytes(40, 'a'), 40}};
        PayloadResult built = WritePayload(stub, input);
        ASSERT_TRUE(built.ok) << built.error;
        const std::string_view bytes(reinterpret_cast<const char*>(built.installer.data()), built.installer.size());
        ASSERT_TRUE(session().WriteFile(installer_, bytes));
    }

    static WineSession& session() { return WineSession::Get(); }

    // Runs the installer, waits until `painted` holds for a screenshot (or `waitSeconds` pass), captures the
    // screen (also as `name`.png in the session's logs, to look at), then lets the watcher press OK.
    template <class Painted>
    Capture RunAndCapture(const std::vector<std::string>& args, const std::string& name, int waitSeconds,
                          Painted painted) {
        Capture c;
        RunResult run;
        std::thread stubThread([&] { run = session().Run(installer_, args, 90); });
        const std::string logs = session().dir() + "/logs/";
        const std::string ppm = logs + name + ".ppm";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::optional<Screen> s;
            if (session().Screenshot(ppm) && (s = ReadPpm(ppm)) && s->width == kScreenWidth &&
                s->height == kScreenHeight && painted(*s))
                break;
        }
        // A moment more for the box and the texts.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(session().Screenshot(logs + name + ".png"));
        if (session().Screenshot(ppm)) c.screen = ReadPpm(ppm);

        const std::string record = session().NewRunFile(name, ".txt");
        c.watcherExit = session()
                            .Run("C:\\bw\\tests\\bw-dialog-watcher.exe",
                                 {"--out", record, "--image", image_, "--press", "OK", "--count", "1",
                                  "--timeout", "30"},
                                 60)
                            .exitCode;
        stubThread.join();
        c.stubExit = run.exitCode;
        c.dialogs = ParseWatcherLog(session().ReadFile(record).value_or(""));
        return c;
    }

    // One program per test: the watcher finds the box by the program's file name.
    std::string image_ = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".exe";
    std::string installer_ = "C:\\bw\\background\\" + image_;
};

TEST_F(BackgroundWindow, GradientCentredPictureAndSecondTextOnTheScreen) {
    Capture c = RunAndCapture({}, "background-window", 45,
                              [](const Screen& s) { return Near(s.At(1000, 0), kTop, 3); });
    EXPECT_EQ(c.watcherExit, 0);
    EXPECT_EQ(c.stubExit, 1);
    ASSERT_EQ(c.dialogs.dialogs.size(), 1u);
    EXPECT_NE(c.dialogs.dialogs[0].MessageText().find("Error code: 32"), std::string::npos);
    ASSERT_TRUE(c.screen.has_value());
    const Screen* screen = &*c.screen;
    const uint32_t top = kTop, bottom = kBottom, pictureColour = kPictureColour, textColour = kTextColour;

    ASSERT_EQ(screen->width, kScreenWidth) << "the session's display should be 1280 x 800";
    ASSERT_EQ(screen->height, kScreenHeight);
    // The gradient: the top colour in the first row, the bottom colour in the last one (right of the picture
    // and the texts), in between half-way down.
    EXPECT_TRUE(Near(screen->At(1000, 0), top, 3)) << std::hex << screen->At(1000, 0);
    EXPECT_TRUE(Near(screen->At(1260, 0), top, 3)) << std::hex << screen->At(1260, 0);
    EXPECT_TRUE(Near(screen->At(20, 799), bottom, 4)) << std::hex << screen->At(20, 799);
    EXPECT_TRUE(Near(screen->At(1270, 400), Rgb(0x80, 0x68, 0x68), 4)) << std::hex << screen->At(1270, 400);

    // The picture: 1200 x 750 from (40, 25), measured along a row and a column clear of the box in the middle.
    auto run_of = [&](bool across, int fixed) {
        int first = -1, last = -1;
        const int n = across ? screen->width : screen->height;
        for (int i = 0; i < n; ++i) {
            const uint32_t colour = across ? screen->At(i, fixed) : screen->At(fixed, i);
            if (colour == pictureColour) {
                if (first < 0) first = i;
                last = i;
            }
        }
        return std::pair<int, int>(first, last);
    };
    EXPECT_EQ(run_of(true, 100), std::make_pair(40, 1239));
    EXPECT_EQ(run_of(false, 100), std::make_pair(25, 774));

    // The second text: its colour at the bottom right, below the picture, and nowhere at the bottom left.
    int textPixels = 0, leftTextPixels = 0;
    for (int y = 775; y < 800; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            if (Near(screen->At(x, y), textColour, 8)) ++(x >= 800 ? textPixels : leftTextPixels);
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(leftTextPixels, 0);
}

// With MIN the window starts minimised: the installer's box still appears, but the gradient does not cover the
// screen.
TEST_F(BackgroundWindow, MinimisedWithMinAndTheBoxStillAppears) {
    Capture c = RunAndCapture({"/MIN"}, "background-window-min", 3, [](const Screen&) { return false; });
    EXPECT_EQ(c.watcherExit, 0);
    EXPECT_EQ(c.stubExit, 1);
    ASSERT_EQ(c.dialogs.dialogs.size(), 1u);
    EXPECT_NE(c.dialogs.dialogs[0].MessageText().find("Error code: 32"), std::string::npos);
    ASSERT_TRUE(c.screen.has_value());
    int gradientPixels = 0;
    for (int x = 0; x < kScreenWidth; x += 10)
        if (Near(c.screen->At(x, 0), kTop, 3) || Near(c.screen->At(x, kScreenHeight - 1), kBottom, 4)) ++gradientPixels;
    EXPECT_EQ(gradientPixels, 0);
}

}  // namespace
}  // namespace bwtest
