/*
 * Turns registry path texts into a root, a subkey and a value name, and builds path texts from
 * such parts. Root names are recognised through kRoots and NameAt, so the bracketed and the
 * flexible parsers agree on where a name ends. The parsers that fill a RegistryPath reset it
 * first, cut the root off the text, and split what is left at its last backslash when a value name
 * is wanted.
 */
#include "core/registry_path.h"

namespace {

const RegistryRootNames kRoots[RegistryRootCount] = {
    {RegistryRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegistryRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegistryRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegistryRoot::Users, "HKEY_USERS", "HKU"},
    {RegistryRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
    {RegistryRoot::DynData, "HKEY_DYN_DATA", "HKDD"},
};

const RegistryRootNames* Find(RegistryRoot root) {
    for (const RegistryRootNames& r : kRoots)
        if (r.root == root) return &r;
    return nullptr;
}

// `name` (letter case ignored) at `position`, ending the text or followed by a backslash.
bool NameAt(const String& path, int position, const char* name) {
    int n = 0;
    while (name[n]) ++n;
    if (path.Length() - position < n) return false;
    if (path.Substring(position, n).CompareNoCase(String(name)) != 0) return false;
    // The name must fill a whole path component: "HKU" matches "HKU\A" but not "HKUX\A". The order
    // in which the roots are tried therefore does not affect the result.
    return position + n == path.Length() || path.CharAt(position + n) == '\\';
}

int TextLength(const char* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

const RegistryRootNames& RegistryRootEntry(int index) {
    // An index out of range gives the first entry, so the returned reference is valid for every
    // input.
    if (index < 0 || index >= RegistryRootCount) index = 0;
    return kRoots[index];
}

const char* RegistryRootLongName(RegistryRoot root) {
    const RegistryRootNames* r = Find(root);
    return r ? r->longName : "";
}

const char* RegistryRootAbbreviation(RegistryRoot root) {
    const RegistryRootNames* r = Find(root);
    return r ? r->abbreviation : "";
}

String RegistryKeyPathText(RegistryRoot root, const String& subkey) {
    String text(RegistryRootLongName(root));
    text.Append('\\');
    if (!subkey.IsEmpty()) {
        text.Append(subkey);
        // A subkey that already ends in a backslash gets no second one.
        if (text.LastChar() != '\\') text.Append('\\');
    }
    return text;
}

bool ParseBracketedKeyPath(const String& path, RegistryRoot& root, String& subkey) {
    if (path.FirstChar() == '\\') {
        for (const RegistryRootNames& r : kRoots) {
            if (!NameAt(path, 1, r.abbreviation)) continue;
            root = r.root;
            int skip = 1 + TextLength(r.abbreviation) + 1;
            // For "\HKLM\Software" skip is 1 + 4 + 1 = 6, leaving "Software". "\HKLM" has length
            // 5, one short of skip, and gives an empty subkey.
            subkey = path.Length() >= skip ? path.Substring(skip) : String();
            return true;
        }
    }
    root = RegistryRoot::None;
    subkey.Clear();
    return false;
}

bool ParseBracketedValuePath(const String& path, RegistryPath& parsed) {
    // The reset comes before path is read, so path must not be one of the strings inside parsed.
    parsed = RegistryPath();
    String rest;
    if (!ParseBracketedKeyPath(path, parsed.root, rest)) return false;
    SplitKeyAndName(rest, parsed.subkey, parsed.valueName);
    return true;
}

RegistryRoot SplitRegistryRoot(String& path) {
    int start = path.FirstChar() == '\\' ? 1 : 0;
    for (const RegistryRootNames& r : kRoots) {
        for (const char* name : {r.longName, r.abbreviation}) {
            if (!NameAt(path, start, name)) continue;
            int skip = start + TextLength(name);
            // "HKCU\A" gives skip 4, then 5, and leaves "A". For "HKCU" alone skip stays at 4, the
            // whole length, and the path becomes empty.
            if (skip < path.Length()) ++skip;  // the backslash after the root
            path.DropLeft(skip);
            return r.root;
        }
    }
    return RegistryRoot::None;
}

void SplitKeyAndName(const String& path, String& key, String& name) {
    int slash = path.FindLastChar('\\');
    if (slash < 0) {
        key.Clear();
        name = path;
        return;
    }
    String whole = path;  // the outputs may be the input itself
    key = whole.Left(slash);
    // A trailing backslash gives an empty name: "A\B\" splits into key "A\B" and name "".
    name = whole.Substring(slash + 1);
}

bool SplitRegistryRootKeyValue(const String& path, RegistryPath& parsed) {
    parsed = RegistryPath();
    String rest = path;
    parsed.root = SplitRegistryRoot(rest);
    if (parsed.root == RegistryRoot::None) return false;
    SplitKeyAndName(rest, parsed.subkey, parsed.valueName);
    return true;
}

bool StripAllUsersPrefix(String& path) {
    if (path.Length() == 5 && path.CompareNoCase(String("\\HKAU")) == 0) {
        path.Clear();
        return true;
    }
    // The six characters include the closing backslash, so "\HKAUX" is refused and left unchanged.
    if (path.Length() < 6 || path.Left(6).CompareNoCase(String("\\HKAU\\")) != 0) return false;
    path.DropLeft(6);
    return true;
}

bool ParseRegistryPath(const String& path, uint32_t access, bool withValue, RegistryPath& parsed) {
    parsed = RegistryPath();
    String rest = path;
    // This test must come first: HKAU is not in kRoots, so SplitRegistryRoot would reject the
    // path. On this branch root stays None although the parse succeeds, so callers have to look at
    // allUsers too.
    if (StripAllUsersPrefix(rest)) {
        parsed.allUsers = true;
    } else {
        parsed.root = SplitRegistryRoot(rest);
        if (parsed.root == RegistryRoot::None) return false;
    }
    if (withValue) SplitKeyAndName(rest, parsed.subkey, parsed.valueName);
    else parsed.subkey = rest;
    // Only the view bits are kept: access 0x20119 gives 0x100.
    parsed.view = RegistryViewOf(access);
    return true;
}

String JoinRegistryPath(const String& keyPath, const String& name) {
    if (name.IsEmpty()) return keyPath;
    String key = keyPath;
    key.TrimRightRun('\\');
    String tail = name;
    tail.TrimLeftRun('\\');
    // A key path of backslashes alone is empty by now, and the name is returned without one in
    // front.
    if (key.IsEmpty()) return tail;
    key.Append('\\');
    key.Append(tail);
    return key;
}
