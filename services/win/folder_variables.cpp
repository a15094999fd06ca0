/*
 * Gives the current value of a folder variable and expands such variables inside longer texts.
 * ExpandFolderVariables hands FolderVariableValueNow to the replacer as a callback, then lets
 * Windows expand the environment references left in the text. Most shell folders go through
 * Folder, which tries shell32, then the registry, then a fallback that is often another function
 * here, so a failed lookup can pass down several levels. Values are worked out afresh on each
 * request, and some come straight from State, so the answer depends on when it is asked for. The
 * folder functions do not check that the path they return exists.
 */
#include "services/folder_variables.h"

#include "core/path_rules.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "core/win/win32.h"
#include "services/state.h"

namespace {

// Read under both roots: ShellFolder chooses the machine's or the current user's, and the same
// path holds different value names in each.
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// Source 1: SHGetSpecialFolderPathA from shell32 (loaded from the system folder), without creating the folder.
// A missing library or function skips this source.
String SpecialFolder(int number) {
    using SpecialFolderFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    // Kept between calls, so shell32 is loaded and searched once. If loading fails, the handle
    // stays null and the next call tries again; if only the function is missing, the search is not
    // repeated.
    static HMODULE shell = nullptr;
    static SpecialFolderFn function = nullptr;
    if (!shell) {
        shell = LoadSystemLibrary("shell32.dll");
        FindFunction(shell, "SHGetSpecialFolderPathA", function);
    }
    if (!function) return String();
    char path[MAX_PATH + 1] = {};
    // A failure, which includes a folder that does not exist since creation is off, becomes an
    // empty text, and that is what makes Folder go on to the registry.
    if (!function(nullptr, path, number, FALSE)) return String();
    return String(path);
}

// Source 2: a value read only, its trailing backslash removed when longer than 3 characters.
String RegistryFolder(RegistryRoot root, const char* key, const char* name) {
    RegistryKey opened;
    if (!opened.Open(root, key, RegistryOpenOnly, RegistryAccessQueryRead)) return String();
    return TrimRegistryFolder(opened.ReadText(name));
}

String ShellFolder(bool allUsers, const char* name) {
    return RegistryFolder(allUsers ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser, kShellFolders, name);
}

String CurrentVersionValue(const char* name) {
    return RegistryFolder(RegistryRoot::LocalMachine, kCurrentVersion, name);
}

// The first non-empty of the special folder and the registry value; the fallback is computed only when needed.
template <class Fallback>
String Folder(int number, String (*registry)(), Fallback fallback) {
    // Empty is the only sign of failure between the sources, so each must return an empty text
    // rather than a guess. The registry source is a plain function pointer, so the lambdas passed
    // for it cannot capture anything.
    String folder = SpecialFolder(number);
    if (folder.IsEmpty()) folder = registry();
    if (folder.IsEmpty()) folder = fallback();
    return folder;
}

// The environment's expansion of a text into 32000 characters; false when the system fails.
bool ExpandWithSystem(String& text) {
    // Counted in characters including the NUL: bytes for the 8-bit call, UTF-16 units for the wide
    // one.
    constexpr DWORD kCapacity = 32000;
    if (IsUtf8PathForm(text)) {
        // A text in the "|" form is expanded as UTF-16, so that the names the code page lacks stay whole.
        String wide;
        // String counts bytes and a UTF-16 unit takes two, so 32000 units need 64000 bytes.
        wchar_t* out = reinterpret_cast<wchar_t*>(wide.SetLength(static_cast<int>(kCapacity) * 2));
        // The temporary from PathToWide lives until the end of this full statement, which keeps
        // the pointer from AsWide valid during the call.
        DWORD n = ExpandEnvironmentStringsW(AsWide(PathToWide(text)), out, kCapacity);
        // A count above the capacity means the result did not fit. The caller's text is still
        // untouched here, so a failure leaves it as it was.
        if (n == 0 || n > kCapacity) return false;
        // Drops the NUL and converts units to bytes: "C:\Windows" gives n = 11, so 10 units and 20
        // bytes remain.
        wide.SetLength(static_cast<int>(n - 1) * 2);
        text = WideToPathForm(wide);
        return true;
    }
    String buffer;
    buffer.SetLength(static_cast<int>(kCapacity));
    // ExpandEnvironmentStringsA returns the size needed including the NUL (which may exceed the buffer), or 0.
    DWORD n = ExpandEnvironmentStringsA(text.Text(), buffer.Data(), kCapacity);
    if (n == 0 || n > kCapacity) return false;
    // The length is measured up to the NUL instead of being derived from n, so the text ends where
    // the string really ends.
    buffer.SetLength(lstrlenA(buffer.Text()));
    text = std::move(buffer);
    return true;
}

// The top bit of GetVersion is clear on the NT family and set on Windows 95, 98 and Me.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

}  // namespace

