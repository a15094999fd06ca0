// The installation notification's address: the kind's address with "%version%" replaced by the encoded version.
#pragma once

#include "core/string.h"

// A byte stays as it is when, taken as a signed 8-bit value, it is above 32 and not one of
// " / % ? & # < > ( ) [ ] ; : = + \ | ~ ^ ' * ! @; every other byte (0x80 to 0xFF too) becomes "%XX".
String PercentEncode(const String& text);

// Every "%version%" (letter case ignored) replaced by the percent-encoded version.
String NotificationAddress(const String& address, const String& version);

// Which of the four addresses applies: upgrade, downgrade, reinstallation, else new installation.
const String& ChooseNotificationAddress(bool isUpgrade, bool isDowngrade, bool isReinstall, const String& upgrade,
                                        const String& downgrade, const String& reinstall, const String& newInstall);
