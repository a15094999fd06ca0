/*
 * Reads, writes, lists and deletes registry keys and values through a RegistryKey that holds the
 * open key, its path text and a stack of the parents it came from. The opening methods end in Open
 * on an HKEY, which calls Push after success; Close steps back to the parent. Typed reads go
 * through ReadValue and typed writes through WriteRaw, and the name's encoding chooses between the
 * ANSI and wide system functions. Failures are reported through the return value, with the reason
 * in the thread's last-error code. The methods for all users repeat an operation under HKEY_USERS
 * for each profile SID.
 */
#include "core/win/registry.h"

#include <cstdint>
#include <utility>

#include "core/fatal.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/last_error.h"
#include "core/win/optional_functions.h"
#include "core/win/security.h"
#include "core/win/wide_text.h"

namespace {

// These are the types whose data the wide functions deliver as UTF-16; REG_BINARY is left out
// because its bytes must not be converted.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Key paths and names are paths in either form (core/path_rules.h): they reach the registry through the wide
// functions, so a key named beyond the ANSI code page ("|" and UTF-8) is opened, created and deleted like any other.
String KeyPathWide(const String& path) { return PathToWide(path); }

// RegDeleteKeyExW (Vista and later, and XP x64) is the only deletion that honours the view bits; it is looked
// up in the advapi32 that the registry functions already come from.
LSTATUS DeleteKeyIn(HKEY parent, const String& name, uint32_t view) {
    using RegDeleteKeyExFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    // Looked up once, on the first deletion; null stays as the answer where the system lacks the
    // function.
    static RegDeleteKeyExFn deleteEx = [] {
        RegDeleteKeyExFn function = nullptr;
        FindFunction(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExW", function);
        return function;
    }();
    const String wide = KeyPathWide(name);
    // Neither function deletes a key that still has subkeys, so DeleteTree removes the children
    // before it comes here.
    if (view != 0 && deleteEx) return deleteEx(parent, AsWide(wide), view, 0);
    return RegDeleteKeyW(parent, AsWide(wide));
}

// The subkey names of an open key in index order, in the path form: a name the ANSI code page cannot hold comes
// back as "|" and UTF-8. Returns the status that ended the enumeration (ERROR_NO_MORE_ITEMS when all were read).
LSTATUS SubkeyNames(HKEY key, Array<String>& names) {
    wchar_t name[256];  // key names are at most 255 characters
    for (DWORD index = 0;; ++index) {
        // The call overwrites length with the length of the name it read, so the full capacity
        // must be set again for each index.
        DWORD length = 256;
        const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return status;
        names.Append(WideToPathForm(FromWideText(name, static_cast<int>(length))));
    }
}

// RegQueryValueEx in the name's form: ANSI, or UTF-16 for a UTF-8 name (RegistryUtf8Name).
LSTATUS QueryValue(HKEY key, const String& name, int options, DWORD* type, BYTE* data, DWORD* size) {
    // The name's form also decides the form of the data: string types come back as UTF-16 here and
    // as ANSI below, and ReadValue converts accordingly.
    if (options & RegistryUtf8Name)
        return RegQueryValueExW(key, AsWide(Utf8ToWide(name)), nullptr, type, data, size);
    return RegQueryValueExA(key, name.Text(), nullptr, type, data, size);
}

// Counterpart of QueryValue. With RegistryUtf8Name, string data must already be UTF-16 when it
// arrives, since nothing is converted here but the name. The size is in bytes for both functions.
LSTATUS SetValue(HKEY key, const String& name, int options, DWORD type, const void* data, DWORD size) {
    if (options & RegistryUtf8Name)
        return RegSetValueExW(key, AsWide(Utf8ToWide(name)), 0, type, static_cast<const BYTE*>(data), size);
    return RegSetValueExA(key, name.Text(), 0, type, static_cast<const BYTE*>(data), size);
}

// Text to boolean: false for empty, "0", "n", "no", "f" and "false" (letter case ignored), true otherwise.
bool TextToBool(String text) {
    // The text was passed by value, so trimming changes a copy. " No " becomes "No" and gives
    // false, while "00" matches none of the words and gives true.
    text.Trim(" \t");
    if (text.IsEmpty()) return false;
    for (const char* no : {"0", "n", "no", "f", "false"})
        if (text.EqualsNoCase(no)) return false;
    return true;
}

// The function Open uses when it may create a key. It is not null at any time, because
// SetRegistryCreateKeyFunction puts RegCreateKeyExW in place of a null argument.
RegistryCreateKeyFunction createKey = &RegCreateKeyExW;

// Returns a reference so that SetRegistryProgramName can assign through it. An empty name is
// filled in at the next call from the running module's file name, so "C:\App\setup.exe" gives
// "setup.exe".
String& ProgramName() {
    static String name;
    if (name.IsEmpty()) {
        char path[MAX_PATH + 1] = {};
        DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        // A result equal to the buffer size means the path was cut off; its last part could be a
        // wrong name, so the neutral text is used instead.
        if (n > 0 && n < MAX_PATH) {
            const char* base = path;
            for (const char* p = path; *p; ++p)
                if (*p == '\\' || *p == '/') base = p + 1;
            name = base;
        } else {
            name = "this program";
        }
    }
    return name;
}

}  // namespace

// RegistryRoot::None, like a value outside the enumeration, gives null; Open and KeyExists turn
// that into ERROR_INVALID_PARAMETER.
HKEY RegistryRootHandle(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegistryRoot::Users: return HKEY_USERS;
        case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
        case RegistryRoot::DynData: return HKEY_DYN_DATA;
        case RegistryRoot::None: break;
    }
    return nullptr;
}

