#include "services/state.h"

#include "services/folder_variables.h"

InstallationState State;

namespace {
PlaceholderSource Placeholders() {
    PlaceholderSource source;
    source.product = &State.ProductName;
    source.description = &State.ProductDescription;
    source.windowsFolder = WindowsFolderPath;
    return source;
}
}  // namespace

const String& Message(int n) { return State.Messages.Message(n, Placeholders()); }

const char* MessageTableText(int n) {
    // The message table arrives with the installation data; until it is read every entry is missing.
    if (!State.Messages.Loaded()) return nullptr;
    const String& text = Message(n);
    return text.IsEmpty() ? nullptr : text.Text();
}

void ExpandProductPlaceholders(String& text) {
    ExpandPlaceholdersByKind(text, State.ProductName, State.ProductDescription, WindowsFolderPath());
}
