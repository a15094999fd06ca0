/*
 * Handles paths held as byte strings in two forms: plain text in the ANSI code page, or UTF-8 text
 * marked by a leading "|". Functions that take a path apart usually strip the mark, work on the
 * bare body and put the mark back, so drive and separator tests see the same positions in both
 * forms. When parts of different form meet, they are brought to UTF-8 before their bytes are
 * joined. The rules look at the text alone; questions about drives and file attributes go through
 * the probe handed to the system error translation. Nothing is remembered between calls.
 */
#include "core/path_rules.h"

#include <cstring>

#include "core/text_encoding.h"
#include "core/win_errors.h"

namespace {

// ASCII letters only, whatever the locale. The unsigned parameter keeps bytes from 0x80 up out of
// both ranges.
bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The path without its "|" (when it has one).
String WithoutBar(const String& path) {
    return IsUtf8PathForm(path) ? path.Substring(1) : path;
}

// The path as UTF-8 text without "|": a "|" path as it is, a plain one converted from the ANSI code page.
String AsUtf8Body(const String& path) {
    return IsUtf8PathForm(path) ? path.Substring(1) : AnsiToUtf8(path);
}

// The body must be UTF-8 and carry no mark yet: neither is checked here, and a second "|" would
// become part of the path.
String WithBar(const String& body) {
    String out("|");
    out.Append(body);
    return out;
}

// The position after which the file name part starts: after the last backslash, else after the colon of a
// drive-relative path ("C:name"), else 0. Works on a path without "|".
int FileNameStart(const String& body) {
    int slash = body.FindLastChar('\\');
    if (slash >= 0) return slash + 1;
    if (body.Length() >= 2 && body.CharAt(1) == ':' && IsLetter(body.CharAt(0))) return 2;
    return 0;
}

// The position of the dot that starts the extension, -1 when the name has none.
int ExtensionDot(const String& body) {
    int start = FileNameStart(body);
    int dot = body.FindLastChar('.');
    // A dot before the name belongs to a folder: in "C:\a.b\file" the last dot is at 4 and the
    // name starts at 7, so there is no extension. In "C:\.cfg" both are at 3, so the whole name
    // counts as the extension.
    return dot >= start ? dot : -1;
}

// Applies an edit to the path without its "|" and puts the "|" back.
template <class Edit>
void EditBody(String& path, Edit edit) {
    bool bar = IsUtf8PathForm(path);
    String body = WithoutBar(path);
    edit(body);
    path = bar ? WithBar(body) : body;
}

// Both parts must already be in the same encoding and without "|". Exactly one of the two
// adjoining backslashes survives: "C:\a\" and "\b" give "C:\a\b".
String JoinBodies(const String& folder, const String& name) {
    if (folder.IsEmpty()) return name;
    if (name.IsEmpty()) return folder;
    String out = folder;
    if (name.FirstChar() == '\\') {
        if (out.LastChar() == '\\') out.DropRight(1);
    } else if (out.LastChar() != '\\' && out.LastChar() != ':') {
        // No backslash goes in after a colon, so "C:" and "name" give the drive-relative "C:name"
        // and not a path from the root.
        out.Append('\\');
    }
    out.Append(name);
    return out;
}

bool IsDriveRoot(const String& base) {
    return (base.Length() == 3 && IsLetter(base.CharAt(0)) && base.CharAt(1) == ':' && base.CharAt(2) == '\\') ||
           (base.Length() == 2 && IsLetter(base.CharAt(0)) && base.CharAt(1) == ':');
}

// Removes the last component of a base folder for one "..\". A drive root (or a lone backslash) stays what it
// is and lets the climb go on; a bare name or a UNC server name cannot be shortened (false).
bool ShortenBase(String& base) {
    if (IsDriveRoot(base) || base.Equals("\\")) return true;
    if (base.LastChar() == '\\') base.DropRight(1);
    int slash = base.FindLastChar('\\');
    if (slash < 0) return false;
    bool unc = base.StartsWith("\\\\");
    // In "\\server" the last backslash is at 1, part of the UNC lead, so nothing can be cut.
    // "\\server\share" has it at 8 and still shortens to "\\server".
    if (unc && slash <= 1) return false;
    if (slash == 0) {
        base = "\\";
    } else if (slash == 2 && base.CharAt(1) == ':' && IsLetter(base.CharAt(0))) {
        // Keeps the backslash: "C:\dir" becomes "C:\", because "C:" alone would mean the current
        // folder of that drive.
        base = base.Left(3);
    } else {
        base = base.Left(slash);
    }
    return true;
}

constexpr const char* kInvalidPathCharacters = "/\"<>|*?:;";

bool HasCharacterOf(const String& text, int start, const char* set) {
    for (int i = start; i < text.Length(); ++i) {
        char c = static_cast<char>(text.CharAt(i));
        // strchr also finds the terminating NUL of the set, so without the test on c a NUL byte in
        // the text would count as a hit.
        if (c && std::strchr(set, c)) return true;
    }
    return false;
}

}  // namespace