String ProgramFilesFolder() {
    return Folder(38, [] { return CurrentVersionValue("ProgramFilesDir"); }, [] { return String("c:\\Program Files"); });
}
// The last fallback builds on ProgramFilesFolder, which runs through its own three sources first.
String CommonFilesFolder() {
    return Folder(43, [] { return CurrentVersionValue("CommonFilesDir"); },
                  [] { return JoinPath(ProgramFilesFolder(), "Common Files"); });
}
String CommonAppDataFolder() {
    return Folder(35, [] { return ShellFolder(true, "Common AppData"); }, [] { return CommonFilesFolder(); });
}
String UserAppDataFolder() {
    return Folder(26, [] { return ShellFolder(false, "AppData"); }, [] { return CommonFilesFolder(); });
}
String UserDesktopFolder() {
    return Folder(16, [] { return ShellFolder(false, "Desktop"); },
                  [] { return JoinPath(WindowsFolderPath(), "Desktop"); });
}
// When no common desktop is found, the current user's is returned, so a caller cannot take the
// result as proof of an all-users folder. The other common folders that fall back to a user folder
// behave alike.
String CommonDesktopFolder() {
    return Folder(25, [] { return ShellFolder(true, "Common Desktop"); }, [] { return UserDesktopFolder(); });
}
String UserDocumentsFolder() {
    return Folder(5, [] { return ShellFolder(false, "Personal"); }, [] { return String("c:\\My Documents"); });
}
String CommonDocumentsFolder() {
    return Folder(46, [] { return ShellFolder(true, "Common Documents"); }, [] { return UserDocumentsFolder(); });
}
String UserFavoritesFolder() {
    return Folder(6, [] { return ShellFolder(false, "Favorites"); },
                  [] { return JoinPath(WindowsFolderPath(), "Favorites"); });
}
String CommonFavoritesFolder() {
    return Folder(31, [] { return ShellFolder(true, "Common Favorites"); }, [] { return UserFavoritesFolder(); });
}
String FontsFolder() {
    return Folder(20, [] { return ShellFolder(false, "Fonts"); }, [] { return JoinPath(WindowsFolderPath(), "Fonts"); });
}
String UserStartMenuFolder() {
    return Folder(11, [] { return ShellFolder(false, "Start Menu"); },
                  [] { return JoinPath(WindowsFolderPath(), "Start Menu"); });
}
// With nothing found in any source, this ends two levels deep: Programs below Start Menu below the
// Windows folder.
String UserProgramsFolder() {
    return Folder(2, [] { return ShellFolder(false, "Programs"); },
                  [] { return JoinPath(UserStartMenuFolder(), "Programs"); });
}
String UserStartupFolder() {
    return Folder(7, [] { return ShellFolder(false, "Startup"); }, [] { return JoinPath(UserProgramsFolder(), "StartUp"); });
}
String CommonStartMenuFolder() {
    return Folder(
        22,
        [] {
            String folder = ShellFolder(true, "Common Start Menu");
            if (folder.IsEmpty()) {
                // The startup folder lies two levels below the start menu, as in "Start
                // Menu\Programs\Startup", so removing two levels yields the start menu. If this
                // value is missing too, the folder stays empty and the user's start menu is used.
                String startup = ShellFolder(true, "Common Startup");
                if (!startup.IsEmpty()) folder = RemoveFolderLevels(startup, 2);
            }
            return folder;
        },
        [] { return UserStartMenuFolder(); });
}
String CommonProgramsFolder() {
    return Folder(
        23,
        [] {
            String folder = ShellFolder(true, "Common Programs");
            if (folder.IsEmpty()) {
                // Same derivation as for the start menu, but the programs folder is the direct
                // parent of the startup folder, so one level is removed.
                String startup = ShellFolder(true, "Common Startup");
                if (!startup.IsEmpty()) folder = RemoveFolderLevels(startup, 1);
            }
            return folder;
        },
        [] { return UserProgramsFolder(); });
}
String CommonStartupFolder() {
    return Folder(24, [] { return ShellFolder(true, "Common Startup"); }, [] { return UserStartupFolder(); });
}

