// The texts of Install.LOG byte for byte, and what the end-of-run report shows and writes.
#include "services/log_text.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills in every field a header line depends on, so a test gets the full header first and then
// clears or flips single fields to make lines disappear.
InstallLogHeader FullHeader() {
    InstallLogHeader h;
    h.productName = "Hello App";
    // An afternoon time on purpose: hour 17 is printed as 5 with a "p". The hour has no leading
    // zero, while minutes and seconds keep two digits, giving 5:07:09p.
    h.installDate = DateTime::Of(2026, 12, 14, 17, 7, 9);
    h.uninstallable = true;
    h.isReinstall = false;
    h.installFolder = "C:\\Program Files\\Hello";
    h.productVersion = "1.2.3";
    h.previousVersion = "1.0";
    h.operatingSystem = "Windows 10 Pro x64";
    return h;
}

// Compares whole texts, so a changed line order, a lost CRLF or a missing empty line at the end
// fails the test. The installer version is the one value here that is not set through the header
// fields.
TEST(InstallLogText, HeaderLinesAndTheirConditions) {
    InstallLogHeader h = FullHeader();
    EXPECT_EQ(Std(InstallLogHeaderText(h)),
              "Installation log for: Hello App\r\n"
              "Install date: 14-Dec-2026 5:07:09p\r\n"
              "Install type: New\r\n"
              "Install location: C:\\Program Files\\Hello\r\n"
              "Installer version: 27.0\r\n"
              "Product version: 1.2.3\r\n"
              "Overwriting version: 1.0\r\n"
              "Operating system: Windows 10 Pro x64\r\n\r\n");

    // No uninstaller: no install type; no versions: neither version line. A morning time ends in "a".
    h.uninstallable = false;
    // Set while uninstallable is off, to show that this flag alone does not bring back the install
    // type line.
    h.isReinstall = true;
    h.productVersion.Clear();
    h.previousVersion.Clear();
    h.installDate = DateTime::Of(2027, 3, 5, 9, 4, 0);
    EXPECT_EQ(Std(InstallLogHeaderText(h)),
              "Installation log for: Hello App\r\n"
              "Install date: 5-Mar-2027 9:04:00a\r\n"
              "Install location: C:\\Program Files\\Hello\r\n"
              "Installer version: 27.0\r\n"
              "Operating system: Windows 10 Pro x64\r\n\r\n");

    // With the uninstaller back on, the flag set earlier now selects "Reinstall". The search text
    // runs into the next line, so it also proves that the location follows directly.
    h.uninstallable = true;
    EXPECT_NE(Std(InstallLogHeaderText(h)).find("Install type: Reinstall\r\nInstall location: "), std::string::npos);
}

// The first argument tells whether the log already has content. Without it the lead is just the
// header; with it the same header follows a separator of two line breaks, 46 asterisks and one
// more line break.
TEST(InstallLogText, SeparatorOnlyAfterEarlierContent) {
    const InstallLogHeader h = FullHeader();
    const std::string header = Std(InstallLogHeaderText(h));
    EXPECT_EQ(Std(InstallLogLead(false, h)), header);
    const std::string separator = "\r\n\r\n" + std::string(46, '*') + "\r\n";
    EXPECT_EQ(Std(InstallLogLead(true, h)), separator + header);
}

// The summary decides which trailer is written: an empty one gives the completion message, any
// other text replaces that message entirely. Both forms start with a line break.
TEST(InstallLogText, TrailerIsCompletionOrFailureSummary) {
    EXPECT_EQ(Std(InstallLogTrailer("", "Installation complete.")), "\r\nInstallation complete.\r\n");
    // The summary's paragraphs end with their own empty line; nothing is added after them.
    EXPECT_EQ(Std(InstallLogTrailer("Could not write C:\\x\r\nAccess is denied.\r\n\r\n", "Installation complete.")),
              "\r\n*** FAILURE SUMMARY ***\r\nCould not write C:\\x\r\nAccess is denied.\r\n\r\n");
    // Message and path are joined by one space, the reason gets its own line, and an empty line
    // closes the paragraph. This is the shape of the summary passed to the trailer above, so
    // paragraphs can be strung together without extra separators.
    EXPECT_EQ(Std(FileFailureParagraph("Could not write", "C:\\a b\\c.dat", "Disk full.")),
              "Could not write C:\\a b\\c.dat\r\nDisk full.\r\n\r\n");
}

// A failure always writes the file in these rows, whatever the keep flag says, and asks about the
// log only when interactive and not automatic. After a success the file follows the keep flag. The
// finish dialog then needs something to open, or a log both kept and offered, and no pending
// restart.
TEST(InstallLogReport, DialogAndFileByCase) {
    // Columns: interactive, automatic, summary empty, no completion message, keep log, offer log, something to
    // open, restart required -> dialog, OfferLogView cleared, file written.
    struct Case {
        const char* name;
        // The rows fill these flags by position, and since all are bool, two swapped columns would
        // still compile and quietly test another situation.
        bool interactive, automatic, summaryEmpty, noCompletion, keep, offerLog, something, reboot;
        ReportDialog dialog;
        // The offer is cleared where a success shows a dialog but keeps no log, as there would be
        // no file to view. With NoCompletionMessage no dialog appears and the offer stays as it
        // was.
        bool clearOffer, writeFile;
    };
    using D = ReportDialog;
    const Case cases[] = {
        {"failure asks", true, false, false, false, false, false, false, false, D::AskToOpenLog, false, true},
        {"failure in automatic mode: no question", true, true, false, false, false, false, false, false, D::None,
         false, true},
        {"failure, not interactive", false, false, false, false, true, true, true, false, D::None, false, true},
        {"failure ignores NoCompletionMessage", true, false, false, true, false, false, false, false,
         D::AskToOpenLog, false, true},
        {"success, nothing kept: box, no file", true, false, true, false, false, false, false, false,
         D::CompletionBox, true, false},
        {"success, log offered but not kept: box", true, false, true, false, false, true, false, false,
         D::CompletionBox, true, false},
        {"success, log kept and offered: dialog", true, false, true, false, true, true, false, false,
         D::FinishDialog, false, true},
        {"success, kept but not offered: box", true, false, true, false, true, false, false, false,
         D::CompletionBox, false, true},
        {"success with a program to offer: dialog", true, false, true, false, false, false, true, false,
         D::FinishDialog, true, false},
        {"restart wins over the dialog", true, false, true, false, true, true, true, true, D::CompletionBox, false,
         true},
        {"NoCompletionMessage: nothing", true, false, true, true, false, true, true, false, D::None, false, false},
        {"success in automatic mode", true, true, true, false, true, true, true, false, D::None, false, true},
    };
    for (const Case& c : cases) {
        // Every input named in the table is assigned for each row, so no expectation depends on a
        // default of the structure.
        ReportSituation s;
        s.interactive = c.interactive;
        s.automaticMode = c.automatic;
        s.summaryEmpty = c.summaryEmpty;
        s.noCompletionMessage = c.noCompletion;
        s.keepInstallLog = c.keep;
        s.offerLogView = c.offerLog;
        s.somethingToOpen = c.something;
        s.rebootRequired = c.reboot;
        const ReportPlan plan = PlanReport(s);
        EXPECT_EQ(plan.dialog, c.dialog) << c.name;
        EXPECT_EQ(plan.clearOfferLogView, c.clearOffer) << c.name;
        EXPECT_EQ(plan.writeFile, c.writeFile) << c.name;
    }
}

}  // namespace