// ---- The "|" form ----

String PathToWide(const String& path) {
    // The mark is a single byte, so the UTF-8 text starts one byte in and is one byte shorter.
    return IsUtf8PathForm(path) ? Utf8ToWide(path.Text() + 1, path.Length() - 1) : AnsiToWide(path);
}

String PathAsAnsi(const String& path) { return IsUtf8PathForm(path) ? WideToAnsi(PathToWide(path)) : path; }

// Text that already has the mark is returned as it is, so applying this twice does no harm.
String InUtf8PathForm(const String& text) { return IsUtf8PathForm(text) ? text : WithBar(AnsiToUtf8(text)); }

String InterfaceTextAsPath(const String& text) {
    return IsUtf8InterfaceText(text) ? WithBar(InterfaceTextToUtf8(text)) : text;
}

String PathAsInterfaceText(const String& path) {
    return IsUtf8PathForm(path) ? WideToInterfaceText(PathToWide(path)) : path;
}

String ConcatenateInPathForm(std::initializer_list<String> pieces) {
    bool bar = false;
    // The form is settled before anything is appended, since one marked piece decides how every
    // other piece must be written. The pieces lose their own marks and a single one leads the
    // result: "a" and "|b" give "|ab".
    for (const String& piece : pieces) bar = bar || IsUtf8PathForm(piece);
    String out;
    if (bar) out.Append('|');
    for (const String& piece : pieces) out.Append(bar ? AsUtf8Body(piece) : piece);
    return out;
}

String WideToPathForm(const String& wide) {
    String ansi;
    // The plain form is preferred; the mark appears only when the ANSI code page cannot hold the
    // text exactly.
    if (WideToAnsiExactly(wide, ansi)) return ansi;
    return WithBar(WideToUtf8(wide));
}

// Compares as UTF-16, so a plain and a "|" spelling of one path can match. Only case and trailing
// backslashes are ignored, which makes "C:\" equal to "C:"; "..\" parts are not resolved.
// DropRight counts bytes, hence 2 for each wide character.
bool SamePath(const String& a, const String& b) {
    String x = PathToWide(a), y = PathToWide(b);
    while (x.WideLength() > 0 && x.WideCharAt(x.WideLength() - 1) == u'\\') x.DropRight(2);
    while (y.WideLength() > 0 && y.WideCharAt(y.WideLength() - 1) == u'\\') y.DropRight(2);
    return x.WideEqualsNoCase(y);
}

// ---- Taking paths apart and joining them ----

String JoinPath(const String& folder, const String& name) {
    bool folderBar = IsUtf8PathForm(folder), nameBar = IsUtf8PathForm(name);
    if (!folderBar && !nameBar) return JoinBodies(folder, name);
    // One "|" part makes the whole path UTF-8.
    return WithBar(JoinBodies(AsUtf8Body(folder), AsUtf8Body(name)));
}

String JoinPath(const String& folder, const String& subfolder, const String& name) {
    return JoinPath(JoinPath(folder, subfolder), name);
}

// The result has no trailing backslash except at a drive root: "C:\dir\a" gives "C:\dir", "C:\a"
// gives "C:\", and the drive-relative "C:a" gives "C:". A bare name, or a name directly under a
// leading backslash, gives an empty string, without even the "|".
String ParentFolder(const String& path) {
    bool bar = IsUtf8PathForm(path);
    String body = WithoutBar(path);
    String parent;
    int slash = body.FindLastChar('\\');
    if (slash < 0) {
        if (body.Length() >= 2 && body.CharAt(1) == ':' && IsLetter(body.CharAt(0))) parent = body.Left(2);
    } else if (slash > 0 && body.CharAt(slash - 1) == ':') {
        parent = body.Left(slash + 1);
    } else {
        parent = body.Left(slash);
    }
    return bar && !parent.IsEmpty() ? WithBar(parent) : parent;
}

