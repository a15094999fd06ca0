// The installer's crash handler: the report goes into the run log and Install.LOG, and into the crash dialog,
// from which the user may send it (with an address and comments) to the product maker's report endpoint. An
// unattended run ("/a") never waits for a person: the report goes to the logs only and the process ends with
// the exception's code.
#pragma once

#include "core/win/crash_filter.h"

// The handler that start-up installs first: log, dialog, and the post after "Inform Us" (then 1; "Exit" gives
// 0). 1 without the dialog in automatic mode. The product's report endpoint and support address are
// State.ReportEndpoint and State.SupportAddress (both empty until the installation data is read: no sending).
int InstallerCrashHandler(const CrashRecord& record);
