// The component registration's rules that need no system: the names, commands and result texts of fonts, MSI
// packages, control-panel applets, binding, COM servers, type libraries and INF drivers. The Windows side is
// engine/win/components.cpp.
#pragma once

#include <cstdint>

#include "core/string.h"

// Font registrations: the value named by the face, with the file name (in the Fonts folder) as data.
constexpr const char* kFontsKeyNt = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr const char* kFontsKey9x = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
// Each registration logs "Registering font \"face\" (file)...", then "OK" or "FAILED!" with the reason: the
// system's error text when the value could not be written, else this.
constexpr const char* kFontNotAddedText = "The system did not add the font.";

// ---- MSI packages ----
// MsiInstallProduct results of our own: MSI.DLL could not be loaded, a crash inside the call.
constexpr uint32_t kMsiLibraryMissing = 120;
constexpr uint32_t kMsiCrashed = 1064;
// "Installing MSI package \"path\"...", then "OK\r\n" or "FAILED code N: error text\r\n". A failure's whole
// text also goes to the summary.
String MsiPackageText(const String& path, uint32_t result, const String& errorText);

// ---- Control-panel applets ----
constexpr const char* kAppletsKeyPath = "\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls";
// The value name: the entry's text, else the destination's file name.
String AppletValueName(const String& text, const String& destination);

// ---- COM servers, type libraries, drivers ----
// The command that registers (or unregisters) a server of either bitness: the system folder's regsvr32, silent.
String RegisterServerCommand(const String& systemFolder, const String& serverPath, bool unregister = false);
// The summary lines after a crash inside the registration.
String ComCrashText(const String& path);      // "Crashed while registering COM file NAME\r\n"
String TypeLibCrashText(const String& path);  // "Crashed while registering TLB file NAME\r\n"
// The log text after SetupCopyOEMInf returned true: the destination it reported (maybe empty).
String DriverInstalledText(const String& destination);
