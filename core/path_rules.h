// Path text rules: joining, taking apart, making absolute and testing paths, without touching the disk; the
// file error codes with their messages and the mapping of Windows errors to them.
//
// Paths are 8-bit (ANSI) text with backslash separators. A path whose first character is "|" carries UTF-8
// text after it: the file layer converts it to UTF-16 and calls the wide system functions, so names the ANSI
// code page cannot represent still work. The rules below keep a "|" where it was and combine a "|" path
// with a plain one by converting the plain one to UTF-8.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/string.h"

// ---- The "|" form ----
inline bool IsUtf8PathForm(const String& path) {
    return path.FirstChar() == '|';
}
// The UTF-16 path for the wide system functions: a "|" path decoded from UTF-8, any other from the ANSI
// code page.
String PathToWide(const String& path);
// A path in either form as 8-bit text to show in a message: "?" for a character the code page lacks.
String PathAsAnsi(const String& path);
// A UTF-16 path back in 8-bit form: plain ANSI when the code page represents it exactly (it converts back to
// the same UTF-16 text), otherwise "|" and UTF-8.
String WideToPathForm(const String& wide);
// The text in the "|" form: a plain text converted from the ANSI code page to UTF-8 behind a "|".
String InUtf8PathForm(const String& text);
// A text of the installation data (code page 1252, or UTF-8 after a byte-order mark) as a name in a path: the
// UTF-8 form becomes the "|" form, any other text stays as it is. The product's name is both.
String InterfaceTextAsPath(const String& text);
// Back: a "|" path as a text the screen shows exactly (code page 1252 when it fits, else the UTF-8 form), any other
// path as it is.
String PathAsInterfaceText(const String& path);
// Texts put together of which any may be a path in the "|" form (a command line that names a path): plain when
// none is, otherwise the "|" form with every piece in UTF-8.
String ConcatenateInPathForm(std::initializer_list<String> pieces);

// Whether two paths name the same file or folder as written: compared in UTF-16 (so a "|" path and a plain
// one can match), letter case ignored (Latin-1 folding), trailing backslashes ignored.
bool SamePath(const String& a, const String& b);

// ---- Taking paths apart and joining them ----
// An empty folder gives the name, an empty name the folder. A name that begins with a backslash replaces a
// trailing backslash of the folder; otherwise one backslash goes between them unless the folder ends with a
// backslash or a colon ("C:" joined with "x" is "C:x"). The result is in the "|" form when either part is.
String JoinPath(const String& folder, const String& name);
String JoinPath(const String& folder, const String& subfolder, const String& name);
// Everything before the last backslash; the drive root keeps its backslash ("C:\x" gives "C:\"), a
// drive-relative path keeps its drive ("C:x" gives "C:"), a bare name gives "".
String ParentFolder(const String& path);
// Cuts the last component, keeping the separator before it ("C:\a\b" becomes "C:\a\"). False, unchanged,
// when there is no backslash or the backslash is the last character.
bool CutLastComponent(String& path);
// After the last backslash, or after the colon of a drive-relative path; the whole path when neither exists.
// A leading "|" stays in the result ("|C:\d\n" gives "|n").
String FileNamePart(const String& path);
// The text after the last dot of the file name part, without the dot; "" when the name has no dot.
String FileExtension(const String& path);
// Removes the dot and the extension of the file name part.
void RemoveExtension(String& path);
// Removes the file name part; the folder keeps its trailing backslash ("C:\d\n.txt" becomes "C:\d\").
void RemoveFileName(String& path);
// Replaces the extension (given with or without its dot; an empty one removes it).
void ReplaceExtension(String& path, const String& extension);
// Adds the extension (with or without its dot) only when the name has none.
void AddExtensionIfNone(String& path, const String& extension);
// The next candidate for a unique copy name: the trailing number of the name before its extension goes up
// by one at the same width ("setup9.exe" gives "setup10.exe", "file007" gives "file008"); a name ending in
// no digit gets a 2 ("data.bin" gives "data2.bin").
String NextUniqueName(const String& path);

