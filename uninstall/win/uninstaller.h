// The uninstaller: given the product name of "/u:", finds the product's Uninstall key, loads Uninstall.DAT from
// the uninstall data folder, asks for confirmation and undoes the installation stage by stage under the
// progress dialog. It never stops at the first error: each failure goes to the failure summary and the stages
// go on; the outcome is whether the summary is empty at the end. Everything is removed before it returns, so a
// deployment tool that waits for the process sees the real result; only the program file itself and the empty
// folders that held it are left to the self-removal batch.
#pragma once

#include "core/containers.h"
#include "core/string.h"

// What an uninstallation hands to the end of the run.
struct UninstallOutcome {
    // The product was removed without errors; false when it was not found, could not be accessed, its data were
    // missing or corrupt, or errors remain.
    bool completed = false;
    bool restartDeclined = false;  // a required restart was refused at the question
    // For a completed run: the notification request, the uninstall data folder below the install folder and
    // the folders the installation created above it, for the self-removal batch.
    String notifyUrl;
    String displayVersion;
    String uninstallSubdir;
    String uninstallCommand;  // the installed uninstaller's command, as registered: the file the batch deletes
    Array<String> createdFolders;
};

// Runs the whole uninstallation. Answering No to the confirmation ends the program with exit code 1.
UninstallOutcome RunUninstaller(const String& productName);

// The end of a /u run: after a completed uninstallation the notification request and the self-removal batch;
// then the process ends with 0 (completed), 3010 (completed, a required restart declined) or 1.
[[noreturn]] void FinishUninstallation(const UninstallOutcome& outcome);
