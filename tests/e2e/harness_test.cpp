// The harness itself: the watcher's record format, the registry export reader against wine's own reg.exe,
// drive C paths, the watcher's timeout path and its patience with a program that is slow to answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

TEST(WatcherLog, ParsesEscapedRecordsAndFlagsBadLines) {
    const std::string text =
        "# comment\n"
        "started\t42\n"
        "dialog\t1\tb0066\t#32770\tstub.exe\n"
        "caption\t1\tA\\tB\\\\C\n"
        "control\t1\tStatic\t65535\tve\tline 1\\r\\nline\\x012\n"
        "control\t1\tButton\t2\t-\t&Cancel\n"
        "control\t9\tButton\t1\tve\tno such dialog\n"
        "page\t1\t144\t-4\t10\t846\t698\t-1\t41\t843\t695\t0\t0\t1280\t800\n"
        "measure\t1\t1001\tButton\tvtpu\t465\t588\t633\t630\t168\t42\t59\t30\t1\n"
        "measure\t1\t66\tStatic\t-\t0\t564\t842\t566\t0\t0\t0\t0\t0\n"
        "measure\t1\t66\tStatic\t-\t0\t564\n"
        "pressed\t1\t2\t&Cancel\n"
        "exit\t3221225477\n"
        "error\tsomething \\\\ odd\n"
        "bogus line\n"
        "done\n";
    WatcherLog log = ParseWatcherLog(text);
    ASSERT_EQ(log.dialogs.size(), 1u);
    const DialogRecord& d = log.dialogs[0];
    EXPECT_EQ(d.process, "stub.exe");
    EXPECT_EQ(d.caption, "A\tB\\C");
    ASSERT_EQ(d.controls.size(), 2u);
    EXPECT_EQ(d.MessageText(), "line 1\r\nline\x01" "2");
    EXPECT_TRUE(d.controls[0].visible && d.controls[0].enabled);
    EXPECT_FALSE(d.controls[1].visible || d.controls[1].enabled);
    EXPECT_EQ(d.Buttons(), std::vector<std::string>{"&Cancel"});
    EXPECT_EQ(d.dpi, 144);
    EXPECT_EQ(d.window.left, -4);
    EXPECT_EQ(d.client.Width(), 844);
    EXPECT_EQ(d.workArea.bottom, 800);
    ASSERT_EQ(d.measures.size(), 2u);
    EXPECT_TRUE(d.measures[0].visible && d.measures[0].label && d.measures[0].mnemonic && d.measures[0].underlined);
    EXPECT_EQ(d.measures[0].rect.Width(), 168);
    EXPECT_EQ(d.measures[0].neededWidth, 59);
    EXPECT_FALSE(d.measures[1].visible || d.measures[1].label);
    EXPECT_TRUE(d.pressed);
    EXPECT_EQ(d.pressedId, 2u);
    EXPECT_EQ(log.exitCode, 3221225477u);  // the full 32-bit code of a crash survives
    EXPECT_EQ(log.errors, std::vector<std::string>{"something \\ odd"});
    EXPECT_TRUE(log.done);
    EXPECT_EQ(log.malformed, (std::vector<std::string>{"control\t9\tButton\t1\tve\tno such dialog",
                                                        "measure\t1\t66\tStatic\t-\t0\t564", "bogus line"}));
}

TEST(RegText, ParsesContinuedHexAndStrings) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\T]\r\n"
        "@=\"def\"\r\n"
        "\"S\"=\"a\\\\b\\\"c\"\r\n"
        "\"D\"=dword:deadbeef\r\n"
        "\"B\"=hex:01,02,\\\r\n  03,04\r\n"
        "\"M\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,80\r\n"
        "\"bad\"=dword:1\r\n";
    RegExport e = ParseRegText(text);
    const RegKey* k = e.Find("hkey_current_user\\software\\t");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Find("")->text, "def");
    EXPECT_EQ(k->Find("s")->text, "a\\b\"c");
    EXPECT_EQ(k->Find("D")->number, 0xdeadbeefu);
    EXPECT_EQ(k->Find("B")->data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(k->Find("M")->texts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(k->Find("Q")->number, 0x8000000000000001u);
    EXPECT_EQ(e.malformed, std::vector<std::string>{"\"bad\"=dword:1"});
}

class SessionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session().ok()) << session().error(); }
    static WineSession& session() { return WineSession::Get(); }
};

