/*
 * Puts together the applet value name, the regsvr32 command and the result texts of component
 * registration; each function works from its arguments alone.
 */
#include "operations/component_rules.h"

#include "core/path_rules.h"

// errorText is used only for a nonzero result, which is printed as an unsigned decimal.
String MsiPackageText(const String& path, uint32_t result, const String& errorText) {
    String text = String("Installing MSI package \"") + path + "\"...";
    if (result == 0) return text.Append("OK\r\n");
    return text.Append(String::Format("FAILED code %u: %s\r\n", result, errorText));
}

String AppletValueName(const String& text, const String& destination) {
    return text.IsEmpty() ? FileNamePart(destination) : text;
}

// The system folder's copy, named in full: a bare "regsvr32.exe" would be looked for in the installer's own
// folder first.
String RegisterServerCommand(const String& systemFolder, const String& serverPath, bool unregister) {
    // Both paths are quoted so that blanks in a folder name do not split them.
    return String::Format(unregister ? "\"%s\" /s /u \"%s\"" : "\"%s\" /s \"%s\"", JoinPath(systemFolder, "regsvr32.exe"),
                          serverPath);
}

String ComCrashText(const String& path) {
    return String("Crashed while registering COM file ") + FileNamePart(path) + "\r\n";
}

String TypeLibCrashText(const String& path) {
    return String("Crashed while registering TLB file ") + FileNamePart(path) + "\r\n";
}

String DriverInstalledText(const String& destination) {
    // The driver still counts as installed here; only its location is unknown.
    if (destination.IsEmpty()) return "OK, but resulting filepath is unknown\r\n";
    return String("OK\r\nFinal driver location: ") + destination + "\r\n";
}
