// The uninstaller: given the product name of "/u:", finds the product's Uninstall key, loads Uninstall.DAT from
// the uninstall data folder, asks for confirmation and undoes the installation stage by stage under the
// progress dialog. It never stops at the first error: each failure goes to the failure summary and the stages
// go on; the outcome is whether the summary is empty at the end. Everything is removed before it returns, so a
// deployment tool that waits for the process sees the real result; only the program file itself and the empty
// folders that held it are left to the self-removal batch.
#pragma once

#include "core/string.h"

// Runs the whole uninstallation. True when the product was removed without errors; false when it was not found,
// could not be accessed, its data were missing or corrupt, or errors remain. Answering No to the confirmation
// ends the program with exit code 1.
bool RunUninstaller(const String& productName);

// The end of a /u run: after a completed uninstallation the notification request and the self-removal batch;
// then the process ends with 0 (completed), 3010 (completed, a required restart declined) or 1.
[[noreturn]] void FinishUninstallation(bool completed);
