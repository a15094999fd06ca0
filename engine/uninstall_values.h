// The values of the product's Uninstall key as a list: what is written, in which order, with which registry
// type, and what is removed instead (a value this installation leaves empty must not survive from an earlier
// one). The list is computed from plain inputs, so the whole key can be checked without a registry; the
// Windows layer (engine/win/uninstall_registration.h) only carries it out.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/datetime.h"
#include "core/install_data_format.h"
#include "core/string.h"
#include "operations/uninstall_key.h"

enum class UninstallValueType : uint8_t {
    Text,        // REG_SZ
    ExpandText,  // REG_EXPAND_SZ
    Number,      // REG_DWORD
};

// One step of writing the key: a value written, or (remove) deleted.
struct UninstallKeyValue {
    String subkey;  // below the product key; empty for the product key itself
    String name;
    UninstallValueType type = UninstallValueType::Text;
    String text;
    uint32_t number = 0;
    bool remove = false;
    // One of the installation data's extra values: a failed write of these is reported in the summary.
    bool extra = false;
    // The text is a path in either form, or a command line that names one: the "|" form is written as its
    // UTF-16 text.
    bool path = false;
};

// What the key is made of. The installation data gives the product texts, the flags as they stand at this
// point of the run, the background settings and the extra values; the rest is run state.
struct UninstallKeyInputs {
    const InstallationData* data = nullptr;
    String keyName;          // the product's key name (also the argument of /u:), a path in either form
    String uninstallerPath;  // the uninstall data folder joined with the uninstaller's file name
    String installerPath;    // the running installer
    String installDir;
    String sharedFiles;      // the collected texts of the file stage
    String productFonts;
    uint64_t requiredSpace = 0;  // bytes
    bool installDirCreated = false;  // this run created the install folder (an earlier run's record stays)
    // The background is a single colour (both colours equal, or the gradient failed to draw).
    bool monoColor = false;
    // The bitmap's settings are recorded only when UseBitmap is set and a bitmap is present.
    bool bitmapPresent = false;
    DateTime now;  // local time, for InstallDate
    // Expands folder variables in the extra values' texts and in the main program's path (DisplayIcon);
    // null leaves them as they are.
    void (*expand)(String& text) = nullptr;
};

// "/u:" and the key name in double quotes; in the "|" form when the key name is.
String UninstallerArguments(const String& keyName);
// The uninstaller path in double quotes, a blank, the arguments.
String UninstallCommand(const String& uninstallerPath, const String& keyName);
// The same with " /a " between the path and the arguments.
String QuietUninstallCommand(const String& uninstallerPath, const String& keyName);

// The decimal text of a 64-bit number.
String DecimalText(uint64_t value);
// The colour bytes in stored order (red, green, blue) as six upper-case hexadecimal digits.
String ColourHexText(uint32_t colour);

// The path for DisplayIcon: the program the summary page offers to start (the product's main program) when
// the installation names one, without arguments or quotes; else the uninstaller.
String DisplayIconPath(const UninstallKeyInputs& in);

// Every value of the key in writing order: the standard values, the values every admin tool expects
// (DisplayIcon, NoModify, NoRepair), the background settings, the extra values (in stored order; a project
// may override the values before them), InstallLocation and InstallDate. Empty without installation data.
Array<UninstallKeyValue> UninstallKeyValues(const UninstallKeyInputs& in);

// An extra value's record as a step: its text expanded, its type chosen by the record's kind (2 expandable
// text, 4 number, any other text), removed when the text is empty, and placed in the subkey named before
// the name's last backslash.
UninstallKeyValue ExtraUninstallValue(const UninstallData& record, void (*expand)(String& text));
