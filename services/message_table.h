// The user-interface texts of the installation data: message n in the current language, with the product
// placeholders expanded the first time the entry is asked for.
#pragma once

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/string.h"

// What "<product>", "<description>" and "<os>" stand for. The Windows folder is asked for only when an entry
// is expanded, which happens once per entry.
struct PlaceholderSource {
    const String* product = nullptr;
    const String* description = nullptr;
    String (*windowsFolder)() = nullptr;
};

// Tracks which entries of a loaded table are expanded already. The expansion is written back into the table,
// so a later change of the product name does not reach an entry that was shown before.
class MessageTable {
public:
    // After the installation data is read: every entry of `data` is unexpanded.
    void Reset(InstallationData& data);
    bool Loaded() const { return data_ != nullptr; }
    // The text of message `id` in data.LanguageIndex, expanded once; empty for an id outside the table or while
    // no table is loaded. The reference is valid until the table changes.
    const String& Message(int id, const PlaceholderSource& source);

private:
    InstallationData* data_ = nullptr;
    Array<uint8_t> expanded_;  // one flag per text of the table, message-major as the texts
};
