// The beginning and the end of an installation run: the system restore point around it, and the completion
// (the data file, the last batches, the notification, the report, the restart or the launches).
#pragma once

#include "core/string.h"

// The choices of the finishing dialog (the summary page): the page records them, the completion acts on them.
// Until a run shows the page nothing is chosen.
struct FinishChoices {
    bool openFile1 = false, launchProgram = false, viewLog = false, openFile2 = false;
};
FinishChoices& FinishDialogChoices();

// Begins the restore point when the product asks for one; a failure is logged and the run goes on without one.
void BeginRestorePoint();

// The end of an installation: never returns. Exit code 0 when the failure summary is empty, 1 when it is not,
// 3010 when the installation succeeded but a required restart was declined.
[[noreturn]] void FinishInstallation();

// The notification request: every "%version%" of the address (letter case ignored) becomes the percent-encoded
// version, and the address is requested on a thread of its own; its answer is not used. The installation's
// completion and a completed uninstallation make it; the shutdown waits for it.
void RequestNotification(const String& address, const String& version);
void WaitForNotification();