// Keeps the backslash in front of the removed part, so "C:\a\b" becomes "C:\a\" and a second call
// returns false without a change. The "|" needs no care, as only text after the last backslash
// goes.
bool CutLastComponent(String& path) {
    int slash = path.FindLastChar('\\');
    if (slash < 0 || slash == path.Length() - 1) return false;
    path.DropRight(path.Length() - slash - 1);
    return true;
}

String FileNamePart(const String& path) {
    bool bar = IsUtf8PathForm(path);
    String body = WithoutBar(path);
    String name = body.Substring(FileNameStart(body));
    return bar ? WithBar(name) : name;
}

// The extension comes back without its dot and without "|", so for a marked path the result is
// UTF-8 text that no longer says so.
String FileExtension(const String& path) {
    String body = WithoutBar(path);
    int dot = ExtensionDot(body);
    return dot >= 0 ? body.Substring(dot + 1) : String();
}

void RemoveExtension(String& path) {
    EditBody(path, [](String& body) {
        int dot = ExtensionDot(body);
        if (dot >= 0) body.DropRight(body.Length() - dot);
    });
}

void RemoveFileName(String& path) {
    EditBody(path, [](String& body) { body.DropRight(body.Length() - FileNameStart(body)); });
    // A marked path that was only a name would leave the bare mark behind; clearing it lets an
    // emptiness test work for both forms.
    if (path.Equals("|")) path.Clear();
}

// The extension may be given with or without its dot. An empty one, or a lone dot, just removes
// the old extension. Its bytes are appended unconverted, so they must suit the form of the path.
void ReplaceExtension(String& path, const String& extension) {
    RemoveExtension(path);
    String ext = extension.FirstChar() == '.' ? extension.Substring(1) : extension;
    if (ext.IsEmpty()) return;
    path.Append('.');
    path.Append(ext);
}

void AddExtensionIfNone(String& path, const String& extension) {
    // A name ending in a dot counts as having an extension, so "name." is left alone.
    if (ExtensionDot(WithoutBar(path)) >= 0) return;
    ReplaceExtension(path, extension);
}

String NextUniqueName(const String& path) {
    String out = path;
    EditBody(out, [](String& body) {
        // The extension is set aside first so that the number at the end of the name is the one
        // raised: "file7.txt" becomes "file8.txt", and the digit in "a.mp3" is not touched.
        int dot = ExtensionDot(body);
        String extension = dot >= 0 ? body.Substring(dot) : String();
        if (dot >= 0) body.DropRight(body.Length() - dot);
        // The trailing number counts without a sign: "file-7" becomes "file-8", never "file-6".
        body.AddToTrailingNumber(1, 2, true);
        body.Append(extension);
    });
    return out;
}

// ---- Absolute paths ----

bool IsAbsolutePath(const String& path) {
    const char* p = path.Text();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '|') ++p;
    // The tests run left to right and stop at the first mismatch, so a short text such as "C:"
    // ends at its NUL and nothing beyond it is read.
    if (p[0] == '\\' && p[1] == '\\') return true;
    return IsLetter(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\';
}

