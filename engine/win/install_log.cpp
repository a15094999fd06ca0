// The run log and the failure summary (in memory until the run log's file arrives).
#include "engine/install_log.h"

#include "engine/log_text.h"
#include "startup/state.h"

namespace {
String RunLog;
String SummaryText;
}  // namespace

void Log(const char* text) { RunLog.Append(text); }
void Log(const String& text) { RunLog.Append(text); }
void LogLine(const String& text) {
    RunLog.Append(text);
    RunLog.Append("\r\n");
}
void Summary(const String& text) { SummaryText.Append(text); }
const String& FailureSummary() { return SummaryText; }
void SummaryFileFailure(const String& path, const String& errorText) {
    Summary(FileFailureParagraph(Message(31), path, errorText));
}