// ---- RegistryHandle ----

RegistryHandle& RegistryHandle::operator=(RegistryHandle&& other) noexcept {
    // Release empties the source before Reset stores the key, so a single handle object remains
    // responsible for closing it.
    if (this != &other) Reset(other.Release());
    return *this;
}

// Gives the key up without closing it; closing becomes the caller's duty.
HKEY RegistryHandle::Release() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
}

void RegistryHandle::Reset(HKEY key) {
    // The predefined roots are pseudo-handles 0x80000000 to 0x800000FF (sign-extended on 64-bit Windows), which
    // RegOpenKeyEx may hand back for an empty subkey: they are never closed.
    auto value = reinterpret_cast<intptr_t>(key_);
    // HKEY_LOCAL_MACHINE is 0x80000002, which as a signed value is INT32_MIN + 2 and falls in the
    // range. The signed comparison works for 32-bit and 64-bit pointers alike.
    bool predefined = value >= static_cast<intptr_t>(INT32_MIN) && value <= static_cast<intptr_t>(INT32_MIN + 0xFF);
    if (key_ && !predefined) {
        // Handles are often closed on the way out of a failed operation, whose error code must
        // outlive RegCloseKey.
        LastErrorKeeper keep;
        RegCloseKey(key_);
    }
    key_ = key;
}

// ---- Reports ----

void ShowRegistryError(int options) {
    if (!(options & RegistryShowErrorBox)) return;
    // Building the text and showing the box may change the last-error code, which the failing
    // method's caller still wants to read.
    LastErrorKeeper keep;
    String text = SecurityErrorText(keep.Code());
    if (!text.IsEmpty()) MessageBoxA(nullptr, text.Text(), "Registry Error", MB_OK | MB_ICONERROR);
}

void SetRegistryProgramName(const String& name) { ProgramName() = name; }

// Returns the function used so far, so a caller can put it back later. Null selects
// RegCreateKeyExW again.
RegistryCreateKeyFunction SetRegistryCreateKeyFunction(RegistryCreateKeyFunction function) {
    RegistryCreateKeyFunction previous = createKey;
    createKey = function ? function : &RegCreateKeyExW;
    return previous;
}

// ---- The settings-store interface ----

bool SettingsStore::GoTo(const String& path) {
    // With "\" as the separator, "\A\\B" goes to the root, then into "A", skips the empty piece
    // and goes into "B". A failing step ends the walk without undoing the steps before it, and an
    // empty path succeeds without moving.
    int position = 0;
    if (path.FirstChar() == static_cast<unsigned char>(Separator())) {
        if (!GoToRoot()) return false;
        position = 1;
    }
    while (position < path.Length()) {
        int end = path.FindChar(Separator(), position);
        if (end < 0) end = path.Length();
        if (end > position && !GoInto(path.Substring(position, end - position))) return false;
        position = end + 1;
    }
    return true;
}

// The direction depends on how the object was set up: a writable one stores the value, another one
// loads it. When loading fails, the caller's value keeps its old content.
bool RegistryKey::Exchange(const String& name, String& value) {
    if (writable_) return WriteText(name, value);
    RegistryValue read;
    if (!ReadValue(name, read)) return false;
    // A number is shown as signed decimal, so the stored 0xFFFFFFFF becomes "-1".
    value = read.isNumber ? String().AppendDecimal(static_cast<int32_t>(read.number)) : read.text;
    return true;
}

// Going up from a key without a parent also succeeds and leaves the object closed; the next GoUp
// then fails with ERROR_INVALID_HANDLE.
bool RegistryKey::GoUp() {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    Close();
    return true;
}

// A writable object creates the subkey when it is missing, because options 0 lacks
// RegistryOpenOnly. A read-only one must find it there.
bool RegistryKey::GoInto(const String& name) {
    if (writable_) return OpenSubkey(name, 0, RegistryAccessReadWrite) != RegistryOpenFailed;
    return OpenSubkey(name, RegistryOpenOnly, RegistryAccessRead) != RegistryOpenFailed;
}

// ---- Opening and navigation ----

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : key_(std::move(other.key_)), path_(std::move(other.path_)), stack_(std::move(other.stack_)),
      writable_(other.writable_) {}

