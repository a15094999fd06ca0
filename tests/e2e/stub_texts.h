// The stub's own texts that the end-to-end tests expect, written out here independently of the stub's source.
#pragma once

#include <string>

namespace bwtest {

// The usage box: the reason, then the usage lines with the program's file name.
inline std::string UsageText(const std::string& reason, const std::string& programName) {
    return reason + "\r\n\r\nUsage:\r\n" + programName +
           " [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] [/d:\"dir\"] [/n:\"name\"] "
           "[/u:\"name\"] [/r:\"program\"] [/p:\"password\"] [/l:\"file\"]\r\n\r\n"
           "/a                  \tAutomatic mode.\r\n"
           "/d:\"dir\"        \tOverride installation directory.\r\n"
           "/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
           "/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
           "/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
           "/n:\"name\"\tOverride product name.\r\n"
           "/u:\"name\"\tUninstall product by name.\r\n"
           "/r:\"program\"\tRun the specified program after a successful installation.\r\n"
           "/p:\"password\"\tAnswer the password page (for automatic mode).\r\n"
           "/l:\"file\"        \tWrite the log of the run to this file.";
}

// Shown by a stub that carries no payload and got no uninstall request.
inline const char* const kNoInstallationDataText =
    "This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    "No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it "
    "directly.";

// The built-in corrupt-installer text with its error code.
inline std::string CorruptInstallerText(int code) {
    return "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
           "caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
           "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
           "viruses.\r\n\r\nError code: " +
           std::to_string(code);
}

}  // namespace bwtest
