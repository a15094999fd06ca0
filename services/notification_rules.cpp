/*
 * Prepares the address for an installation notification. One of four addresses is chosen by the
 * kind of run, and the version is encoded before it is inserted, so its reserved characters cannot
 * alter the address's structure.
 */
#include "services/notification_rules.h"

#include <cstring>

String PercentEncode(const String& text) {
    String out;
    for (int i = 0; i < text.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.CharAt(i));
        // "1.0 b" becomes "1.0%20b": the space is 32, not above it.
        const bool kept = static_cast<signed char>(c) > 32 && std::strchr("\"/%?&#<>()[];:=+\\|~^'*!@", c) == nullptr;
        if (kept) {
            out.Append(static_cast<char>(c));
        } else {
            out.Append('%').Append(HexDigitChar(c >> 4)).Append(HexDigitChar(c & 15));
        }
    }
    return out;
}

String NotificationAddress(const String& address, const String& version) {
    String result = address;
    result.Replace("%version%", PercentEncode(version).Text(), FindIgnoreCase);
    return result;
}

const String& ChooseNotificationAddress(bool isUpgrade, bool isDowngrade, bool isReinstall, const String& upgrade,
                                        const String& downgrade, const String& reinstall, const String& newInstall) {
    // The first true flag wins; the result refers to the caller's own string, which must outlive
    // it.
    if (isUpgrade) return upgrade;
    if (isDowngrade) return downgrade;
    if (isReinstall) return reinstall;
    return newInstall;
}