// Closes the whole chain of keys held so far before taking over the other's key, path and parents.
// The self-assignment test matters: CloseAll would otherwise close the very keys that are to be
// moved.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        CloseAll();
        key_ = std::move(other.key_);
        path_ = std::move(other.path_);
        stack_ = std::move(other.stack_);
        writable_ = other.writable_;
    }
    return *this;
}

// Makes an opened key the current one and takes ownership of it. The previous key moves to the
// stack with its path, so that Close can return to it. With RegistryReplaceCurrent it is closed by
// Reset instead, and the stack stays as it was.
void RegistryKey::Push(HKEY key, const String& path, int options) {
    if (IsOpen() && !(options & RegistryReplaceCurrent)) {
        Parent& parent = stack_.AppendNew();
        parent.key = std::move(key_);
        parent.path = std::move(path_);
    }
    key_.Reset(key);
    path_ = path;
}

// The common end of the opening methods. The root may be a predefined key or the current key of
// this object, with rootText as its path. The new key becomes current only after the system call
// succeeded, so a failure leaves the present key, path and stack untouched.
int RegistryKey::Open(HKEY root, const String& rootText, const String& subkey, int options, uint32_t access) {
    if (!root) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ShowRegistryError(options);
        return RegistryOpenFailed;
    }
    HKEY key = nullptr;
    LSTATUS status;
    // RegOpenKeyExW reports no disposition; the preset value makes a plain opening count as
    // RegistryOpenedExisting.
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    const String wideSubkey = KeyPathWide(subkey);
    if (options & RegistryOpenOnly) {
        status = RegOpenKeyExW(root, AsWide(wideSubkey), 0, access, &key);
    } else {
        // Default, inherited security: no descriptor of our own (whatever RegistryDefaultSecurity says).
        wchar_t emptyClass[1] = {0};
        status = createKey(root, AsWide(wideSubkey), 0, emptyClass, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                           &disposition);
    }
    if (status != ERROR_SUCCESS) {
        // Registry functions return their status instead of setting the last-error code. It has to
        // be set before ShowRegistryError, which takes its text from there.
        SetLastError(static_cast<DWORD>(status));
        ShowRegistryError(options);
        return RegistryOpenFailed;
    }
    // The path text is kept with a closing backslash: "HKEY_USERS" and "Software\App" give
    // "HKEY_USERS\Software\App\". ReadValue relies on this when it puts a value name directly
    // behind it in its message.
    String path = rootText;
    if (path.LastChar() != '\\') path.Append('\\');
    if (!subkey.IsEmpty()) {
        String tail = PathAsAnsi(subkey);
        tail.TrimLeftRun('\\');
        path.Append(tail);
        if (path.LastChar() != '\\') path.Append('\\');
    }
    // The path handed over is a local copy. For OpenSubkey, rootText refers to path_ itself, which
    // Push moves to the stack before it stores the new path.
    Push(key, path, options);
    SetLastError(ERROR_SUCCESS);
    return disposition == REG_CREATED_NEW_KEY ? RegistryCreatedNew : RegistryOpenedExisting;
}

int RegistryKey::Open(RegistryRoot root, const String& subkey, int options, uint32_t access) {
    return Open(RegistryRootHandle(root), String(RegistryRootLongName(root)), subkey, options, access);
}

// Splits a path that carries its root in the text. One that cannot be parsed fails with
// ERROR_BAD_PATHNAME before the registry is touched.
int RegistryKey::OpenPath(const String& path, int options, uint32_t access) {
    RegistryRoot root;
    String subkey;
    if (!ParseBracketedKeyPath(path, root, subkey)) {
        SetLastError(ERROR_BAD_PATHNAME);
        ShowRegistryError(options);
        return RegistryOpenFailed;
    }
    return Open(root, subkey, options, access);
}

// Opens relative to the current key, which stays open on the stack as the parent unless the
// options replace it. One Close then leads back to it.
int RegistryKey::OpenSubkey(const String& name, int options, uint32_t access) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        ShowRegistryError(options);
        return RegistryOpenFailed;
    }
    return Open(key_.Get(), path_, name, options, access);
}

// Closes the current key and makes the latest parent current again, with its path. Without a
// parent the object ends up closed with an empty path.
void RegistryKey::Close() {
    key_.Reset();
    path_.Clear();
    if (stack_.Count() > 0) {
        Parent parent = stack_.TakeAt(stack_.Count() - 1);
        key_ = std::move(parent.key);
        path_ = std::move(parent.path);
    }
}

void RegistryKey::CloseAll() {
    while (IsOpen() || stack_.Count() > 0) Close();
}

// Tests by opening the key with the access asked for. A key that exists but refuses that access
// therefore also gives false, and the last-error code tells the two cases apart.
bool RegistryKey::KeyExists(RegistryRoot root, const String& path, bool readOnly, uint32_t view) {
    HKEY rootKey = RegistryRootHandle(root);
    if (!rootKey) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(rootKey, AsWide(KeyPathWide(path)), 0,
                                   (readOnly ? RegistryAccessRead : RegistryAccessAll) | view, &key);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    // The handle was needed for the test alone; the owner closes it on return.
    RegistryHandle owner(key);
    return true;
}

