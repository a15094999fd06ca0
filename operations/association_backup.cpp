/*
 * Turns a display name into a registry value name, filtering its UTF-8 bytes one by one; multibyte
 * characters survive, since their bytes never equal an ASCII character.
 */
#include "operations/association_backup.h"

#include "core/text_encoding.h"

String AssociationBackupValueName(const String& displayName) {
    String name = InterfaceTextToUtf8(displayName);
    name.Append(" Backup");
    String out;
    for (int i = 0; i < name.Length(); ++i) {
        const char c = static_cast<char>(name.CharAt(i));
        if (c != '\\' && c != '\r' && c != '\n' && c != '\t') out.Append(c);
    }
    return out;
}
