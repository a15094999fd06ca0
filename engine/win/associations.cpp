#include "engine/win/associations.h"

#include "core/win/win32.h"

#include <shlobj.h>

#include "core/win/guarded_call.h"
#include "core/win/registry.h"
#include "engine/association_rules.h"
#include "engine/install_records.h"
#include "operations/association_backup.h"
#include "operations/uninstall_data.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/state.h"

namespace {

// Read, set value, create subkey, enumerate; never a 64-bit view request.
constexpr uint32_t kAccess = RegistryAccessReadWrite;

// Sets the current key's default value, first keeping a different, non-empty old one under the backup name (UTF-8).
bool BackUpAndSet(RegistryKey& key, const String& text, const String& backup) {
    const String old = key.ReadText("");
    if (!old.IsEmpty() && !old.Equals(text)) key.WriteText(backup, old, RegistryUtf8Name);
    return key.WriteText("", text);
}

void Failed(const char* format, const String& extension) { SummaryFormat(format, extension); }

void InstallAssociation(const FileAssociation& a, const String& backup) {
    const String extension = DottedExtension(a.extension);
    // A name with a backslash would reach a key elsewhere in the tree: reported, never written.
    if (!AssociationNamesAreSingleKeys(a)) {
        Failed("Failed to associate file type:  \"%s\".\r\n\r\n", extension);
        return;
    }
    bool existing = a.fileType.IsEmpty() || a.fileType.FirstChar() == '!';
    String type = a.fileType;
    RegistryKey extensionKey;
    const int options = a.fileType.IsEmpty() ? RegistryOpenOnly : 0;
    const bool opened = extensionKey.Open(RegistryRoot::ClassesRoot, extension, options, kAccess) != RegistryOpenFailed;
    if (!opened && existing) {
        Failed("Association failed/key inaccessible:  \"%s\".\r\n\r\n", extension);
        return;
    }
    if (opened && existing) {
        const String current = extensionKey.ReadText("");
        if (!current.IsEmpty()) {
            type = current;
        } else if (a.fileType.FirstChar() == '!') {
            type = a.fileType.Substring(1);
            existing = false;
        } else {
            Failed("Association failed/no label:  \"%s\".\r\n\r\n", extension);
            return;
        }
        if (!IsSingleKeyName(type)) {
            Failed("Failed to associate file type:  \"%s\".\r\n\r\n", extension);
            return;
        }
    }
    if (opened && !existing) BackUpAndSet(extensionKey, type, backup);
    extensionKey.CloseAll();

    bool done = false;
    RegistryKey typeKey;
    if (typeKey.Open(RegistryRoot::ClassesRoot, type, 0, kAccess)) {
        if (!existing && !a.description.IsEmpty()) BackUpAndSet(typeKey, a.description, backup);
        if (!a.icon.IsEmpty() && typeKey.OpenSubkey("DefaultIcon", 0, kAccess)) {
            String icon = a.icon;
            ExpandFolderVariables(icon);
            BackUpAndSet(typeKey, icon, backup);
            typeKey.Close();
        }
        if (typeKey.OpenSubkey("shell", 0, kAccess)) {
            if (a.options & 1) BackUpAndSet(typeKey, a.verb, backup);
            if (typeKey.OpenSubkey(a.verb, 0, kAccess)) {
                typeKey.WriteText("", a.verbLabel);
                if (typeKey.OpenSubkey("command", 0, kAccess)) {
                    String command = a.command;
                    ExpandFolderVariables(command);
                    done = BackUpAndSet(typeKey, command, backup);
                }
            }
        }
    }
    // A type taken from the extension belongs to the program that registered it (unless it is the "!" type this
    // product made in an earlier run): the record says so, and the uninstallation takes only the verb away.
    const String madeType = a.fileType.FirstChar() == '!' ? a.fileType.Substring(1) : String();
    const bool typeOwnedElsewhere = existing && (madeType.IsEmpty() || !type.EqualsNoCase(madeType.Text()));
    InstallUninstallRecords().RecordAssociation(extension, type, a.verb, typeOwnedElsewhere);
    if (!done) Failed("Failed to associate file type:  \"%s\".\r\n\r\n", extension);
}

}  // namespace

void InstallAssociations() {
    const bool returned = RunGuarded([] {
        const String language = CurrentLanguageName(State.LanguageNames, State.LanguageIndex);
        const String backup = AssociationBackupValueName(State.ProductName);
        for (const FileAssociation& a : State.Associations)
            if (AssociationApplies(a, language)) InstallAssociation(a, backup);
    });
    if (!returned) Summary("Crashed while installing associations.\r\n");
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