// ---- Reading ----

bool RegistryKey::ReadValue(const String& name, RegistryValue& value, int options) {
    // Cleared first, so a failed read cannot leave the result of an earlier one in place.
    value = RegistryValue();
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // A small buffer first; ERROR_MORE_DATA reports the size needed (the value may grow between the calls).
    String data;
    DWORD size = 32;
    DWORD type = 0;
    LSTATUS status = ERROR_MORE_DATA;
    // A value of 100 bytes fails the first attempt, which sets size to 100, and the second attempt
    // reads it. Four attempts bound the loop if another process keeps enlarging the value; after
    // that ERROR_MORE_DATA is reported as the failure.
    for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
        // Checked before the buffer grows, so a huge stored value cannot force an equally huge
        // allocation.
        if (size > RegistryMaxValueSize) {
            SetLastError(ERROR_MORE_DATA);
            return false;
        }
        data.SetLength(static_cast<int>(size));
        status = QueryValue(key_.Get(), name, options, &type, reinterpret_cast<BYTE*>(data.Data()), &size);
    }
    if (status != ERROR_SUCCESS) {
        // Only a missing value or an invalid key counts as a broken installation. Other errors,
        // such as denied access, go back to the caller even for a required value.
        if ((options & RegistryValueRequired) && (status == ERROR_FILE_NOT_FOUND || status == ERROR_BADKEY))
            FatalStop("The following registry key is required by %s, but is invalid or does not exist:\n\n%s%s\n\n"
                      "If you have tried moving this program to a different computer by copying files, this will "
                      "not work.  This program must be reinstalled.",
                      ProgramName(), path_, name);
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    // The buffer may be larger than the value, so it is cut to the byte count that the query
    // reported.
    data.SetLength(static_cast<int>(size));
    // Set before the type is judged, so the caller can see the type even of a value that is
    // refused below.
    value.type = type;
    switch (type) {
        case REG_DWORD:
            if (size != 4) {
                SetLastError(ERROR_INVALID_DATA);
                return false;
            }
            value.isNumber = true;
            // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. WriteNumber lays
            // the bytes out the same way.
            value.number = static_cast<uint32_t>(data.CharAt(0)) | static_cast<uint32_t>(data.CharAt(1)) << 8 |
                           static_cast<uint32_t>(data.CharAt(2)) << 16 | static_cast<uint32_t>(data.CharAt(3)) << 24;
            return true;
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ:
        case REG_BINARY:
            break;
        default:
            SetLastError(ERROR_INVALID_DATATYPE);
            return false;
    }
    // Closing NULs are dropped from plain strings alone. In REG_MULTI_SZ they separate the items
    // for ReadList, and in REG_BINARY a zero may be data.
    bool strip = (type == REG_SZ || type == REG_EXPAND_SZ) && !(options & RegistryKeepTrailingNuls);
    if ((options & RegistryUtf8Name) && IsStringType(type)) {
        // The wide functions return UTF-16 data: one code unit is two bytes.
        if (data.Length() % 2) data.DropRight(1);
        // Both bytes of a unit must be zero. Testing one byte would damage ordinary text, since
        // "A" is stored as 41 00 and ends in a zero byte.
        if (strip)
            while (data.Length() >= 2 && data.CharAt(data.Length() - 1) == 0 && data.CharAt(data.Length() - 2) == 0)
                data.DropRight(2);
        value.text = (options & RegistryPathText) ? WideToPathForm(data) : WideToAnsi(data);
        return true;
    }
    if (strip)
        while (data.Length() > 0 && data.LastChar() == 0) data.DropRight(1);
    value.text = std::move(data);
    return true;
}

// Gives the value as text, or the default for any failure of ReadValue, a wrong type included.
// Numbers come back as signed decimal.
String RegistryKey::ReadText(const String& name, const String& defaultValue, int options) {
    RegistryValue value;
    // A path is read as UTF-16, so that a name the code page lacks comes back in the "|" form.
    const bool wide = (options & RegistryPathText) && !(options & RegistryUtf8Name);
    // RegistryUtf8Name makes ReadValue use the wide functions, but it also declares the name to be
    // UTF-8; the ANSI name has to be converted to match.
    if (!ReadValue(wide ? AnsiToUtf8(name) : name, value, wide ? options | RegistryUtf8Name : options))
        return defaultValue;
    if (value.isNumber) return String().AppendDecimal(static_cast<int32_t>(value.number));
    return value.text;
}

int32_t RegistryKey::ReadNumber(const String& name, int32_t defaultValue, int options) {
    RegistryValue value;
    if (!ReadValue(name, value, options)) return defaultValue;
    // The stored bits are read as signed, so 0xFFFFFFFF gives -1. Text goes through FirstNumber;
    // the default is for failed reads, not for text without a number.
    return value.isNumber ? static_cast<int32_t>(value.number) : value.text.FirstNumber();
}

