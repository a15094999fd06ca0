/*
 * Moves uninstall records between memory and disk in whole pieces: saving builds the complete text
 * before the file is touched, and loading reads the complete file before parsing starts. Failures
 * come back as codes.
 */
#include "operations/win/uninstall_data_file.h"

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "services/install_log.h"

FileError SaveUninstallData(const String& path, const UninstallRecords& records) {
    const String text = BuildUninstallDataText(records);
    return WriteWholeFile(path, text.Text(), text.Length());
}

FileError LoadUninstallData(const String& path, LoadedUninstallData& data, UninstallDataReport* report) {
    String text;
    const FileError code = ReadWholeFile(path, text);
    if (code != FileSuccess) {
        // Both outputs are reset on a failed read, so a caller that reuses them cannot take an
        // earlier file's contents for this one's.
        data = LoadedUninstallData();
        if (report != nullptr) *report = UninstallDataReport();
        return code;
    }
    ReadUninstallData(text, data, report);
    return FileSuccess;
}

String UninstallDataLoadFailureText(const String& displayName, const String& path, int code) {
    return FormatInterfaceText("The uninstall information for %s could not be loaded.\r\n\r\nFilepath: %s\r\nCode %d: %s",
                          displayName, path, code, FileErrorMessage(code));
}

bool WriteInstallationUninstallData(const String& uninstallDataFolder, const UninstallRecords& records) {
    const String path = JoinPath(uninstallDataFolder, kUninstallDataFileName);
    if (SaveUninstallData(path, records) == FileSuccess) return true;
    // LastErrorText depends on the system's last error, so no other system call may come between
    // the failed save and this line.
    SummaryFileFailure(path, LastErrorText());
    return false;
}
