#include "wizard/folder_rules.h"

#include <cstring>

namespace {
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool IsValidFolderName(const String& folder) {
    const char* text = folder.Text();
    int length = folder.Length();
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        ++text;
        length -= 2;
    }
    if (length > 0 && text[0] == '|') {
        ++text;
        --length;
    }
    int colonExempt = -1;
    if (length >= 2 && text[1] == ':') {
        if (!IsAsciiLetter(text[0])) return false;
        colonExempt = 1;
    }
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (i == colonExempt) continue;
        if (c != '\0' && std::strchr("/\"<>|*?:;", c) != nullptr) return false;
        if (c == '\\' && i > 0 && text[i - 1] == '\\' && i != 1) return false;
    }
    return true;
}

bool IsAbsoluteFolder(const String& folder) {
    const char* t = folder.Text();
    int n = folder.Length();
    if (n > 0 && t[0] == '|') {
        ++t;
        --n;
    }
    if (n >= 3 && IsAsciiLetter(t[0]) && t[1] == ':' && t[2] == '\\') return true;
    return n >= 2 && t[0] == '\\' && t[1] == '\\';
}
