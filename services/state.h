// The global installation state: one struct whose members carry the design's names. Start-up, the data
// reader and the wizard write it; later steps read it and add run flags.
#pragma once

#include "core/install_data_format.h"
#include "core/message_numbers.h"
#include "core/win/win32.h"
#include "services/command_line.h"
#include "services/message_table.h"

// The command line's choices and the installation data's settings side by side. Both name a ProductName:
// State.ProductName is the command line's, the one the rest of the program uses. Once the product's identity
// is read, both hold the name in force: "/n:" when it gave one, else the installation data's.
struct InstallationState : CommandLine, InstallationData {
    using CommandLine::ProductName;

    const char* ProductFamilyName = nullptr;
    HINSTANCE Instance = nullptr;
    HICON SmallIcon = nullptr;             // the program's icon at the small-icon size, for pages and boxes
    HWND ProgressDialog = nullptr;          // the progress page, while it exists
    HWND BackgroundWindow = nullptr;        // the full-screen background window, while it exists
    // The background window's run state: the whole screen (ProductFlags bit 40) or the work area, and a plain
    // fill with TopColor (both colours equal, or a gradient that failed).
    bool FullScreenBackground = true;
    bool MonoColor = false;
    bool OleInitialized = false;
    // Install64Bit switches file-system redirection off while the data is read (services/fs_redirection.h).
    bool RedirectionOffFailed = false;
    MessageTable Messages;                  // loaded with the installation data

    // Decided by the wizard, kept for the engine.
    bool EarlierInstallation = false;       // the Uninstall key names an install location that exists
    String EarlierInstallDir;
    String InstalledVersion;                // the earlier installation's DisplayVersion
    String EarlierSharedFiles;              // the earlier installation's SharedFiles
    String EarlierProductFonts;             // the earlier installation's ProductFonts
    String EarlierStartMenu;                // the earlier installation's ProductStartMenu
    bool SameVersion = false;
    bool IsUpgrade = false;
    bool IsDowngrade = false;
    bool InstallDirFixed = false;           // from the registry or the earlier installation: not asked
    // The folders above the install folder that creating it created (deepest first): recorded for removal.
    Array<String> CreatedParentFolders;
    bool InstallDirCreated = false;         // this run created the install folder
    uint64_t RequiredSpace = 0;
    bool RequiredSpaceKnown = false;

    // Run flags of the engine.
    String UninstallDataFolder;             // the install folder joined with UninstallSubdir
    bool RebootRequired = false;            // a file waits for the restart, or the product asks for one
    bool CreateRestorePoint = false;        // InstallOptions bit 1 until a failure clears it
};

extern InstallationState State;

// The text of message n (a number of core/message_numbers.h) in the current language with "<product>",
// "<description>" and "<os>" expanded (once per entry); empty outside the table, for a missing text and while the
// table is not loaded.
const String& Message(int n);

// The same text for the fatal exits: null while the table is not loaded or when the entry is missing.
const char* MessageTableText(int n);

// The three product placeholders replaced in any text (the licence and readme pages use it): a text that starts
// with a UTF-16 byte-order mark is replaced in as UTF-16, any other as 8-bit or UTF-8 text.
void ExpandProductPlaceholders(String& text);
