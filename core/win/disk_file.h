// The file access layer: the file object with its open options and retry rules, whole-file reading and
// writing, queries, copying, folders, listings, the file-specification resolver, temporary files and file
// times. Every path may be ANSI text or the "|" UTF-8 form; the wide system functions do the work either way.
// The error codes and their messages are those of core/path_rules.h (FileError).
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/datetime.h"
#include "core/path_rules.h"
#include "core/string.h"
#include "core/win/unique_handle.h"
#include "core/win/win32.h"

// ---- Open options ----
constexpr uint32_t OpenAlways = 0;        // disposition (bits 0-1): OPEN_ALWAYS
constexpr uint32_t OpenExisting = 1;      // OPEN_EXISTING
constexpr uint32_t OpenCreateNew = 2;     // CREATE_NEW
constexpr uint32_t OpenCreateAlways = 3;  // CREATE_ALWAYS
constexpr uint32_t OpenDispositionMask = 3;
constexpr uint32_t OpenNoRead = 0x8;
constexpr uint32_t OpenNoWrite = 0x10;
constexpr uint32_t OpenRequired = 0x20;        // a failure stops the program (OpenRequiredFile)
constexpr uint32_t OpenRetryOnce = 0x40;       // after any failure wait 150 ms and try once more
constexpr uint32_t OpenIntoMemory = 0x80;      // memory mode: the whole content is held in memory
constexpr uint32_t OpenShareRead = 0x100;      // without write access also share write
constexpr uint32_t OpenShareWrite = 0x200;     // without read access also share read
constexpr uint32_t OpenAtEnd = 0x400;
constexpr uint32_t OpenCloseAtOnce = 0x800;    // existence and lock tests
constexpr uint32_t OpenNoSharingRetry = 0x1000;
constexpr uint32_t OpenWidePath = 0x2000;      // the path String holds UTF-16 text
// Path forms (bits 29-31). The temporary forms create a new file and force CREATE_ALWAYS.
constexpr uint32_t OpenTempInTempFolder = 1u << 29;  // the path is ignored
constexpr uint32_t OpenTempInFolder = 2u << 29;      // the path is the folder
constexpr uint32_t OpenTempBesidePath = 5u << 29;    // in the folder of the path
constexpr uint32_t OpenBesideProgram = 6u << 29;     // the path is relative to the program's folder
constexpr uint32_t OpenPathFormMask = 7u << 29;

// The combinations the program uses.
constexpr uint32_t OpenForReading = OpenExisting | OpenNoWrite | OpenShareRead;  // read only, shared
constexpr uint32_t OpenForWriting = OpenCreateAlways;                            // read and write
constexpr uint32_t OpenExistenceTest =
    OpenExisting | OpenNoRead | OpenNoWrite | OpenShareRead | OpenShareWrite | OpenCloseAtOnce;
// Read and write access, closed at once: code 5 means the file is in use.
constexpr uint32_t OpenInUseTest = OpenExisting | OpenShareRead | OpenShareWrite | OpenCloseAtOnce;
constexpr uint32_t OpenForEditing = OpenExisting | OpenShareRead | OpenShareWrite;  // read and write, shared

class DiskFile {
public:
    DiskFile() = default;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    ~DiskFile() { Close(); }

    // Returns a FileError code (0 success). A sharing violation is retried up to 5 more times 100 ms apart
    // (not with OpenNoSharingRetry); OpenRetryOnce adds one retry after 150 ms for any failure.
    FileError Open(const String& path, uint32_t options, uint32_t attributes = FILE_ATTRIBUTE_NORMAL);
    // As Open; with OpenRequired a failure stops the program with "Failed to open required file:...".
    FileError OpenRequiredFile(const String& path, uint32_t options, uint32_t attributes = FILE_ATTRIBUTE_NORMAL);
    // Writes back changed memory content, then closes.
    void Close();

    bool IsOpen() const { return handle_.IsValid(); }
    HANDLE Handle() const { return handle_.Get(); }
    bool InMemory() const { return inMemory_; }
    // The path as passed (for a temporary form: the name created), and as used (UTF-16).
    const String& Path() const { return path_; }
    const String& WidePath() const { return widePath_; }
    const String& LastMessage() const { return lastMessage_; }

    bool ReadExact(void* buffer, int count);
    int ReadBlock(void* buffer, int count);  // bytes read, 0 on failure
    bool Write(const void* bytes, int count);
    bool WriteText(const String& text) { return Write(text.Text(), text.Length()); }
    bool WriteLineBreak() { return Write("\r\n", 2); }
    bool ReplaceContent(const String& text);

    int64_t Position();
    bool SeekRelative(int64_t offset);
    bool SeekTo(int64_t position);
    bool SeekFromEnd(int64_t offset);
    int64_t Size();
    bool Truncate();  // at the current position
    bool Flush();
    bool SetLastWriteTime(const FILETIME& time);
    bool GetInformation(BY_HANDLE_FILE_INFORMATION& info);
    bool Unlock(uint64_t offset, uint64_t length);

private:
    int OpenOnce(uint32_t options, uint32_t attributes, DWORD& error);
    bool Seek(int64_t offset, DWORD method);
    bool Fail(const char* message);
    bool FailWithSystemError();

    UniqueHandle handle_;
    String path_;
    String widePath_;
    bool canRead_ = false;
    bool canWrite_ = false;
    bool inMemory_ = false;
    bool changed_ = false;
    String memory_;
    int64_t memoryPosition_ = 0;
    String lastMessage_;
};

// ---- Whole files ----
// Code 16 for 2 GiB or more, 6 for a failed read; the buffer is empty on failure.
FileError ReadWholeFile(const String& path, String& buffer, bool widePath = false);
// Creates or replaces the file; 2 for an empty path, 7 for a failed write.
FileError WriteWholeFile(const String& path, const void* bytes, int count);

