/*
 * Builds the text placed around the run log in the report file and decides what the end of a run
 * shows and writes. The lead joins an optional separator to the header, and the trailer closes the
 * report with either the completion message or the failures. Every function works only from its
 * arguments, so the caller does all writing and showing.
 */
#include "services/log_text.h"

String FileFailureParagraph(const String& lead, const String& path, const String& errorText) {
    return String::Format("%s %s\r\n%s\r\n\r\n", lead, path, errorText);
}

String InstallLogHeaderText(const InstallLogHeader& h) {
    String text;
    text.AppendList({"Installation log for: ", h.productName.Text(), "\r\n"});
    text.AppendList({"Install date: ", h.installDate.Format(LogDateTimeFormat).Text(), "\r\n"});
    // A product without an uninstaller gets no type line, even when isReinstall is set.
    if (h.uninstallable) text.AppendList({"Install type: ", h.isReinstall ? "Reinstall" : "New", "\r\n"});
    text.AppendList({"Install location: ", h.installFolder.Text(), "\r\n"});
    text.AppendList({"Installer version: ", kInstallerVersionText, "\r\n"});
    if (!h.productVersion.IsEmpty()) text.AppendList({"Product version: ", h.productVersion.Text(), "\r\n"});
    if (!h.previousVersion.IsEmpty()) text.AppendList({"Overwriting version: ", h.previousVersion.Text(), "\r\n"});
    text.AppendList({"Operating system: ", h.operatingSystem.Text(), "\r\n\r\n"});
    return text;
}

String InstallLogLead(bool fileHadContent, const InstallLogHeader& header) {
    String text;
    if (fileHadContent) text.Append(kInstallLogSeparator);
    text.Append(InstallLogHeaderText(header));
    return text;
}

String InstallLogTrailer(const String& summary, const String& completionMessage) {
    String text("\r\n");
    if (summary.IsEmpty()) {
        text.Append(completionMessage);
        text.Append("\r\n");
    } else {
        text.Append(kFailureSummaryTitle);
        text.Append(summary);
    }
    return text;
}

ReportPlan PlanReport(const ReportSituation& s) {
    ReportPlan plan;
    // Decided before the early returns, so an unattended run with failures still writes the file.
    plan.writeFile = s.keepInstallLog || !s.summaryEmpty;
    if (!s.interactive || s.automaticMode) return plan;
    if (!s.summaryEmpty) {
        plan.dialog = ReportDialog::AskToOpenLog;
        return plan;
    }
    if (s.noCompletionMessage) return plan;
    // Without a kept log, offerLogView true still gives offerLog false; if there is also nothing
    // to open, the plan is CompletionBox.
    plan.clearOfferLogView = !s.keepInstallLog;
    const bool offerLog = s.offerLogView && !plan.clearOfferLogView;
    // Nothing to offer, or a restart that comes first: the plain box says the installation is complete.
    plan.dialog = (!s.somethingToOpen && !offerLog) || s.rebootRequired ? ReportDialog::CompletionBox
                                                                        : ReportDialog::FinishDialog;
    return plan;
}
