// The installer's crash handler: the report goes into the run log and Install.LOG, and into the crash dialog,
// from which the user may send it (with an address and comments) to the product maker's report endpoint. An
// unattended run ("/a") never waits for a person: the report goes to the logs only. Either way the process
// then ends with the exception's code: a crash never ends a run as a success.
#pragma once

#include "core/win/crash_filter.h"

// The handler that start-up installs first: log, dialog, and the post after "Inform Us". It returns 1 whatever
// the user chose ("Inform Us", "Exit" or closing the dialog), and without the dialog in automatic mode, so the
// filter ends the process with the exception's code. Leaving an "Exit" to the system's own crash handling
// would let the main thread finish the run first where that handling is slow to end the process (under wine it
// reported success). The product's report endpoint and support address are State.ReportEndpoint and
// State.SupportAddress (both empty until the installation data is read: no sending).
int InstallerCrashHandler(const CrashRecord& record);