double RegistryKey::ReadFloat(const String& name, double defaultValue, int options) {
    RegistryValue value;
    if (!ReadValue(name, value, options)) return defaultValue;
    // The detour through int32_t keeps the sign: 0xFFFFFFFF gives -1.0 rather than 4294967295.0.
    return value.isNumber ? static_cast<double>(static_cast<int32_t>(value.number)) : value.text.FirstFloat();
}

bool RegistryKey::ReadBool(const String& name, bool defaultValue, int options) {
    RegistryValue value;
    if (!ReadValue(name, value, options)) return defaultValue;
    // The default applies to a failed read only. A value that exists with empty text is false,
    // whatever the default says.
    return value.isNumber ? value.number != 0 : TextToBool(value.text);
}

// Appends the items to those already in the array. Any type other than REG_MULTI_SZ is refused
// with ERROR_INVALID_DATATYPE, even a single string.
bool RegistryKey::ReadList(const String& name, Array<String>& items, int options) {
    RegistryValue value;
    if (!ReadValue(name, value, options)) return false;
    if (value.type != REG_MULTI_SZ) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return false;
    }
    // Each item is followed by a NUL and the list by one more; data without the final NUL is read the same.
    const String& data = value.text;
    int position = 0;
    while (position < data.Length()) {
        int end = position;
        while (end < data.Length() && data.CharAt(end) != 0) ++end;
        // For a, NUL, b, NUL, NUL the length is 5: the items start at 0 and 2, and at position 4
        // the empty run is the last byte, which ends the list. An empty run earlier in the data is
        // kept as an empty item.
        if (end == position && end == data.Length() - 1) break;  // the final NUL
        String item = data.Substring(position, end - position);
        if (options & RegistryUnquoteItems) item.Unquote();
        items.Append(std::move(item));
        position = end + 1;
    }
    return true;
}

// Asks for neither type nor data, so a value of any type or size counts as existing. The
// last-error code is set on success too, to ERROR_SUCCESS.
bool RegistryKey::ValueExists(const String& name, int options) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    LSTATUS status = QueryValue(key_.Get(), name, options, nullptr, nullptr, nullptr);
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

// Opens the key, reads one value and closes the key again on return. An empty result may mean a
// bad path, a missing key or value, or empty text.
String RegistryKey::ReadTextAtPath(const String& path, uint32_t view, int options) {
    RegistryPath parsed;
    if (!ParseBracketedValuePath(path, parsed)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return String();
    }
    RegistryKey key;
    if (!key.Open(parsed.root, parsed.subkey, RegistryOpenOnly, RegistryAccessQueryRead | view)) return String();
    return key.ReadText(parsed.valueName, String(), options);
}

// The same for a known root, with the key and the value name joined in one text.
String RegistryKey::ReadTextAtPath(RegistryRoot root, const String& keyAndValue, uint32_t view) {
    String key, name;
    SplitKeyAndName(keyAndValue, key, name);
    RegistryKey opened;
    if (!opened.Open(root, key, RegistryOpenOnly, RegistryAccessQueryRead | view)) return String();
    return opened.ReadText(name);
}

// ---- Writing ----

bool RegistryKey::WriteRaw(const String& name, uint32_t type, const void* data, uint32_t size, int options) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The bytes are stored as given, without regard to the type. Callers that pass
    // RegistryUtf8Name with string data convert it to UTF-16 first, as WriteText and WriteList do.
    LSTATUS status = SetValue(key_.Get(), name, options, type, data, size);
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

bool RegistryKey::WriteText(const String& name, const String& text, int options) {
    // A value that was not there to delete counts as success, since the wanted state is reached.
    // Only RegistryDeleteFailed makes the write fail.
    if ((options & RegistryDeleteWhenEmpty) && text.IsEmpty()) return DeleteValue(name, options) != RegistryDeleteFailed;
    // Binary wins when both binary and expand are asked for.
    DWORD type = (options & RegistryWriteBinary) ? REG_BINARY : (options & RegistryWriteExpand) ? REG_EXPAND_SZ : REG_SZ;
    // A path in the "|" form needs the wide functions even when the name is plain ANSI.
    const bool widePath = (options & RegistryPathText) && IsUtf8PathForm(text);
    if (((options & RegistryUtf8Name) || widePath) && type != REG_BINARY) {
        String wide = widePath ? PathToWide(text) : AnsiToWide(text);
        // WriteRaw will decode the name as UTF-8, so an ANSI name is converted here. The
        // conditional yields a temporary, which the reference keeps alive to the end of the block.
        const String& wideName = (options & RegistryUtf8Name) ? name : AnsiToUtf8(name);
        // Length counts bytes, two for each UTF-16 unit, which is the measure the registry
        // expects.
        return WriteRaw(wideName, type, wide.Text(), static_cast<uint32_t>(wide.Length()), options | RegistryUtf8Name);
    }
    return WriteRaw(name, type, text.Text(), static_cast<uint32_t>(text.Length()), options);
}

