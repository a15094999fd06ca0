// The run log and the failure summary that every engine step writes to. The run log collects complete lines
// (the caller supplies CR LF) in a temporary file until the end of the run; the failure summary collects one
// self-contained paragraph per failing step, each ended by an empty line. An empty summary means success.
#pragma once

#include "core/string.h"

// Appends text to the run log unchanged.
void Log(const char* text);
void Log(const String& text);
void LogLine(const String& text);  // the text and CR LF
template <class... Args>
void LogFormat(const char* format, const Args&... args) {
    Log(String::Format(format, args...));
}

// Appends a paragraph to the failure summary (pieces are formatted into at most 65536 bytes each).
void Summary(const String& text);
template <class... Args>
void SummaryFormat(const char* format, const Args&... args) {
    Summary(String::Format(format, args...));
}

// The failure summary so far.
const String& FailureSummary();

// The file-failure paragraph: message 31, the path and the system error text.
void SummaryFileFailure(const String& path, const String& errorText);
