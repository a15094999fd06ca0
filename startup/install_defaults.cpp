/*
 * Fills empty names from the product's identity and makes relative folders absolute, editing the
 * caller's strings in place.
 */
#include "startup/install_defaults.h"

#include "core/path_rules.h"

namespace {
constexpr const char* kX86Suffix = " (x86)";
constexpr int kX86SuffixLength = 6;
}  // namespace

void DefaultStartMenu(String& menu, const String& publisher, const String& product) {
    if (!menu.IsEmpty()) return;
    menu = publisher.IsEmpty() ? product : ConcatenateInPathForm({publisher, "\\", product});
}

void DeriveSharedPath(String& sharedPath, bool uninstallable, bool install64Bit, String base,
                      const String& publisher, const String& product) {
    if (!uninstallable) {
        sharedPath.Clear();
        return;
    }
    if (sharedPath.IsEmpty()) sharedPath = publisher.IsEmpty() ? product : publisher;
    // The suffix sits mid-path here: "C:\Program Files (x86)\Common Files" becomes "C:\Program
    // Files\Common Files"; `base` is a copy, so the caller's string stays.
    if (install64Bit) base.Replace(kX86Suffix, "", ReplaceFirstOnly);
    MakeAbsolutePath(sharedPath, base);
}

void PrepareDefaultInstallDir(String& dir, const String& product, const String& windowsFolder) {
    if (dir.IsEmpty()) dir = product;
    dir.Replace("<os>", windowsFolder.Text(), FindIgnoreCase);
}

void FinishDefaultInstallDir(String& dir, String programFiles, bool install64Bit) {
    // These are markers to be resolved, not folders; a program files prefix would destroy them.
    if (dir.EqualsNoCase("<master>") || dir.StartsWith("HKLM\\") || dir.StartsWith("HKCU\\")) return;
    // "C:\Program Files (x86)", 22 characters, is cut to 16.
    if (install64Bit && programFiles.EndsWith(kX86Suffix))
        programFiles.SetLength(programFiles.Length() - kX86SuffixLength);
    MakeAbsolutePath(dir, programFiles);
}