bool RegistryKey::WriteNumber(const String& name, uint32_t value, int options) {
    if ((options & RegistryDeleteWhenEmpty) && value == 0) return DeleteValue(name, options) != RegistryDeleteFailed;
    // Written lowest byte first whatever the machine's own order: 513 becomes 01 02 00 00.
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return WriteRaw(name, REG_DWORD, bytes, 4, options);
}

bool RegistryKey::WriteBool(const String& name, bool value, int options) {
    // False is stored as 0, which RegistryDeleteWhenEmpty would turn into a deletion; the option
    // is masked out so that false stays on record.
    return WriteNumber(name, value ? 1 : 0, options & ~RegistryDeleteWhenEmpty);
}

bool RegistryKey::WriteFloat(const String& name, double value, int options) {
    // The number is stored as text for ReadFloat to parse. Masking the two type options keeps it a
    // plain REG_SZ.
    return WriteText(name, String().AppendFloat(value, -1), options & ~(RegistryWriteBinary | RegistryWriteExpand));
}

// The items a and b become a, NUL, b, NUL, NUL, and an empty list becomes a single NUL, which
// ReadList reads as no items. Quotes put round the items are taken off by RegistryUnquoteItems
// when reading.
bool RegistryKey::WriteList(const String& name, const Array<String>& items, int options) {
    String data;
    for (const String& item : items) {
        if (options & RegistryQuoteItems) data.Append('"');
        data.Append(item);
        if (options & RegistryQuoteItems) data.Append('"');
        data.Append('\0');
    }
    data.Append('\0');
    if (options & RegistryUtf8Name) {
        // The joined text is converted as a whole, so the separating NULs become UTF-16 units
        // together with the items.
        String wide = AnsiToWide(data);
        return WriteRaw(name, REG_MULTI_SZ, wide.Text(), static_cast<uint32_t>(wide.Length()), options);
    }
    return WriteRaw(name, REG_MULTI_SZ, data.Text(), static_cast<uint32_t>(data.Length()), options);
}

bool RegistryKey::WriteTextAtPath(const String& path, const String& text, int options, uint32_t view) {
    RegistryPath parsed;
    if (!ParseBracketedValuePath(path, parsed)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    RegistryKey key;
    // Options 0 creates the key when it is missing, unlike the reading counterpart, which opens
    // existing keys only.
    if (!key.Open(parsed.root, parsed.subkey, 0, RegistryAccessReadWrite | view)) return false;
    return key.WriteText(parsed.valueName, text, options);
}

// ---- Deleting ----

int RegistryKey::DeleteValue(const String& name, int options) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return RegistryNotFound;
    }
    LSTATUS status = (options & RegistryUtf8Name) ? RegDeleteValueW(key_.Get(), AsWide(Utf8ToWide(name)))
                                                  : RegDeleteValueA(key_.Get(), name.Text());
    SetLastError(static_cast<DWORD>(status));
    if (status == ERROR_SUCCESS) return RegistryDeleted;
    // A missing value is told apart from a real failure, so callers such as WriteText and
    // DeleteValueForAllUsers can treat it as done.
    return status == ERROR_FILE_NOT_FOUND ? RegistryNotFound : RegistryDeleteFailed;
}

// Deletes a key with everything below it, children first, calling itself for each subkey with the
// same view. A key that is not there gives RegistryNotFound. A failing child does not stop its
// siblings, so a failed call may still have removed part of the tree.
int RegistryKey::DeleteTree(HKEY parent, const String& name, uint32_t view) {
    bool childFailed = false;
    {
        HKEY opened = nullptr;
        LSTATUS status = RegOpenKeyExW(parent, AsWide(KeyPathWide(name)), 0, RegistryAccessDelete | view, &opened);
        if (status != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(status));
            return status == ERROR_FILE_NOT_FOUND ? RegistryNotFound : RegistryDeleteFailed;
        }
        RegistryHandle key(opened);
        // The names first: deleting while enumerating would shift the indexes.
        Array<String> children;
        // The status is not needed here: if children are left because the listing broke off,
        // deleting the key itself fails below and reports it.
        SubkeyNames(key.Get(), children);
        // A child that has vanished in the meantime returns RegistryNotFound and is not counted as
        // a failure.
        for (const String& c : children)
            if (DeleteTree(key.Get(), c, view) == RegistryDeleteFailed) childFailed = true;
    }
    // The block above has ended, so this function's own handle to the key is closed before the key
    // is deleted.
    LSTATUS status = DeleteKeyIn(parent, name, view);
    SetLastError(static_cast<DWORD>(status));
    if (status != ERROR_SUCCESS) return RegistryDeleteFailed;
    return childFailed ? RegistryDeleteFailed : RegistryDeleted;
}