// Returns true only when the path was rebuilt on the base. False covers an empty path or base, a
// base that is not acceptable, and a path that is absolute already; the path then keeps its text,
// trimmed of blanks.
bool MakeAbsolutePath(String& path, const String& baseFolder, int options) {
    path.Trim(" \t\r\n");
    String base = baseFolder;
    base.TrimLeft(" \t\r\n");
    if (path.IsEmpty() || base.IsEmpty()) return false;
    if (!(options & MakeAbsoluteAnyBase) && base.FirstChar() != '\\' && !base.StartsWith("|\\") &&
        !IsAbsolutePath(base))
        return false;
    const String trimmed = path;
    bool pathBar = IsUtf8PathForm(path), baseBar = IsUtf8PathForm(base);
    String body = WithoutBar(path);
    if (body.StartsWith("\\\\")) return false;  // UNC: already absolute
    // One "|" side makes both UTF-8; the result gets the "|" back.
    if (pathBar != baseBar) {
        body = AsUtf8Body(path);
        base = AsUtf8Body(base);
    } else {
        base = WithoutBar(base);
    }
    bool bar = pathBar || baseBar;

    // Each leading "..\" takes one component off the base: "C:\a\b" with "..\..\x" shrinks to
    // "C:\a", then "C:\", and gives "C:\x". Further climbs at the root are swallowed. If the base
    // cannot be shortened, the remaining "..\" stay in the result, as do those deeper inside the
    // path.
    while (body.StartsWith("..\\")) {
        if (!ShortenBase(base)) break;
        body.DropLeft(3);
    }

    String result;
    if (body.FirstChar() == '\\') {
        // Rooted on the current drive: only a base with a drive letter names the drive.
        if (!(IsLetter(base.CharAt(0)) && base.CharAt(1) == ':')) {
            path = trimmed;
            return false;
        }
        result = base.Left(2);
        result.Append(body);
    } else if (body.CharAt(1) == ':') {
        // "D:\x" is absolute already; "D:x" is relative to a folder on drive D: the base's folder is used.
        if (body.CharAt(2) == '\\' || !IsLetter(body.CharAt(0))) {
            path = trimmed;
            return false;
        }
        // With the base "C:\work", "D:x" takes over "\work" and becomes "D:\work\x".
        String inserted = base.Substring(2);
        result = body.Left(2);
        result.Append(inserted);
        if (inserted.LastChar() != '\\') result.Append('\\');
        result.Append(body.Substring(2));
    } else {
        result = base;
        if (result.LastChar() != '\\') result.Append('\\');
        result.Append(body);
    }
    path = bar ? WithBar(result) : result;
    return true;
}

// ---- Validity ----

bool IsValidPath(const String& path, int options) {
    String p = path;
    if (options & PathTrimBlanks) p.Trim(" \t\r\n");
    if (p.IsEmpty()) return false;
    // One enclosing pair of quotes is allowed, and must go before the "|" test and the character
    // check, which would reject it. A pair with nothing inside ends up empty and fails below.
    if (p.Length() >= 2 && p.FirstChar() == '"' && p.LastChar() == '"') p = p.Substring(1, p.Length() - 2);
    if (p.FirstChar() == '|') p.DropLeft(1);
    if (p.IsEmpty()) return false;
    const char* invalid = (options & PathAllowWildcards) ? "/\"<>|:;"
                          : (options & PathAllowAsterisk) ? "/\"<>|?:;"
                                                          : kInvalidPathCharacters;
    int start = 0;
    if (p.CharAt(1) == ':') {
        if (!IsLetter(p.CharAt(0))) return false;
        // Skips only the colon of the drive; any later colon is still rejected.
        start = 2;
    }
    if (HasCharacterOf(p, start, invalid)) return false;
    // A NUL inside the used length would cut the path short at the system boundary.
    for (int i = 0; i < p.Length(); ++i) {
        if (p.CharAt(i) == 0) return false;
        // Starting at 2 lets the double backslash of a UNC path through at the very front, while
        // "C:\a\\b" fails.
        if (i >= 2 && p.CharAt(i) == '\\' && p.CharAt(i - 1) == '\\') return false;
    }
    return true;
}

bool IsValidListingName(const String& name) {
    if (name.IsEmpty() || name.Equals(".") || name.Equals("..")) return false;
    return !HasCharacterOf(name, 0, kInvalidPathCharacters);
}

// ---- File errors ----

const char* FileErrorMessage(int code) {
    // Indexed directly by the error code, so the order must follow the FileError values. The
    // assertion below checks only the number of messages, not their order.
    static const char* const kMessages[] = {
        "Success.",
        "An unknown error occurred.",
        "The filename is invalid.",
        "The file was not found.",
        "The directory does not exist.",
        "The file is locked by another application.",
        "Failed to read the file into memory.",
        "Failed to write data to the file.",
        "Too many files are already open.",
        "An invalid parameter was used.",
        "The file already exists.",
        "Too many indexed files exist.",
        "Access denied.",
        "The file's Read-Only attribute is set.",
        "The file's contents are corrupted.",
        "Deletion failed.",
        "The file is too large to load into memory.",
        "Aborted by the user.",
        "Failed to create the directory.",
        "The network path is not valid.",
        "The device is not ready (usually because no disk is inserted).",
        "The drive does not exist.",
    };
    constexpr int kCount = static_cast<int>(sizeof kMessages / sizeof kMessages[0]);
    static_assert(kCount == FileNoSuchDrive + 1, "one message per file error code");
    return code >= 0 && code < kCount ? kMessages[code] : kMessages[FileUnknownError];
}