// ---- Queries ----
bool FileExists(const String& path);  // the existence test gives 0, 5 or 12
bool FileInUse(const String& path);   // the in-use test gives 5
bool FolderExists(const String& path);  // the path's attributes are a folder's
// The folders from `folder` upwards that do not exist yet, deepest first (trailing backslashes dropped; a drive
// root is never among them).
Array<String> MissingFolders(const String& folder);
bool IsSameFile(const String& a, const String& b);
// INVALID_FILE_ATTRIBUTES (-1 as a 32-bit value) when missing. `widePath`: the String holds UTF-16.
uint32_t GetAttributes(const String& path, bool widePath = false);
bool SetAttributes(const String& path, uint32_t attributes, bool widePath = false);
bool SetReadOnly(const String& path, bool readOnly);
bool ClearAttributes(const String& path, uint32_t attributes);
int64_t FileSize(const String& path);  // -1 when missing

struct FileInfo {
    uint32_t attributes = 0;
    uint64_t size = 0;
    String name;       // path form
    String shortName;  // 8.3 name, "" when the system keeps none
    DateTime lastAccess;
    DateTime lastWrite;
    DateTime creation;
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};
bool GetFileInfo(const String& path, FileInfo& info, bool localTime = true);

// The bytes free for the caller and the total bytes of a letter drive; false for anything but a letter.
bool FreeDiskSpace(char driveLetter, uint64_t& available, uint64_t& total);
uint32_t DriveType(char driveLetter);
// GetShortPathName; the path unchanged when the call fails.
String ShortPath(const String& path);

// ---- Copying ----
constexpr int CopyFailIfExists = 0x1;
constexpr int CopyCreateFolder = 0x2;
constexpr int CopyRetry = 0x4;              // up to 10 attempts, 100 ms apart
constexpr int CopyIntoFolder = 0x20;        // the destination is a folder
constexpr int CopyUniqueName = 0x40;        // setup9 becomes setup10 while the name is taken
constexpr int CopyOnlyIfMissingOrEmpty = 0x100;
// Empty source or destination: false with ERROR_INVALID_NAME. `finalDestination` (when given) receives the
// name the copy went to.
bool CopyFileWithOptions(const String& source, const String& destination, int options,
                         String* finalDestination = nullptr);

// ---- Folders ----
// True when the folder exists afterwards; parents are created first. Empty path: ERROR_DIRECTORY. `created`
// (when given) tells whether this call made the folder itself (it was absent, so it is empty).
bool CreateFolder(const String& path, bool* created = nullptr);
bool CreateFolderOfFile(const String& filePath);
// RemoveDirectory of an empty folder; paths of 3 characters or fewer fail with ERROR_BAD_PATHNAME.
bool RemoveFolder(const String& path);
// Delete options for the files of a tree.
constexpr int DeleteClearReadOnly = 0x1;  // clear the read-only attribute before deleting
bool DeleteFileWithOptions(const String& path, int options);
// Deletes a file with one system call when nothing is in the way; a read-only file has the attribute cleared
// and is deleted again. Absent: there was no such file (or folder on its path). Failed: the last error is set.
enum class DeleteOutcome { Deleted, Absent, Failed };
DeleteOutcome DeleteFileClearingReadOnly(const String& path);
// Deletes every file and subfolder, then the folder; refused for short paths and the Windows folder.
bool DeleteFolderTree(const String& path, int deleteOptions = DeleteClearReadOnly);
String CurrentFolder();
bool SetCurrentFolder(const String& path);

// ---- Listings ----
enum class FindAnswer { Accept, Skip, Stop };
using FindFilter = FindAnswer (*)(const FileInfo& entry, void* context);
// The entries that match a pattern (wildcards in the last component). False when stopped by the filter
// (ERROR_REQUEST_ABORTED); a pattern that matches nothing gives true and no entries.
bool FindFiles(const String& pattern, Array<FileInfo>& entries, bool localTime = true, FindFilter filter = nullptr,
               void* context = nullptr);

constexpr int ListFolders = 0x1;     // folders are listed too
constexpr int ListFullPaths = 0x2;   // names become full paths
constexpr int ListSorted = 0x4;      // sorted by name, ignoring case
constexpr int64_t ListStopped = -2;
// A path with wildcards in its last component, optionally followed by " /s" (all subfolders). Returns the
// total size of the files listed, or ListStopped when the filter stopped the listing.
int64_t ListFiles(const String& specification, int options, Array<String>& names, FindFilter filter = nullptr,
                  void* context = nullptr);

constexpr int ResolveRequireFiles = 0x1;   // an empty text is an error ("No files were specified.")
constexpr int ResolveCommentLines = 0x2;   // lines beginning with ";" are comments
// One specification per line, several separated by ";"; each may end in " /s". Messages are appended to
// `errors`. Returns the full paths found, each once.
Array<String> ResolveFileSpecifications(const String& text, const String& defaultFolder, int options,
                                        String& errors);

// ---- Temporary files ----
constexpr int TempNameNoFallback = 0x1;  // no second try in the system temporary folder
// Creates an empty file with a unique "KVT" name in the folder (the temporary folder when empty) and returns
// its path; with an extension the file is renamed to carry it. "" on failure.
String TempFileName(const String& folder = String(), const String& extension = String(), int options = 0);

// ---- File times ----
// FILETIME (UTC) to a date-time, in UTC or local time.
DateTime DateTimeFromFileTimeAs(const FILETIME& time, bool local);
// A date-time (UTC, or local when `local`) to FILETIME; false for a date-time that has none.
bool FileTimeFromDateTimeAs(const DateTime& value, bool local, FILETIME& time);