int RegistryKey::DeleteSubkey(const String& name, int options, uint32_t access) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return RegistryNotFound;
    }
    // An empty name would open the current key itself, and DeleteTree would then remove all of its
    // subkeys.
    if (name.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return RegistryDeleteFailed;
    }
    // Only the view bits of the access are used; the rights needed for each step are chosen here.
    uint32_t view = RegistryViewOf(access);
    int result;
    if (options & RegistryDeleteIfEmpty) {
        RegistryKey child;
        if (!child.Open(key_.Get(), path_, name, RegistryOpenOnly, RegistryAccessRead | view)) {
            // Open left the system's status in the last-error code, which separates a key that is
            // not there from one that cannot be opened.
            result = GetLastError() == ERROR_FILE_NOT_FOUND ? RegistryNotFound : RegistryDeleteFailed;
        } else if (!child.IsEmpty()) {
            // An expected answer, so no box is shown. IsEmpty is also false when its query fails,
            // which means a key that cannot be examined is kept.
            return RegistryNotEmpty;
        } else {
            // Releases the handle that the test needed before the key is deleted.
            child.CloseAll();
            LSTATUS status = DeleteKeyIn(key_.Get(), name, view);
            SetLastError(static_cast<DWORD>(status));
            result = status == ERROR_SUCCESS          ? RegistryDeleted
                     : status == ERROR_FILE_NOT_FOUND ? RegistryNotFound
                                                      : RegistryDeleteFailed;
        }
    } else {
        result = DeleteTree(key_.Get(), name, view);
    }
    if (result == RegistryDeleteFailed) ShowRegistryError(options);
    return result;
}

// Empties the current key of its subkeys but leaves the key and its values. The names are
// collected before the first deletion, as in DeleteTree, and one failure does not keep the others
// from being tried.
int RegistryKey::DeleteAllSubkeys(uint32_t access) {
    Array<String> names;
    if (EnumerateSubkeys(names) < 0) return RegistryDeleteFailed;
    if (names.IsEmpty()) return RegistryNotFound;
    int result = RegistryDeleted;
    for (const String& name : names)
        if (DeleteTree(key_.Get(), name, RegistryViewOf(access)) == RegistryDeleteFailed) result = RegistryDeleteFailed;
    return result;
}

int RegistryKey::DeleteKey(RegistryRoot root, const String& parent, const String& name, int options,
                           uint32_t access) {
    RegistryKey key;
    // A parent that does not open for any reason gives RegistryNotFound; the last-error code holds
    // the actual cause.
    if (!key.Open(root, parent, RegistryOpenOnly, RegistryAccessDelete | RegistryViewOf(access)))
        return RegistryNotFound;
    return key.DeleteSubkey(name, options, access);
}

int RegistryKey::DeleteKey(RegistryRoot root, const String& path, int options, uint32_t access) {
    String parent, name;
    // A path in the "|" form: both parts keep the form.
    const bool utf8 = IsUtf8PathForm(path);
    // The "|" is taken off before the split because it marks the whole path; otherwise the name
    // would lose its form and be read as ANSI.
    SplitKeyAndName(utf8 ? path.Substring(1) : path, parent, name);
    if (utf8) {
        parent.PrependChar('|');
        name.PrependChar('|');
    }
    return DeleteKey(root, parent, name, options, access);
}

int RegistryKey::DeleteKey(const String& path, int options, uint32_t access) {
    // SplitRegistryRoot takes the root off the text it is given, so it works on a copy and leaves
    // the subkey path in it.
    String rest = path;
    RegistryRoot root = SplitRegistryRoot(rest);
    if (root == RegistryRoot::None) {
        SetLastError(ERROR_BAD_PATHNAME);
        return RegistryBadRoot;
    }
    return DeleteKey(root, rest, options, access);
}

// ---- Queries ----

bool RegistryKey::IsEmpty() {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD subkeys = 0, values = 0;
    LSTATUS status = RegQueryInfoKeyA(key_.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr);
    // False can mean a key with content or a failed query. The last-error code tells which:
    // ERROR_SUCCESS stands for content.
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

bool RegistryKey::HasSubkeys() {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD subkeys = 0;
    LSTATUS status = RegQueryInfoKeyA(key_.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    // As in IsEmpty, a failed query also gives false and shows in the last-error code.
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS && subkeys > 0;
}

namespace {

// Appends the names that `enumerateOne(index, name, &length)` gives for index 0, 1, ... until the system says
// there are no more. Returns the count, or -1 with the last-error code set.
template <class EnumerateOne>
int EnumerateNames(Array<String>& names, char* name, DWORD capacity, EnumerateOne enumerateOne) {
    int count = 0;
    for (DWORD index = 0;; ++index) {
        // In and out parameter: capacity on the way in, name length on the way out, so it is set
        // anew for each index.
        DWORD length = capacity;
        LSTATUS status = enumerateOne(index, name, &length);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // Names appended before the failure stay in the array, although the result is -1.
        if (status != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(status));
            return -1;
        }
        names.Append(String(name, static_cast<int>(length)));
        ++count;
    }
    SetLastError(ERROR_SUCCESS);
    return count;
}

}  // namespace

int RegistryKey::EnumerateSubkeys(Array<String>& names) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // The array may already hold names from the caller; the result counts just the ones added
    // here.
    const int before = names.Count();
    const LSTATUS status = SubkeyNames(key_.Get(), names);
    // ERROR_NO_MORE_ITEMS is the normal end of the listing. Any other status means that it broke
    // off early.
    if (status != ERROR_NO_MORE_ITEMS) {
        SetLastError(static_cast<DWORD>(status));
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return names.Count() - before;
}

int RegistryKey::EnumerateValues(Array<String>& names) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // One character more than the longest name, for the NUL. Value names are read as ANSI, unlike
    // the subkey names, which come in the path form.
    char name[16384];  // value names are at most 16383 characters
    return EnumerateNames(names, name, sizeof name, [&](DWORD index, char* out, DWORD* length) {
        return RegEnumValueA(key_.Get(), index, out, length, nullptr, nullptr, nullptr, nullptr);
    });
}

