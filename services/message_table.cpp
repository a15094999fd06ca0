#include "services/message_table.h"

namespace {
const String kEmpty;
}

void MessageTable::Reset(InstallationData& data) {
    data_ = &data;
    // The texts are already held, so this flag per text costs less than the table itself.
    expanded_.SetCount(data.MessageTexts.Count());
    for (uint8_t& flag : expanded_) flag = 0;
}

const String& MessageTable::Message(int id, const PlaceholderSource& source) {
    if (data_ == nullptr) return kEmpty;
    if (data_->MessageText(id, data_->LanguageIndex) == nullptr) return kEmpty;
    // MessageText has checked the id and the language against the table's size.
    const int index = id * data_->LanguageCount() + data_->LanguageIndex;
    String& text = data_->MessageTexts[index];
    if (index < expanded_.Count() && expanded_[index] == 0) {
        expanded_[index] = 1;
        // Only a text with a "<" can hold a placeholder; the Windows folder is looked up only for those.
        if (text.FindChar('<') >= 0) {
            String windows = source.windowsFolder != nullptr ? source.windowsFolder() : String();
            ExpandPlaceholders(text, source.product != nullptr ? *source.product : kEmpty,
                               source.description != nullptr ? *source.description : kEmpty, windows);
        }
    }
    return text;
}
