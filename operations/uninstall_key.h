// The product's key in the system's list of installed programs: where it is, the names of its values, and how
// an earlier installation's values are read back. The installation writes the key (engine/uninstall_values);
// the wizard (an earlier installation, a master product) and the uninstaller read it through here, so the
// names and what each reader takes from them are defined once. Host-tested with a table in place of the
// registry; the registry's side is operations/win/uninstall_key_reader.h.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/string.h"

// Below HKEY_LOCAL_MACHINE.
constexpr const char* kUninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// kUninstallKeyPath, a backslash and the product's key name; in the "|" form when the key name is (a name beyond
// the code page).
String UninstallKeyPathOf(const String& keyName);

// The names of the values, spelled as the key stores them.
namespace UninstallValueName {
constexpr const char* UninstallString = "UninstallString";
constexpr const char* QuietUninstallString = "QuietUninstallString";
constexpr const char* DisplayName = "DisplayName";
constexpr const char* InstallSource = "InstallSource";
constexpr const char* DisplayVersion = "DisplayVersion";
constexpr const char* Publisher = "Publisher";
constexpr const char* VersionMajor = "VersionMajor";
constexpr const char* VersionMinor = "VersionMinor";
constexpr const char* ProductRegistry = "ProductRegistry";
constexpr const char* ProductStartMenu = "ProductStartMenu";
constexpr const char* SharedPath = "SharedPath";
constexpr const char* ProductFonts = "ProductFonts";
constexpr const char* ProductFlags = "ProductFlags";
constexpr const char* UninstallBatch1 = "UninstallBatch1";
constexpr const char* UninstallBatch2 = "UninstallBatch2";
constexpr const char* SharedFiles = "SharedFiles";
constexpr const char* UninstallSubdir = "UninstallSubdir";
constexpr const char* ShortcutMode = "ShortcutMode";
constexpr const char* InstallDirCreated = "InstallDirCreated";
constexpr const char* NotifyURL = "NotifyURL";
constexpr const char* EstimatedSize = "EstimatedSize";
constexpr const char* DisplayIcon = "DisplayIcon";
constexpr const char* NoModify = "NoModify";
constexpr const char* NoRepair = "NoRepair";
constexpr const char* DisplayTitle = "DisplayTitle";
constexpr const char* TitleColor = "TitleColor";
constexpr const char* TitleSize = "TitleSize";
constexpr const char* TopColor = "TopColor";
constexpr const char* BottomColor = "BottomColor";
constexpr const char* MonoColor = "MonoColor";
constexpr const char* TitleShadow = "TitleShadow";
constexpr const char* TitlePosition = "TitlePosition";
constexpr const char* TitleFont = "TitleFont";
constexpr const char* TaskbarText = "TaskbarText";
constexpr const char* CopyrightText = "CopyrightText";
constexpr const char* CopyrightFont = "CopyrightFont";
constexpr const char* CopyrightSize = "CopyrightSize";
constexpr const char* CopyrightColor = "CopyrightColor";
constexpr const char* CopyrightPos = "CopyrightPos";
constexpr const char* BitmapSize = "BitmapSize";
constexpr const char* BitmapTPI = "BitmapTPI";
constexpr const char* StretchMode = "StretchMode";
constexpr const char* InstallLocation = "InstallLocation";
constexpr const char* InstallDate = "InstallDate";
}  // namespace UninstallValueName

// How a value is asked for, with the registry's readings: a number read as text gives its decimal text, a text
// read as a number its first number, as a float its first float, as a flag false for "", "0", "n", "no", "f",
// "false". A missing value gives the fallback (an empty text).
class UninstallKeyReader {
public:
    virtual String Text(const char* name) const = 0;
    // A path, or a command line that names one, in either form: a name the code page lacks comes back in the
    // "|" form.
    virtual String Path(const char* name) const = 0;
    virtual int32_t Number(const char* name, int32_t fallback) const = 0;
    virtual double Float(const char* name, double fallback) const = 0;
    virtual bool Flag(const char* name, bool fallback) const = 0;

protected:
    ~UninstallKeyReader() = default;
};

// What an earlier installation of the product left in its key, as the wizard and the uninstaller use it.
struct InstalledProduct {
    String uninstallString;
    String quietUninstallString;
    String displayName;  // a text of the installation data's kind (code page 1252, else UTF-8 after a byte-order mark)
    String displayVersion;
    String installLocation;
    String productRegistry;
    String productStartMenu;
    String sharedPath;
    String productFonts;
    String sharedFiles;
    String uninstallBatch1;
    String uninstallBatch2;
    String uninstallSubdir;
    String notifyUrl;
    uint64_t productFlags = 0;  // stored as decimal text
    uint8_t shortcutMode = 0;
    // InstallDirCreated holds 1: the installation created the install folder, so the uninstaller may delete the
    // folder whole (DeleteInstallDir). A later installation into the folder leaves the value as it is.
    bool installDirCreated = false;

    // The command a later installation runs to uninstall it first: the quiet one when the key has it.
    const String& UninstallCommandForUpgrade() const {
        return quietUninstallString.IsEmpty() ? uninstallString : quietUninstallString;
    }
    // Registered as installed: it has an uninstall command.
    bool HasUninstallCommand() const { return !uninstallString.IsEmpty() || !quietUninstallString.IsEmpty(); }
};
InstalledProduct ReadInstalledProduct(const UninstallKeyReader& key);

// ---- Fonts ----
struct ProductFont {
    String name;      // the registered name (the value under ...\Fonts)
    String fileName;  // the file in the system Fonts folder
};
// "ProductFonts": pairs of double-quoted texts, each pair followed by a space. An unfinished pair is dropped.
Array<ProductFont> ParseProductFonts(const String& text);
// Whether a ProductFonts text lists a font of that name (letter case ignored).
bool ProductFontsList(const String& text, const String& name);

// The double-quoted text at `position` (a doubled quote inside stands for one); `position` moves past the
// closing quote. False when no opening quote follows the blanks, or it is never closed.
bool TakeQuotedText(const String& text, int& position, String& out);

// The background window's settings the installation kept for the uninstaller's window, into `data`. A missing
// title colour or top colour takes the given system colours; the bitmap's settings are read only when `data`'s
// flags ask for a bitmap (UseBitmap). Returns MonoColor: the background is one colour (true when missing).
bool ReadBackgroundSettings(const UninstallKeyReader& key, InstallationData& data, uint32_t titleColourDefault,
                            uint32_t topColourDefault);

// "RRGGBB" (six hexadecimal digits, either letter case) as a colour value with red in the low byte; `fallback`
// for any other text.
uint32_t ColourFromHex(const String& text, uint32_t fallback);
