// The global installation state: one struct whose members carry the design's names. Start-up, the data
// reader and the wizard write it; later steps read it and add run flags.
#pragma once

#include "core/win/win32.h"
#include "startup/command_line.h"

struct InstallationState : CommandLine {
    const char* ProductFamilyName = nullptr;
    HINSTANCE Instance = nullptr;
    HICON SmallIcon = nullptr;             // the program's icon at the small-icon size, for pages and boxes
    HWND ProgressDialog = nullptr;          // the progress page, while it exists
    HWND BackgroundWindow = nullptr;        // the full-screen background window, while it exists
    bool OleInitialized = false;
};

extern InstallationState State;

// The user-interface text number n of the message table in the current language; empty while the table is
// not loaded or when the entry is missing.
const char* MessageTableText(int n);
