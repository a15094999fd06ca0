#include "uninstall/win/uninstaller.h"
#include "startup/fatal_exit.h"
bool RunUninstaller(const String&) { return false; }
void FinishUninstallation(bool completed) { Shutdown(completed ? 0 : 1); }
