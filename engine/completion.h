// The end of an installation run: the data file, the last batches, the notification, the report, the restart
// or the launches.
#pragma once

// The end of an installation: never returns. Exit code 0 when the failure summary is empty, 1 when it is not,
// 3010 when the installation succeeded but a required restart was declined.
[[noreturn]] void FinishInstallation();
