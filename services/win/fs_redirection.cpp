#include "services/fs_redirection.h"

#include "core/win/system_info.h"
#include "services/state.h"

namespace {

// Whether redirection was switched off and not yet restored. The token alone cannot tell: the value the system
// hands back for the earlier state may well be null.
bool RedirectionIsOff = false;

}  // namespace

bool SwitchFsRedirectionOff() {
    RedirectionIsOff = DisableFsRedirection(State.RedirectionToken);
    return RedirectionIsOff;
}

void RestoreFsRedirection() {
    if (!RedirectionIsOff) return;
    RevertFsRedirection(State.RedirectionToken);
    RedirectionIsOff = false;
}