// The probe may be null; the cases that would ask it then give the more general code, a missing
// folder or denied access.
FileError FileErrorFromSystemError(uint32_t systemError, const String& path, bool writeAccessAsked,
                                   const FileErrorProbe* probe) {
    switch (systemError) {
    case WinError::FileNotFound:
        return FileNotFound;
    case WinError::PathNotFound: {
        // "X:\..." on a letter that names no drive is reported by the system as a missing path.
        String body = WithoutBar(path);
        unsigned char letter = body.CharAt(0);
        if (body.CharAt(1) == ':' && IsLetter(letter) && probe && !probe->DriveExists(static_cast<char>(letter)))
            return FileNoSuchDrive;
        return FileFolderMissing;
    }
    case WinError::InvalidDrive:
        return FileNoSuchDrive;
    case WinError::TooManyOpenFiles:
        return FileTooManyOpen;
    case WinError::AccessDenied:
        // The read-only attribute explains a refusal only when writing was asked for, so a refused
        // read stays a plain access error.
        return writeAccessAsked && probe && probe->IsReadOnly(path) ? FileReadOnly : FileAccessDenied;
    case WinError::NotReady:
        return FileDeviceNotReady;
    case WinError::SharingViolation:
        return FileLocked;
    case WinError::RemoteNotListening:
    case WinError::BadNetPath:
    case WinError::NetNameDeleted:
    case WinError::NetworkAccessDenied:
    case WinError::BadNetName:
    case WinError::NoNetOrBadPath:
        return FileBadNetworkPath;
    case WinError::FileExists:
        return FileAlreadyExists;
    case WinError::InvalidParameter:
        return FileInvalidParameter;
    case WinError::InvalidName:
        return FileInvalidName;
    default:
        return FileUnknownError;
    }
}

char DriveLetterOf(const String& path) {
    const int at = IsUtf8PathForm(path) ? 1 : 0;
    return path.Length() >= at + 2 && path.CharAt(at + 1) == ':' && IsLetter(path.CharAt(at))
               ? static_cast<char>(path.CharAt(at))
               : 0;
}

char DriveLetterOfUtf16(const char16_t* text, int length) {
    // The range test must come before the narrowing cast: U+0143 cut to one byte is 0x43, which
    // would pass for the letter C.
    if (length < 2 || text[1] != u':' || text[0] > 0x7F) return 0;
    return IsLetter(static_cast<unsigned char>(text[0])) ? static_cast<char>(text[0]) : 0;
}

// The letter comes back in upper case; the 0 for a path without a drive passes through unchanged.
char PathDriveLetter(const String& path) {
    const char letter = DriveLetterOf(path);
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

String PathDriveWithColon(const String& path) {
    const char text[3] = {PathDriveLetter(path), ':', 0};
    return text[0] ? String(text) : String();
}

String PathDriveLetterOnly(const String& path) {
    // Without a drive the first element is already the terminator, so the result is an empty
    // string.
    const char text[2] = {PathDriveLetter(path), 0};
    return String(text);
}

String WithoutTrailingBackslash(const String& path, TrailingBackslash drop) {
    String p = path;
    switch (drop) {
    case TrailingBackslash::DropOne:
        if (p.LastChar() == '\\') p.DropRight(1);
        break;
    case TrailingBackslash::DropOneAboveRoot:
        if (p.Length() > 3 && p.LastChar() == '\\') p.DropRight(1);
        break;
    case TrailingBackslash::DropAllAboveRoot: {
        // The mark must not count towards the three characters of a root: "|C:\" is 4 long, less 1
        // is 3, so its backslash stays.
        const int form = IsUtf8PathForm(p) ? 1 : 0;
        while (p.Length() - form > 3 && p.LastChar() == '\\') p.DropRight(1);
        break;
    }
    case TrailingBackslash::DropAll:
        while (p.LastChar() == '\\') p.DropRight(1);
        break;
    }
    return p;
}
