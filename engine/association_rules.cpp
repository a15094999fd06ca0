/*
 * Selects file associations by exact language match and checks that their extension, file type and
 * verb can each serve as one registry key name, testing the extension in its dotted form.
 */
#include "engine/association_rules.h"

bool AssociationApplies(const FileAssociation& association, const String& currentLanguage) {
    if (association.extension.IsEmpty()) return false;
    return association.language.IsEmpty() || association.language.Equals(currentLanguage);
}

String DottedExtension(const String& extension) {
    String dotted = extension;
    if (dotted.FirstChar() != '.') dotted.PrependChar('.');
    return dotted;
}

bool IsSingleKeyName(const String& name) { return !name.IsEmpty() && name.FindChar('\\') < 0; }

bool AssociationNamesAreSingleKeys(const FileAssociation& association) {
    const String& type = association.fileType;
    // One leading "!" is dropped before the test, so "!" alone fails as an empty name, while a
    // wholly empty file type passes.
    const bool typeOk = type.IsEmpty() || IsSingleKeyName(type.FirstChar() == '!' ? type.Substring(1) : type);
    return IsSingleKeyName(DottedExtension(association.extension)) && typeOk && IsSingleKeyName(association.verb);
}

String CurrentLanguageName(const Array<String>& names, int index) {
    return index >= 0 && index < names.Count() ? names[index] : String();
}
