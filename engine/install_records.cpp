/*
 * Forwards what is recorded for the uninstaller to one shared UninstallRecords object, created on
 * first use and kept for the rest of the run.
 */
#include "engine/install_records.h"

#include "operations/uninstall_data.h"

UninstallRecords& InstallUninstallRecords() {
    static UninstallRecords records;
    return records;
}

void RecordFileForRemoval(const String& path) { InstallUninstallRecords().removal.Record(path, RemovalKind::File); }
void RecordFolderForRemoval(const String& folder) { InstallUninstallRecords().removal.Record(folder, RemovalKind::Folder); }
void ResetRemovalList() { InstallUninstallRecords().removal.Reset(); }
const String& RemovalListText() { return InstallUninstallRecords().removal.Text(); }

void RecordUninstallerTexts(const String& (*message)(int number), const String& headerText) {
    UninstallRecords& records = InstallUninstallRecords();
    // The texts are fetched during this call, so `message` must already be able to answer for each
    // listed number.
    for (int number : kUninstallMessageNumbers) records.SetMessage(number, message(number));
    records.headerText = headerText;
}