// What wine's reg.exe writes for each value type is read back as imported.
TEST_F(SessionTest, RegistryExportRoundTrip) {
    const std::string pid = std::to_string(getpid());
    std::u16string key = u"HKEY_CURRENT_USER\\Software\\Brackwater Harness\\T";
    key.append(pid.begin(), pid.end());
    // Built with += only: GCC 12 warns falsely (-Wrestrict) on some chains of u16string operator+.
    std::u16string reg = u"Windows Registry Editor Version 5.00\r\n\r\n[";
    reg += key;
    reg += u"]\r\n"
           u"@=\"default\"\r\n"
           u"\"Text\"=\"C:\\\\Program Files\\\\x \\\"q\\\" \u00e9\u20ac\"\r\n"
           u"\"Number\"=dword:deadbeef\r\n"
           u"\"Big\"=hex(b):ef,cd,ab,89,67,45,23,01\r\n"
           u"\"Expand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,00,00\r\n"
           u"\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\r\n"
           u"\"Blob\"=hex:";
    for (int i = 0; i < 100; ++i) {
        if (i > 0) reg += u',';
        reg += u"0123456789abcdef"[i % 16];
        reg += u'0';
    }
    reg += u"\r\n";
    const std::string file = session().NewRunFile("import", ".reg");
    ASSERT_TRUE(session().WriteFile(file, Utf16Le(reg)));
    ASSERT_EQ(session().Run("reg", {"import", file}).exitCode, 0);

    const std::string keyText(key.begin(), key.end());  // ASCII only
    std::optional<RegExport> e = session().ExportRegistry(keyText);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->malformed.empty()) << e->malformed.front();
    const RegKey* k = e->Find(keyText);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->Find(""), nullptr);
    EXPECT_EQ(k->Find("")->text, "default");
    ASSERT_NE(k->Find("text"), nullptr);
    EXPECT_EQ(k->Find("text")->type, static_cast<uint32_t>(RegType::Sz));
    EXPECT_EQ(k->Find("text")->text, "C:\\Program Files\\x \"q\" \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(k->Find("Number")->number, 0xdeadbeefu);
    EXPECT_EQ(k->Find("Big")->type, static_cast<uint32_t>(RegType::Qword));
    EXPECT_EQ(k->Find("Big")->number, 0x0123456789abcdefu);
    EXPECT_EQ(k->Find("Expand")->type, static_cast<uint32_t>(RegType::ExpandSz));
    EXPECT_EQ(k->Find("Expand")->text, "%SystemRoot%");
    EXPECT_EQ(k->Find("Multi")->texts, (std::vector<std::string>{"a", "bc"}));
    ASSERT_EQ(k->Find("Blob")->data.size(), 100u);  // long enough for continuation lines
    EXPECT_EQ(k->Find("Blob")->data[99], 0x30);

    EXPECT_FALSE(session().ExportRegistry(keyText + "\\Missing").has_value());
    session().Run("reg", {"delete", keyText, "/f"});
}

TEST_F(SessionTest, ScreenshotOfTheDisplay) {
    const std::string png = session().dir() + "/logs/screenshot-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(session().Screenshot(png));
    std::FILE* f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char magic[4] = {};
    EXPECT_EQ(std::fread(magic, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(SessionTest, DriveCPathsIgnoreLetterCase) {
    ASSERT_TRUE(session().WriteFile("C:\\bw-runs\\CaseProbe.txt", "x"));
    EXPECT_EQ(session().HostPath("c:/BW-RUNS/caseprobe.TXT"), session().env("BW_DRIVE_C") + "/bw-runs/CaseProbe.txt");
    EXPECT_TRUE(session().ReadFile("C:\\WINDOWS\\System32\\KERNEL32.dll").has_value());
    EXPECT_EQ(session().HostPath("D:\\x"), "");
}

// The watcher hands the command line over unchanged (wine re-quotes the argument on the way to the watcher)
// and reports the full 32-bit exit code.
TEST_F(SessionTest, WatcherRunsTheExactCommandLine) {
    const std::string out = session().NewRunFile("echo", ".txt");
    const std::string text = "/d:\"C:\\Program Files\\x\\\" /r:\"p `q` \\\\\"";
    DialogRun echo = session().RunWithDialogs("C:\\windows\\system32\\cmd.exe /c echo " + text + ">" + out,
                                              {{}, 0, 30});
    EXPECT_EQ(echo.exitCode, 0u);
    EXPECT_EQ(session().ReadFile(out).value_or("(none)"), text + "\r\n");

    DialogRun crash = session().RunWithDialogs("C:\\windows\\system32\\cmd.exe /c exit -1073741819", {{}, 0, 30});
    EXPECT_EQ(crash.exitCode, 0xC0000005u);
    EXPECT_TRUE(crash.log.dialogs.empty());
}

// A button that never appears: the watcher reports it, ends the program at its timeout and says so. The box must
// be up before that timeout: a few seconds on an idle machine, more on a loaded one.
TEST_F(SessionTest, WatcherTimesOutOnAMissingButton) {
    const std::string stub = session().Install(session().binDir() + "/brackwater-stub64.exe");
    ASSERT_FALSE(stub.empty());
    DialogRun run = session().RunWithDialogs(stub + " /x", {{"Retry"}, 1, LoadScaledSeconds(5)});
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.watcherStatus, 2);
    ASSERT_EQ(run.log.dialogs.size(), 1u);
    EXPECT_FALSE(run.log.dialogs[0].pressed);
    ASSERT_EQ(run.log.errors.size(), 1u);
    EXPECT_NE(run.log.errors[0].find("Retry"), std::string::npos);
}

// A program that is slow to answer, as programs are on a loaded machine: its box is recorded once, with the texts
// it shows, whether its thread is busy when the box appears (a text that cannot be read yet is not an empty one)
// or after OK was pressed (a pressed box whose program has not yet closed it is not a new one).
TEST_F(SessionTest, WatcherWaitsForABusyProgramsTexts) {
    const std::string box = session().Install(session().binDir() + "/tests/bw-busy-box.exe", "C:\\bw\\tests");
    ASSERT_FALSE(box.empty());
    const struct {
        const char* name;
        int busyShown, busyPressed;
    } kCases[] = {{"busy when shown", 10, 0}, {"busy when pressed", 0, 10}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        DialogRun run = session().RunWithDialogs(box + " " + std::to_string(c.busyShown) + " " +
                                                     std::to_string(c.busyPressed) + " \"Busy box\" \"Its text\"",
                                                 {{"OK"}, 1, 60});
        EXPECT_EQ(run.exitCode, 1u) << "records: " << run.recordPath;
        EXPECT_TRUE(run.log.errors.empty()) << run.log.errors.front();
        ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
        EXPECT_EQ(run.log.dialogs[0].caption, "Busy box");
        EXPECT_EQ(run.log.dialogs[0].MessageText(), "Its text");
        EXPECT_TRUE(run.log.dialogs[0].pressed);
    }
}

}  // namespace
}  // namespace bwtest
