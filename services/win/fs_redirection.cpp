#include "services/fs_redirection.h"

#include "core/win/system_info.h"

namespace {

// The run's one record of whether redirection is off; it is switched back on at the latest when the program ends.
FsRedirectionGuard Redirection;

}  // namespace

bool SwitchFsRedirectionOff() { return Redirection.SwitchOff(); }

void RestoreFsRedirection() { Redirection.Restore(); }
