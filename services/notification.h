// The notification request: every "%version%" of the address (letter case ignored) becomes the percent-encoded
// version, and the address is requested on a thread of its own; its answer is not used. The installation's
// completion and a completed uninstallation make it; the shutdown waits for it.
#pragma once

#include "core/string.h"

void RequestNotification(const String& address, const String& version);
void WaitForNotification();
