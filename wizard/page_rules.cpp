/*
 * Picks the starting language entry, checks a start-menu text and sorts out the meaning of "&" in
 * labels, from strings alone. The two ampersand functions both go through `NameInTextForm`, so
 * that a name is searched for in the same encoding as the text around it. `CarriesMnemonic` tells
 * whether a text has a mark of its own, and `NamesAsWritten` then keeps the names' ampersands from
 * acting as marks.
 */
#include "wizard/page_rules.h"

#include "core/text_encoding.h"

int PreselectedLanguage(const Array<String>& names, const String& nativeLanguageName) {
    String own = nativeLanguageName;
    // "Deutsch (Deutschland)" has 21 characters with the bracket at 8: dropping 13 leaves "Deutsch
    // ", and `Trim` takes the blank.
    const int bracket = own.FindChar('(');
    if (bracket >= 0) own.DropRight(own.Length() - bracket);
    own.Trim();
    if (!own.IsEmpty())
        for (int i = 0; i < names.Count(); ++i)
            if (names[i].StartsWith(own.Text(), true)) return i;
    for (int i = 0; i < names.Count(); ++i)
        if (names[i].StartsWith("English", true)) return i;
    return 0;
}

bool IsAcceptableStartMenuText(const String& wide) {
    const char16_t* text = wide.WideText();
    const int n = wide.WideLength();
    if (n > 0 && text[0] == u'\\') return false;
    for (int i = 0; i < n; ++i) {
        switch (text[i]) {
            case u'/': case u'"': case u'<': case u'>': case u'|': case u'*': case u'?': case u':': case u';':
                return false;
            case u'\\':
                // The bound comes first, so a single backslash at the end passes: "Games\" is
                // accepted, "Games\\Old" is not.
                if (i + 1 < n && text[i + 1] == u'\\') return false;
                break;
            default: break;
        }
    }
    return true;
}

namespace {

// The name as `text` holds it: in the text's own form (the UTF-8 form after a byte-order mark, or code page 1252);
// empty when it cannot be in it (a name beyond the code page in a code page 1252 text).
String NameInTextForm(const String& name, const String& text) {
    if (IsUtf8InterfaceText(text)) return InterfaceTextToUtf8(name);
    return IsUtf8InterfaceText(name) ? String() : name;
}

}  // namespace

String NamesAsWritten(const String& text, const String& product, const String& description) {
    String result = text;
    for (const String* given : {&product, &description}) {
        const String name = NameInTextForm(*given, text);
        if (name.IsEmpty() || name.FindChar('&') < 0) continue;
        String doubled = name;
        doubled.Replace("&", "&&");
        result.Replace(name.Text(), doubled.Text());
    }
    return result;
}

bool CarriesMnemonic(const String& text, const String& product, const String& description) {
    String own = text;
    for (const String* given : {&product, &description}) {
        const String name = NameInTextForm(*given, text);
        if (!name.IsEmpty()) own.Replace(name.Text(), "");
    }
    const char* t = own.Text();
    for (int i = 0; i + 1 < own.Length(); ++i) {
        if (t[i] != '&') continue;
        if (t[i + 1] != '&') return true;
        // Steps over the second half of a pair: "R&&D" has no mark, while in "R&&&D" the third "&"
        // marks the D.
        ++i;
    }
    return false;
}