String WindowsFolderPath() {
    char path[MAX_PATH + 1] = {};
    // The length without the NUL, or the size needed when the buffer is too small, or 0.
    UINT n = GetWindowsDirectoryA(path, MAX_PATH);
    // At most MAX_PATH - 1 characters count as success; otherwise the result is empty, and the
    // functions that join a name to it get no Windows folder in front.
    return n > 0 && n < MAX_PATH ? String(path) : String();
}

String SystemFolder() {
    char path[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return String(path);
    return JoinPath(WindowsFolderPath(), IsNtFamily() ? "System32" : "System");
}

String TemporaryFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(MAX_PATH, path);
    String folder = n > 0 && n < MAX_PATH ? String(path) : String();
    // The default is set before the trimming, so LastChar is never asked of an empty text.
    // GetTempPathA ends its result with a backslash: "C:\Temp\" becomes "C:\Temp".
    if (folder.IsEmpty()) folder = "c:\\temp";
    if (folder.LastChar() == '\\') folder.DropRight(1);
    return folder;
}

String DeviceFolder() {
    RegistryKey key;
    String value;
    if (key.Open(RegistryRoot::LocalMachine, kCurrentVersion, RegistryOpenOnly, RegistryAccessQueryRead)) {
        RegistryValue read;
        // A numeric value is treated like a missing one and leads to the INF folder below.
        if (key.ReadValue("DevicePath", read) && !read.isNumber) {
            String systemRoot("%SystemRoot%");
            // Windows leaves an undefined variable's name in the text unchanged and still reports
            // success. The comparison catches that case, so DeviceFolderFromValue gets an empty
            // root instead of the literal name.
            if (!ExpandWithSystem(systemRoot) || systemRoot.EqualsNoCase("%SystemRoot%")) systemRoot.Clear();
            return DeviceFolderFromValue(read.text, systemRoot);
        }
    }
    return JoinPath(WindowsFolderPath(), "INF");
}

String MediaFolder() {
    String folder = CurrentVersionValue("MediaPath");
    return folder.IsEmpty() ? JoinPath(WindowsFolderPath(), "Media") : folder;
}

