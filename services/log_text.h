// Texts of the installation log that do not need the system: the file-failure paragraph, the Install.LOG
// header and trailer, and the choice of what the end-of-run report shows and writes.
#pragma once

#include "core/datetime.h"
#include "core/string.h"

// "<lead> <path>\r\n<error text>\r\n\r\n": the paragraph several steps add to the failure summary.
String FileFailureParagraph(const String& lead, const String& path, const String& errorText);

// The report file in the uninstall data folder.
constexpr const char* kInstallLogFileName = "Install.LOG";
// Put between two reports when the file already holds one: two empty lines' worth of CR LF, then 46 asterisks.
constexpr const char* kInstallLogSeparator = "\r\n\r\n**********************************************\r\n";
// The installer's own version as the header shows it.
constexpr const char* kInstallerVersionText = "27.0";
// The line before the failure summary.
constexpr const char* kFailureSummaryTitle = "*** FAILURE SUMMARY ***\r\n";

// What the header says about the installation.
struct InstallLogHeader {
    String productName;
    DateTime installDate;     // local time
    bool uninstallable = false;  // the "Install type" line only for a product that registers an uninstaller
    bool isReinstall = false;
    String installFolder;
    String productVersion;    // the line is left out when empty
    String previousVersion;   // the version found installed; the line is left out when empty
    String operatingSystem;   // the Windows name with service pack and edition
};

// The header lines, from "Installation log for: " to the operating system and its empty line.
String InstallLogHeaderText(const InstallLogHeader& header);
// What goes before the run log: the separator when the file already had content, then the header.
String InstallLogLead(bool fileHadContent, const InstallLogHeader& header);
// What follows the run log: CR LF, then the completion message and CR LF when the summary is empty, else the
// failure-summary title and the summary.
String InstallLogTrailer(const String& summary, const String& completionMessage);

// ---- The end-of-run report's decisions ----
enum class ReportDialog {
    None,           // nothing is shown
    AskToOpenLog,   // failures: the Yes/No question whether to open the log (messages 40 and 41)
    CompletionBox,  // success: the information box (messages 42 and 43)
    FinishDialog,   // success with something to offer: the finishing dialog
};

struct ReportSituation {
    bool interactive = false;
    bool automaticMode = false;
    bool summaryEmpty = true;
    bool noCompletionMessage = false;
    bool keepInstallLog = false;
    bool offerLogView = false;
    bool somethingToOpen = false;  // a document, a program or an extra document for the finishing dialog
    bool rebootRequired = false;
};

struct ReportPlan {
    ReportDialog dialog = ReportDialog::None;
    bool clearOfferLogView = false;  // a successful run without a kept log has no log to offer
    bool writeFile = false;          // Install.LOG is written only when kept or when something failed
};

ReportPlan PlanReport(const ReportSituation& situation);
