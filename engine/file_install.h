// The file stage of the installation: folder preparation, archive preparation, the entry loop with its
// replacement rules, and the single-file writer that the uninstaller copy uses too.
//
// The engine calls, in this order: PrepareFolders() (before the pre-installation batches), then after the
// batches InstallFiles(), which reads the whole archive, writes the files, and ends with the shared-file
// reference counts. Afterwards FileStage() holds what the later steps need (component registration,
// shortcuts, uninstall registration), and InstallUninstallRecords() (engine/install_records.h) what
// Uninstall.DAT will hold.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/file_entry_format.h"
#include "core/install_data_format.h"
#include "core/string.h"
#include "core/win/win32.h"
#include "engine/file_rules.h"
#include "engine/install_records.h"

// Writes one file in place. existed says the destination existed before (which allows replacement at restart);
// registeredForReboot tells that the file was scheduled for replacement at restart. Failures go to the log and,
// when summary is set, to the failure summary (else to the log). True only when the file now holds the data in
// place. The time stamp is set as creation and last-write time unless it is zero.
bool WriteFileData(const String& path, const void* data, uint32_t size, const FILETIME& timestamp, bool summary,
                   uint32_t attributes, bool existed, bool& registeredForReboot);
// The same with the archive's time stamp form: set only when it has a date and a time.
bool WriteFileData(const String& path, const void* data, uint32_t size, const FileTimestamp& timestamp,
                   bool summary, uint32_t attributes, bool existed, bool& registeredForReboot);

// The stored fields as a file time, without a time-zone conversion; false (and zero) without a date or a time.
bool FileTimeOfTimestamp(const FileTimestamp& timestamp, FILETIME& time);

// Before the pre-installation batches: the uninstall data folder (State.UninstallDataFolder) and the
// shared folder are created, access rights granted, the disk-space estimate made when the wizard did not, and
// Uninstallable cleared for a removable installation drive when the product asks for that.
void PrepareFolders();
// The installation cannot complete (a file was not placed, a batch that must succeed failed): everything the
// run changed is undone, the summary and the undoing are reported (a box, or the log line of an unattended
// run), and the run ends with 1. Only while the rollback journal is open (from PrepareFolders to the end of
// InstallFiles).
[[noreturn]] void FailInstallation();
// After the batches: the archive, every entry, the end of the archive, the pending restart-time
// operations that would undo the new files, and the shared-file reference counts (when Uninstallable).
void InstallFiles();

// What the entry loop collected for the later steps. The component registration installs the fonts,
// drivers, MSI packages and applets and binds the executables listed here; the shortcut step creates the
// shortcut records; the uninstall registration writes ProductFonts and SharedFiles.
struct FontRecord {
    String face;      // the entry's text
    String fileName;  // the destination's file name
    String path;      // the destination
};
struct MsiPackageRecord {
    String path;
    uint32_t uiLevel = 0;
    bool removeAtUninstall = false;  // entry flag UninstallPackage
};
struct AppletRecord {
    String path;
    String name;  // the entry's text
};

struct FileStageLists {
    Array<SharedFileItem> shared;    // kinds 1, 6, 7, 8 with their markers, in entry order
    Array<String> comServers;        // kind 7
    Array<String> typeLibraries;     // kind 8
    Array<String> drivers;           // kind 10, written
    Array<FontRecord> fonts;         // kind 4, written
    Array<MsiPackageRecord> msiPackages;  // kind 11, written
    Array<AppletRecord> applets;     // kind 12, written
    Array<String> bindExecutables;   // written ".exe" files when BindExecutables is set
    Array<ShortcutRecord> shortcuts; // entries of kind 0 with a shortcut flag, and kind 5
    String productFonts;             // ProductFonts text
    String sharedFiles;              // the new SharedFiles text
    bool fontsChanged = false;
    int failedEntries = 0;           // files that could not be placed (and were not scheduled for the restart)
    // The lower-cased (A-Z) destinations written in place.
    List<Bucket<String, bool>> installed;

    bool IsInstalled(const String& path) const;
    void Clear();
};
FileStageLists& FileStage();

// The last part of InstallFiles on its own: raises the reference counts of the shared list under SharedDLLs, skipping the items that
// `State.EarlierSharedFiles` lists, and builds FileStage().sharedFiles.
void RaiseSharedFileCounts();

// The status text and the progress position, for the minimum display time to start from (the later steps of the
// engine use it too).
void ShowStatus(const String& text, int progress);
// Keeps the status text up for the product's minimum display time (StatusDelay), unless the run is unattended.
void WaitForStatus();

// The normalised "FileVersion" string of a file's version resource; empty when it has none.
String ReadFileVersionText(const String& path);