// ---- All users ----

bool RegistryKey::ProfileSids(Array<String>& sids) {
    // Windows keeps one subkey per user profile here, named by the user's SID. The same SID names
    // the user's hive under HKEY_USERS while it is loaded, which is how the methods below use it.
    RegistryKey list;
    if (!list.Open(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                   RegistryOpenOnly, RegistryAccessRead))
        return false;
    return list.EnumerateSubkeys(sids) >= 0;
}

bool RegistryKey::CreateKeyForAllUsers(const String& path, uint32_t access) {
    Array<String> sids;
    if (!ProfileSids(sids)) return false;
    uint32_t view = RegistryViewOf(access);
    bool ok = true;
    // Each pass has its own key object, so the hive and the subkey are closed before the next
    // user. A failure is remembered in ok, and the remaining users are still served.
    for (const String& sid : sids) {
        RegistryKey hive;
        // A profile whose hive is not loaded does not open: it is skipped.
        if (!hive.Open(RegistryRoot::Users, sid, RegistryOpenOnly, RegistryAccessRead | view)) continue;
        // An access given by the caller is used as it stands, with its own view bits; the default
        // rights apply only to 0.
        if (!hive.OpenSubkey(path, 0, access ? access : RegistryAccessReadWrite | view)) ok = false;
    }
    return ok;
}

bool RegistryKey::WriteValueForAllUsers(const String& path, const String& name, uint32_t type, const void* data,
                                        uint32_t size, uint32_t access) {
    Array<String> sids;
    if (!ProfileSids(sids)) return false;
    uint32_t view = RegistryViewOf(access);
    bool ok = true;
    for (const String& sid : sids) {
        RegistryKey hive;
        if (!hive.Open(RegistryRoot::Users, sid, RegistryOpenOnly, RegistryAccessRead | view)) continue;
        // The value is written only if the key could be opened or created, since || stops at the
        // first failure. After OpenSubkey the new key is current, so WriteRaw writes there and not
        // into the hive's root.
        if (!hive.OpenSubkey(path, 0, RegistryAccessWrite | view) || !hive.WriteRaw(name, type, data, size)) ok = false;
    }
    return ok;
}

bool RegistryKey::DeleteValueForAllUsers(const String& path, const String& name, int options, uint32_t access) {
    Array<String> sids;
    if (!ProfileSids(sids)) return false;
    uint32_t view = RegistryViewOf(access);
    bool ok = true;
    for (const String& sid : sids) {
        String keyPath = JoinRegistryPath(sid, path);
        RegistryKey key;
        // A key that is not there (or a hive that is not loaded) holds no value to delete.
        if (!key.Open(RegistryRoot::Users, keyPath, RegistryOpenOnly, RegistryAccessReadWrite | view)) continue;
        // RegistryNotFound passes as success: the value is gone for this user either way.
        if (key.DeleteValue(name, options) == RegistryDeleteFailed) ok = false;
        // The key is closed before DeleteKey opens its parent and removes it by path.
        key.CloseAll();
        // RegistryDeleteIfEmpty keeps a key that still holds values or subkeys. The outcome of
        // this tidying does not affect the result.
        if (options & RegistryDeleteEmptyKey) DeleteKey(RegistryRoot::Users, keyPath, RegistryDeleteIfEmpty, access);
    }
    return ok;
}

bool RegistryKey::DeleteKeyForAllUsers(const String& path, int options, uint32_t access) {
    Array<String> sids;
    if (!ProfileSids(sids)) return false;
    // Only RegistryDeleteFailed spoils the result. A user without the key, or whose hive is not
    // loaded, gives RegistryNotFound, and a key kept by RegistryDeleteIfEmpty gives
    // RegistryNotEmpty.
    bool ok = true;
    for (const String& sid : sids)
        if (DeleteKey(RegistryRoot::Users, JoinRegistryPath(sid, path), options, access) == RegistryDeleteFailed)
            ok = false;
    return ok;
}