String WebRootFolder() {
    String folder = RegistryKey::ReadTextAtPath(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\INetStp\\PathWWWRoot");
    // The result is ignored on purpose of the flow: a failed expansion leaves the registry text as
    // read, and that is returned.
    if (!folder.IsEmpty()) ExpandWithSystem(folder);
    return folder.IsEmpty() ? String("c:\\Inetpub\\wwwroot") : folder;
}

char BootDrive() {
    return BootDriveLetter(
        RegistryKey::ReadTextAtPath(RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\BootDir"));
}

String RunningProgramPath() {
    // In the path form: an installer stored in a folder the code page cannot name still names it.
    String path;
    // Empty when the module path cannot be obtained; the four installer variables below all start
    // from this value.
    return ModulePath(path) ? path : String();
}

String FolderVariableValueNow(FolderVariable variable) {
    switch (variable) {
        case FolderVariable::AppDataAllDir: return CommonAppDataFolder();
        case FolderVariable::AppDataDir: return UserAppDataFolder();
        case FolderVariable::Bits: {
            // A 64-bit process runs only on a 64-bit system; a 32-bit one asks whether it runs under WOW64.
            if (sizeof(void*) == 8) return String("64");
            const KernelFunctions& k = Kernel();
            BOOL wow64 = FALSE;
            // The order matters: the function pointer is tested before the call, and wow64 is read
            // only after the call succeeded. A system without the function, or a failed call,
            // yields "32".
            return String(k.IsWow64Process && k.IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? "64" : "32");
        }
        case FolderVariable::BootDrive: {
            char text[3] = {BootDrive(), ':', 0};
            return String(text);
        }
        case FolderVariable::CommonDir: return CommonFilesFolder();
        case FolderVariable::DesktopAllDir: return CommonDesktopFolder();
        case FolderVariable::DesktopDir: return UserDesktopFolder();
        case FolderVariable::DeviceDir: return DeviceFolder();
        case FolderVariable::DocumentAllDir: return CommonDocumentsFolder();
        case FolderVariable::DocumentDir: return UserDocumentsFolder();
        case FolderVariable::FavoritesAllDir: return CommonFavoritesFolder();
        case FolderVariable::FavoritesDir: return UserFavoritesFolder();
        case FolderVariable::FontDir: return FontsFolder();
        case FolderVariable::Inetpub: return WebRootFolder();
        case FolderVariable::InstallDir: return State.InstallDir;
        case FolderVariable::InstallDrive: return PathDriveWithColon(State.InstallDir);
        case FolderVariable::InstallerDir: return ParentFolder(RunningProgramPath());
        case FolderVariable::InstallerDrive: return PathDriveLetterOnly(RunningProgramPath());
        case FolderVariable::InstallerFilename: return FileNamePart(RunningProgramPath());
        case FolderVariable::InstallerFilepath: return RunningProgramPath();
        case FolderVariable::MediaDir: return MediaFolder();
        case FolderVariable::OldVersion: return State.InstalledVersion;
        // The product name is an interface text, whose encoding differs from the path form, so it
        // is converted before it can become part of a path.
        case FolderVariable::ProductName: return InterfaceTextAsPath(State.ProductName);
        case FolderVariable::ProgramsDir: return ProgramFilesFolder();
        case FolderVariable::SharedDir: return State.SharedPath;
        case FolderVariable::SMProgramsAllDir: return CommonProgramsFolder();
        case FolderVariable::SMProgramsDir: return UserProgramsFolder();
        case FolderVariable::StartMenuAllDir: return CommonStartMenuFolder();
        case FolderVariable::StartMenuDir: return UserStartMenuFolder();
        case FolderVariable::StartupAllDir: return CommonStartupFolder();
        case FolderVariable::StartupDir: return UserStartupFolder();
        case FolderVariable::SystemDir: return SystemFolder();
        case FolderVariable::Temp: return TemporaryFolder();
        case FolderVariable::UninstallDir:
            // Without an install folder the result is empty, so the subdirectory's name never
            // stands alone as a relative path.
            return State.InstallDir.IsEmpty() ? String() : JoinPath(State.InstallDir, State.UninstallSubdir);
        case FolderVariable::Version: return State.ProductVersion;
        case FolderVariable::WinDir: return WindowsFolderPath();
    }
    // Reached by a value the switch does not list; with no default label, a compiler can warn when
    // a new enumerator lacks its case.
    return String();
}

// The folder variables come first, so environment references inside their values are expanded as
// well. The return value tells only about the environment step: on false, the text already has its
// folder variables replaced.
bool ExpandFolderVariables(String& text) {
    ReplaceFolderVariables(text, [](FolderVariable variable, void*) { return FolderVariableValueNow(variable); },
                           nullptr);
    return ExpandWithSystem(text);
}