// ---- Drive letters and trailing backslashes ----
// The drive letter a path starts with after an optional "|" ("C" of "C:\x", "C:" or "|C:\x"), as written; 0
// when it starts with none.
char DriveLetterOf(const String& path);
// The same for UTF-16 text (a folder as an edit field holds it; no "|" form there).
char DriveLetterOfUtf16(const char16_t* text, int length);
// The drive letter of DriveLetterOf in upper case ("D" of "d:\x"); 0 when there is none.
char PathDriveLetter(const String& path);
// That letter and a colon ("E:"), or empty.
String PathDriveWithColon(const String& path);
// That letter alone ("D"), or empty.
String PathDriveLetterOnly(const String& path);

// What a caller drops from the end of a folder path. "Root-sized" is three characters or fewer ("C:\"), not
// counting a leading "|" where that is said.
enum class TrailingBackslash {
    DropOne,            // one backslash at any length, "C:\" gives "C:": a folder compared as text
    DropOneAboveRoot,   // one backslash unless the text is root-sized ("|" counted): a folder read from the registry
    DropAllAboveRoot,   // backslashes while the path ("|" not counted) is longer than root-sized: a folder on disk
    DropAll,            // every backslash, "C:\" gives "C:": a folder compared with the system's folders
};
String WithoutTrailingBackslash(const String& path, TrailingBackslash drop);

// ---- Absolute paths ----
// After leading blanks and an optional "|": two backslashes (UNC), or a letter, a colon and a backslash.
bool IsAbsolutePath(const String& path);

// MakeAbsolutePath option: accept any base, also one that is not absolute.
constexpr int MakeAbsoluteAnyBase = 1;
// Makes a relative path absolute against a base folder, in place. True when the path was turned into an
// absolute one; false when it is left as it was (trimmed of surrounding blanks and line breaks): for an empty
// path or base, a base that is not absolute (without MakeAbsoluteAnyBase), a UNC path, a path that is
// already absolute, or a rooted path ("\x") against a base without a drive letter. Leading "..\" parts climb
// the base, never above a drive root or a UNC server.
bool MakeAbsolutePath(String& path, const String& base, int options = 0);

// ---- Validity ----
constexpr int PathAllowAsterisk = 1;   // "*" is allowed
constexpr int PathAllowWildcards = 2;  // "*" and "?" are allowed
constexpr int PathTrimBlanks = 4;      // blanks around the path are ignored
// Not empty; enclosing double quotes and a leading "|" ignored; a colon only after a leading drive letter;
// none of / " < > | * ? : ; (but see the options); two backslashes in a row only at the very start.
bool IsValidPath(const String& path, int options = 0);
// A name from a directory listing is used only when it is not empty, not "." or "..", and holds none of the
// characters that IsValidPath refuses by default.
bool IsValidListingName(const String& name);

// ---- File errors ----
enum FileError : int {
    FileSuccess = 0,
    FileUnknownError = 1,
    FileInvalidName = 2,
    FileNotFound = 3,
    FileFolderMissing = 4,
    FileLocked = 5,
    FileReadFailed = 6,
    FileWriteFailed = 7,
    FileTooManyOpen = 8,
    FileInvalidParameter = 9,
    FileAlreadyExists = 10,
    FileTooManyIndexed = 11,
    FileAccessDenied = 12,
    FileReadOnly = 13,
    FileCorrupted = 14,
    FileDeletionFailed = 15,
    FileTooLarge = 16,
    FileAborted = 17,
    FileFolderCreationFailed = 18,
    FileBadNetworkPath = 19,
    FileDeviceNotReady = 20,
    FileNoSuchDrive = 21,
};
// The message of a code; "An unknown error occurred." for any code not in the table.
const char* FileErrorMessage(int code);

// What the mapping may need to know about the machine; asked only for the errors that depend on it.
class FileErrorProbe {
public:
    virtual ~FileErrorProbe() = default;
    // The drive letter (upper or lower case) names an existing drive.
    virtual bool DriveExists(char letter) const = 0;
    // The file has the read-only attribute.
    virtual bool IsReadOnly(const String& path) const = 0;
};
// The file error code for a Windows error met while opening `path`. Without a probe every drive exists and
// no file is read-only.
FileError FileErrorFromSystemError(uint32_t systemError, const String& path, bool writeAccessAsked,
                                   const FileErrorProbe* probe);
