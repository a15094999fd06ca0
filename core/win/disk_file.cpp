/*
 * Reads, writes and positions a file through its handle or through a copy of its content in
 * memory, and offers path-based helpers for attributes, copying, deleting, folders, listings and
 * temporary names. Opening resolves a path into a path form and a wide text, then tries
 * CreateFileW until it succeeds or the retries run out. The member calls share the handle, the
 * memory content with its own position, and the access flags, all reset by closing. Many helpers
 * report through the system's last error as well as their result, so the order of calls around a
 * failure matters.
 */
#include "core/win/disk_file.h"

#include "core/fatal.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/last_error.h"
#include "core/win/optional_functions.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"

namespace {

String WideOf(const String& path, bool widePath) { return widePath ? path : PathToWide(path); }

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t Combine(DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; }

// What the error mapping asks of the machine.
class SystemProbe final : public FileErrorProbe {
public:
    // Bit 0 of the drive mask stands for A:, bit 1 for B: and so on. For 'd' the letter becomes
    // 'D' and the mask is shifted by 3, so a mask of 0xC (C: and D:) answers true. Anything but a
    // letter is refused first, which keeps the shift within 0 to 25.
    bool DriveExists(char letter) const override {
        char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
        if (upper < 'A' || upper > 'Z') return false;
        return (GetLogicalDrives() >> (upper - 'A')) & 1;
    }
    bool IsReadOnly(const String& path) const override {
        uint32_t attributes = GetAttributes(path);
        // INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit among them, so without the
        // first test a missing file would pass as read-only.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    }
};

// The length of a path without its "|".
int PlainLength(const String& path) { return path.Length() - (IsUtf8PathForm(path) ? 1 : 0); }

// A folder as the system is given it: trailing backslashes dropped, a drive root kept.
String FolderOnDisk(const String& path) { return WithoutTrailingBackslash(path, TrailingBackslash::DropAllAboveRoot); }

constexpr int kPiece = 1 << 20;  // writes go in pieces of at most 1 MiB

// The temporary path forms create a new file: CREATE_ALWAYS whatever the disposition bits say.
bool IsTemporaryForm(uint32_t options) {
    // The path forms are values of one masked field, not separate flags, so they are compared as a
    // whole rather than tested bit by bit.
    const uint32_t form = options & OpenPathFormMask;
    return form == OpenTempInTempFolder || form == OpenTempInFolder || form == OpenTempBesidePath;
}

}  // namespace

// ---- DiskFile ----
int DiskFile::OpenOnce(uint32_t options, uint32_t attributes, DWORD& error) {
    // With both OpenNoRead and OpenNoWrite the access is 0: the file opens for queries such as its
    // size, but not for its content.
    DWORD access = ((options & OpenNoRead) ? 0 : GENERIC_READ) | ((options & OpenNoWrite) ? 0 : GENERIC_WRITE);
    DWORD share = 0;
    // Sharing depends on the access wanted here. A reader that shares reading also tolerates
    // writers, and a writer without read access that shares writing also tolerates readers. With
    // neither share option the opening is exclusive and fails while another handle has the file
    // open with read, write or delete access.
    if (options & OpenShareRead) share |= FILE_SHARE_READ | ((options & OpenNoWrite) ? FILE_SHARE_WRITE : 0);
    if (options & OpenShareWrite) share |= FILE_SHARE_WRITE | ((options & OpenNoRead) ? FILE_SHARE_READ : 0);
    // The disposition bits of the options are the index into this table, so its order is part of
    // the option values: 0 opens or creates, 1 needs an existing file, 2 needs a missing one, 3
    // starts empty.
    static const DWORD kDispositions[4] = {OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS};
    DWORD disposition = IsTemporaryForm(options) ? CREATE_ALWAYS : kDispositions[options & OpenDispositionMask];
    HANDLE h = CreateFileW(AsWide(widePath_), access, share, nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The error is taken at once, before another call can replace it. The handle and the
        // access flags change only on success, so after a failure they stay as Close left them.
        error = GetLastError();
        return -1;
    }
    handle_.Reset(h);
    canRead_ = (options & OpenNoRead) == 0;
    canWrite_ = (options & OpenNoWrite) == 0;
    return 0;
}

// Closes the previous file first, which may write its memory content back, then settles path_ and
// widePath_, opens with retries, and last loads the content or moves the position as the options
// ask. On failure the object is closed, lastMessage_ holds the reason and the result is the mapped
// code.
FileError DiskFile::Open(const String& path, uint32_t options, uint32_t attributes) {
    Close();
    lastMessage_.Clear();
    const uint32_t form = options & OpenPathFormMask;
    const bool temporary = IsTemporaryForm(options);
    // Both texts are kept in step: path_ serves messages and path rules, widePath_ is what
    // CreateFileW gets. A path handed over as wide text is used unchanged unless one of the forms
    // below builds a new path.
    if (options & OpenWidePath) {
        widePath_ = path;
        path_ = WideToPathForm(path);
    } else {
        path_ = path;
    }
    if (temporary) {
        String folder = form == OpenTempInTempFolder ? String()
                        : form == OpenTempInFolder   ? path_
                                                     : ParentFolder(path_);
        // TempFileName has already created the empty file when it returns, which is why OpenOnce
        // uses CREATE_ALWAYS for these forms: CREATE_NEW would fail on it. When the caller named a
        // folder, falling back to the temporary folder is forbidden, so the file is either there
        // or the opening fails.
        path_ = TempFileName(folder, String(), form == OpenTempInTempFolder ? 0 : TempNameNoFallback);
        if (path_.IsEmpty()) {
            lastMessage_ = LastErrorText();
            return FileUnknownError;
        }
        widePath_ = PathToWide(path_);
    } else {
        // Tested only outside the temporary forms, since a temporary file in the temporary folder
        // needs no path from the caller.
        if (path_.IsEmpty()) {
            lastMessage_ = FileErrorMessage(FileInvalidName);
            SetLastError(ERROR_INVALID_NAME);
            return FileInvalidName;
        }
        if (form == OpenBesideProgram) {
            // The joined path replaces both texts, so the wide text is made anew here even if the
            // caller gave a wide path.
            path_ = JoinPath(ProgramFolder(), path_);
            widePath_ = PathToWide(path_);
        } else if ((options & OpenWidePath) == 0) {
            widePath_ = PathToWide(path_);
        }
    }

    // One counter serves both kinds of retry. A sharing violation alone is tried six times with
    // five pauses of 100 ms, about half a second. With OpenRetryOnce any error gets one more try
    // after 150 ms; since both tests advance the counter, a lasting sharing violation then ends
    // after four tries.
    int retries = 0;
    DWORD error = 0;
    for (;;) {
        if (OpenOnce(options, attributes, error) == 0) break;
        if (options & OpenRetryOnce) {
            if (retries++ == 0) {
                Sleep(150);
                continue;
            }
        }
        if (error == ERROR_SHARING_VIOLATION && (options & OpenNoSharingRetry) == 0) {
            if (retries++ < 5) {
                Sleep(100);
                continue;
            }
        }
        SystemProbe probe;
        // Wine reports a file directly in the root of a missing drive as not found; Windows says the path is
        // not found, which the mapping turns into "The drive does not exist."
        int at = IsUtf8PathForm(path_) ? 1 : 0;
        // The index skips the "|" of a path form, so "C:\x" is looked at from 0 and "|C:\x" from
        // 1, and the drive letter and its colon are found in both.
        if (error == ERROR_FILE_NOT_FOUND && path_.CharAt(at + 1) == ':' &&
            !probe.DriveExists(static_cast<char>(path_.CharAt(at)))) {
            error = ERROR_PATH_NOT_FOUND;
        }
        const FileError code = FileErrorFromSystemError(error, path_, (options & OpenNoWrite) == 0, &probe);
        lastMessage_ = FileErrorMessage(code);
        // The probe and the message lookup may make system calls of their own, so the error is set
        // again last. A caller can rely on both the returned code and GetLastError.
        SetLastError(error);
        return code;
    }

    if (options & OpenIntoMemory) {
        LARGE_INTEGER size;
        // The content must fit a String, whose length is an int. An empty file needs no buffer and
        // counts as loaded. The handle stays open after loading, because Close needs it to write
        // changes back.
        bool loaded = GetFileSizeEx(handle_.Get(), &size) && size.QuadPart < 0x7fffffff &&
                      (size.QuadPart == 0 || memory_.TrySetLength(static_cast<int>(size.QuadPart)) != nullptr);
        if (loaded && size.QuadPart > 0) {
            DWORD got = 0;
            loaded = ReadFile(handle_.Get(), memory_.Data(), static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
                     got == static_cast<DWORD>(size.QuadPart);
        }
        // At this point inMemory_ is still false, so Close drops the partly filled buffer without
        // writing it over the file. The message is set after Close, as the last word on the
        // failure.
        if (!loaded) {
            Close();
            lastMessage_ = FileErrorMessage(FileReadFailed);
            return FileReadFailed;
        }
        inMemory_ = true;
        changed_ = false;
        memoryPosition_ = 0;
    }
    // Comes after the loading so that it moves the position in memory when there is one, and the
    // handle's otherwise.
    if (options & OpenAtEnd) SeekFromEnd(0);
    if (options & OpenCloseAtOnce) Close();
    // A successful CreateFileW can leave an error set, such as ERROR_ALREADY_EXISTS after
    // OPEN_ALWAYS or CREATE_ALWAYS on an existing file, so it is cleared for callers that look at
    // it.
    SetLastError(ERROR_SUCCESS);
    return FileSuccess;
}

// Works as Open does, but replaces the message by the general text of the code, and for
// OpenRequired stops with the resolved path, which for a file beside the program shows the folder
// that was searched.
FileError DiskFile::OpenRequiredFile(const String& path, uint32_t options, uint32_t attributes) {
    const FileError code = Open(path, options, attributes);
    if (code != FileSuccess) {
        lastMessage_ = FileErrorMessage(code);
        if (options & OpenRequired) {
            FatalStop("Failed to open required file:\r\n%s\r\n\r\n%s", path_.Text(), FileErrorMessage(code));
        }
    }
    return code;
}

// The one place where memory content reaches the disk, and only if it was changed. Calling it
// again does nothing more, as the handle is then invalid. The path and the last message survive,
// so they can still be asked for after closing.
void DiskFile::Close() {
    if (inMemory_ && changed_ && handle_.IsValid()) {
        // The memory content goes back to the file: from the start, all of it, and nothing after it.
        inMemory_ = false;
        LARGE_INTEGER zero = {};
        SetFilePointerEx(handle_.Get(), zero, nullptr, FILE_BEGIN);
        Write(memory_.Text(), memory_.Length());
        // Cuts what remains of a longer old file: 40 bytes written over a file of 100 leave the
        // pointer at 40, and the file ends there.
        SetEndOfFile(handle_.Get());
    }
    handle_.Reset();
    canRead_ = canWrite_ = false;
    inMemory_ = changed_ = false;
    memory_.Clear();
    memoryPosition_ = 0;
}

bool DiskFile::Fail(const char* message) {
    lastMessage_ = message;
    return false;
}

bool DiskFile::FailWithSystemError() {
    // The error is captured before the text is built and stays set for the caller, who may want
    // the number as well as the message.
    LastErrorKeeper keep;
    lastMessage_ = ErrorText(keep.Code());
    return false;
}

// All or nothing: true means exactly count bytes arrived. A count of 0 succeeds on a readable file
// even with a null buffer.
bool DiskFile::ReadExact(void* buffer, int count) {
    if (!canRead_) return Fail("Read access denied");
    if (!IsOpen()) return Fail("File not open");
    if (count < 0) {
        lastMessage_.AssignFormat("Illegal block size %d", count);
        return false;
    }
    if (count > 0 && buffer == nullptr) return Fail("NULL block pointer");
    if (count == 0) return true;
    if (inMemory_) {
        // With 10 bytes in memory and the position at 8, a request for 3 finds 2 left and fails
        // without moving. A position past the end gives a negative rest and fails the same way. On
        // a handle, a short read has already moved the file pointer when it is noticed.
        if (memory_.Length() - memoryPosition_ < count) return Fail("Read past end of file");
        memcpy(buffer, memory_.Text() + memoryPosition_, static_cast<size_t>(count));
        memoryPosition_ += count;
        return true;
    }
    DWORD got = 0;
    if (!ReadFile(handle_.Get(), buffer, static_cast<DWORD>(count), &got, nullptr)) return FailWithSystemError();
    if (got != static_cast<DWORD>(count)) return Fail("Read past end of file");
    return true;
}

// Takes what there is, up to count, and returns the number of bytes, so a short result is normal
// near the end. 0 means the end or a failure; a plain end of file leaves lastMessage_ as it was.
int DiskFile::ReadBlock(void* buffer, int count) {
    if (count <= 0) {
        lastMessage_.AssignFormat("Illegal block size %d", count);
        return 0;
    }
    const char* refusal = buffer == nullptr ? "NULL block pointer"
                          : !canRead_        ? "Read access denied"
                          : !IsOpen()        ? "File not open"
                                             : nullptr;
    if (refusal != nullptr) {
        lastMessage_ = refusal;
        return 0;
    }
    if (inMemory_) {
        int64_t left = memory_.Length() - memoryPosition_;
        // A seek may have put the position past the end, which makes the rest negative. It is
        // raised to 0 so that memcpy never sees a negative length.
        int n = left < count ? static_cast<int>(left > 0 ? left : 0) : count;
        memcpy(buffer, memory_.Text() + memoryPosition_, static_cast<size_t>(n));
        memoryPosition_ += n;
        return n;
    }
    DWORD got = 0;
    if (!ReadFile(handle_.Get(), buffer, static_cast<DWORD>(count), &got, nullptr)) {
        FailWithSystemError();
        return 0;
    }
    return static_cast<int>(got);
}

// Writes all of count or fails. A count of 0 succeeds before the other checks, even on a closed
// file.
bool DiskFile::Write(const void* bytes, int count) {
    if (count < 0) return Fail("Illegal block size");
    if (count == 0) return true;
    if (!IsOpen()) return false;
    if (!canWrite_) return Fail("Write access denied");
    const char* data = static_cast<const char*>(bytes);
    if (inMemory_) {
        int64_t end = memoryPosition_ + count;
        // The sum is 64-bit, so it cannot wrap before this test, and whatever passes fits the int
        // length of the String.
        if (end > 0x7ffffffe) return Fail("Not all data could be written");
        if (end > memory_.Length()) {
            int old = memory_.Length();
            if (memory_.TrySetLength(static_cast<int>(end)) == nullptr) return Fail("Not all data could be written");
            // Fills the gap left by a seek past the end. With 10 bytes in memory and the position
            // at 100, writing 5 grows the buffer to 105, sets bytes 10 to 99 to zero and then
            // copies the 5 behind them.
            if (memoryPosition_ > old) memset(memory_.Data() + old, 0, static_cast<size_t>(memoryPosition_ - old));
        }
        memcpy(memory_.Data() + memoryPosition_, data, static_cast<size_t>(count));
        memoryPosition_ = end;
        changed_ = true;
        return true;
    }
    while (count > 0) {
        // A write of 2.5 MiB goes out as 1, 1 and 0.5 MiB. If a later piece fails, the earlier
        // ones are already in the file and the pointer stands behind them.
        DWORD piece = static_cast<DWORD>(count < kPiece ? count : kPiece);
        DWORD written = 0;
        if (!WriteFile(handle_.Get(), data, piece, &written, nullptr)) return FailWithSystemError();
        if (written != piece) return Fail("Not all data could be written");
        data += piece;
        count -= static_cast<int>(piece);
    }
    return true;
}

bool DiskFile::ReplaceContent(const String& text) {
    // The new text is written first and the file cut behind it, so a shorter text leaves no tail
    // of the old one. The steps stop at the first failure, and nothing is cut after an incomplete
    // write.
    return SeekTo(0) && WriteText(text) && Truncate();
}

// The common end of the three seeks below. In memory the system's rules are imitated: a target
// before the start is refused with ERROR_NEGATIVE_SEEK and the position kept, while one past the
// end is allowed and leaves the length alone until something is written there.
bool DiskFile::Seek(int64_t offset, DWORD method) {
    if (!IsOpen()) return Fail("File not open");
    if (inMemory_) {
        // Any method other than begin and current counts from the end, so an offset of -4 with 10
        // bytes gives 6.
        int64_t base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? memoryPosition_ : memory_.Length();
        int64_t target = base + offset;
        if (target < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return false;
        }
        memoryPosition_ = target;
        return true;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(handle_.Get(), distance, nullptr, method)) return FailWithSystemError();
    return true;
}

bool DiskFile::SeekRelative(int64_t offset) { return Seek(offset, FILE_CURRENT); }
bool DiskFile::SeekTo(int64_t position) { return Seek(position, FILE_BEGIN); }
bool DiskFile::SeekFromEnd(int64_t offset) { return Seek(offset, FILE_END); }

// On a handle, a move by zero from the current place reports the pointer without changing it. -1
// stands for a closed file or a failed call.
int64_t DiskFile::Position() {
    if (inMemory_) return memoryPosition_;
    LARGE_INTEGER zero = {}, position = {};
    if (!IsOpen() || !SetFilePointerEx(handle_.Get(), zero, &position, FILE_CURRENT)) return -1;
    return position.QuadPart;
}

int64_t DiskFile::Size() {
    if (inMemory_) return memory_.Length();
    LARGE_INTEGER size = {};
    if (!IsOpen() || !GetFileSizeEx(handle_.Get(), &size)) return -1;
    return size.QuadPart;
}

// Cuts at the current position, so the caller seeks first. In memory, a position at or past the
// end changes nothing and does not mark the content as changed.
bool DiskFile::Truncate() {
    if (!IsOpen()) return Fail("File not open");
    if (inMemory_) {
        if (memoryPosition_ < memory_.Length()) {
            memory_.SetLength(static_cast<int>(memoryPosition_));
            changed_ = true;
        }
        return true;
    }
    if (!SetEndOfFile(handle_.Get())) return FailWithSystemError();
    return true;
}

bool DiskFile::Flush() { return IsOpen() && FlushFileBuffers(handle_.Get()); }
bool DiskFile::SetLastWriteTime(const FILETIME& time) {
    return IsOpen() && SetFileTime(handle_.Get(), nullptr, nullptr, &time);
}
bool DiskFile::GetInformation(BY_HANDLE_FILE_INFORMATION& info) {
    return IsOpen() && GetFileInformationByHandle(handle_.Get(), &info);
}
bool DiskFile::Unlock(uint64_t offset, uint64_t length) {
    // The system takes each 64-bit number as two halves: an offset of 0x100000002 goes as low 2
    // and high 1.
    return IsOpen() && UnlockFile(handle_.Get(), static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                                  static_cast<DWORD>(length), static_cast<DWORD>(length >> 32));
}

// ---- Whole files ----
FileError ReadWholeFile(const String& path, String& buffer, bool widePath) {
    buffer.Clear();
    DiskFile file;
    const FileError code = file.Open(path, OpenForReading | (widePath ? OpenWidePath : 0), FILE_FLAG_SEQUENTIAL_SCAN);
    if (code != FileSuccess) return code;
    int64_t size = file.Size();
    if (size < 0) return FileReadFailed;
    // The String length is an int, so 2 GiB and more is refused here, before the cast below could
    // turn the size negative. A buffer that cannot be allocated gives the same code.
    if (size >= 0x80000000LL) return FileTooLarge;
    // An empty file is a success with an empty buffer, and skips the buffer and the read.
    if (size == 0) return FileSuccess;
    if (buffer.TrySetLength(static_cast<int>(size)) == nullptr) return FileTooLarge;
    if (!file.ReadExact(buffer.Data(), static_cast<int>(size))) {
        buffer.Clear();
        return FileReadFailed;
    }
    return FileSuccess;
}

// A failed write is reported but the file is not removed, so it may hold the first part of the
// bytes.
FileError WriteWholeFile(const String& path, const void* bytes, int count) {
    if (path.IsEmpty()) return FileInvalidName;
    DiskFile file;
    const FileError code = file.Open(path, OpenForWriting, FILE_ATTRIBUTE_NORMAL);
    if (code != FileSuccess) return code;
    return file.Write(bytes, count) ? FileSuccess : FileWriteFailed;
}

// ---- Queries ----
bool FileExists(const String& path) {
    // A name the system does not know is answered from its attributes, without opening anything and without
    // the failure's mapping (which asks for the drives): an installation asks this for every file it writes.
    if (GetAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    }
    DiskFile file;
    int code = file.Open(path, OpenExistenceTest, FILE_ATTRIBUTE_NORMAL);
    // A file that is locked or denied to this process is still there, so those two codes count as
    // existing.
    return code == FileSuccess || code == FileLocked || code == FileAccessDenied;
}

bool FileInUse(const String& path) {
    DiskFile file;
    // Only a lock counts as use: a missing file or one without access rights gives false.
    return file.Open(path, OpenInUseTest, FILE_ATTRIBUTE_NORMAL) == FileLocked;
}

bool IsSameFile(const String& a, const String& b) {
    // Equal names need no look at the disk, so they count as the same even when nothing exists
    // there. Different names are compared by volume serial number and file index, which also match
    // for a long and a short name of one file, or for two hard links.
    if (a.EqualsNoCase(b)) return true;
    auto identify = [](const String& path, BY_HANDLE_FILE_INFORMATION& info) {
        // No access rights are needed to read the identity; backup semantics let folders open too.
        UniqueHandle h(CreateFileW(AsWide(PathToWide(path)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return h.IsValid() && GetFileInformationByHandle(h.Get(), &info);
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    if (!identify(a, x) || !identify(b, y)) return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

uint32_t GetAttributes(const String& path, bool widePath) {
    // An empty path is answered here with the same value as a missing file, without asking the
    // system.
    if (path.IsEmpty()) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(AsWide(WideOf(path, widePath)));
}

bool SetAttributes(const String& path, uint32_t attributes, bool widePath) {
    if (path.IsEmpty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return SetFileAttributesW(AsWide(WideOf(path, widePath)), attributes) != FALSE;
}

bool SetReadOnly(const String& path, bool readOnly) {
    uint32_t attributes = GetAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    uint32_t wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
    // Nothing is written when the bit already has the wanted value, so this succeeds on a file
    // whose attributes the process may not change. With attributes 0x21 and readOnly false, the
    // wanted value is 0x20.
    return wanted == attributes || SetAttributes(path, wanted);
}

bool ClearAttributes(const String& path, uint32_t clear) {
    uint32_t attributes = GetAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Bits that are already clear count as success without a write.
    if ((attributes & clear) == 0) return true;
    return SetAttributes(path, attributes & ~clear);
}

namespace {
FileInfo InfoFromFindData(const WIN32_FIND_DATAW& data, bool localTime) {
    FileInfo info;
    info.attributes = data.dwFileAttributes;
    info.size = Combine(data.nFileSizeHigh, data.nFileSizeLow);
    info.name = WideToPathForm(FromWideText(data.cFileName));
    info.shortName = WideToPathForm(FromWideText(data.cAlternateFileName));
    info.lastAccess = DateTimeFromFileTimeAs(data.ftLastAccessTime, localTime);
    info.lastWrite = DateTimeFromFileTimeAs(data.ftLastWriteTime, localTime);
    info.creation = DateTimeFromFileTimeAs(data.ftCreationTime, localTime);
    return info;
}

// Reads the folder's entry for the path and does not open the file, so it works on a file another
// process holds exclusively. Wildcards would match, and the first hit is taken. A drive root has
// no such entry and gives false.
bool FindOne(const String& path, WIN32_FIND_DATAW& data) {
    if (path.IsEmpty()) return false;
    UniqueFindHandle find(FindFirstFileW(AsWide(PathToWide(path)), &data));
    return find.IsValid();
}
}  // namespace

int64_t FileSize(const String& path) {
    WIN32_FIND_DATAW data;
    if (!FindOne(path, data)) return -1;
    return static_cast<int64_t>(Combine(data.nFileSizeHigh, data.nFileSizeLow));
}

bool GetFileInfo(const String& path, FileInfo& info, bool localTime) {
    WIN32_FIND_DATAW data;
    if (!FindOne(path, data)) return false;
    info = InfoFromFindData(data, localTime);
    return true;
}

// Both results are zero whenever it returns false.
bool FreeDiskSpace(char letter, uint64_t& available, uint64_t& total) {
    available = total = 0;
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return false;
    wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    const KernelFunctions& k = Kernel();
    if (k.GetDiskFreeSpaceExW) {
        ULARGE_INTEGER caller, all, free;
        if (!k.GetDiskFreeSpaceExW(root, &caller, &all, &free)) return false;
        // The available figure is the one for the calling user, which a quota can make smaller
        // than the free space of the disk.
        available = caller.QuadPart;
        total = all.QuadPart;
        return true;
    }
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (!GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return false;
    // The product is taken in 64 bits, as cluster counts times cluster size easily pass 4 GiB.
    // With 8 sectors of 512 bytes a cluster has 4096, and 1000 free clusters give 4096000 bytes.
    uint64_t cluster = uint64_t(sectorsPerCluster) * bytesPerSector;
    available = cluster * freeClusters;
    total = cluster * clusters;
    return true;
}

uint32_t DriveType(char letter) {
    wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    return GetDriveTypeW(root);
}

String ShortPath(const String& path) {
    String wide = PathToWide(path);
    wchar_t buffer[MAX_PATH * 4];
    // The length without the NUL, or the size needed when the buffer is too small; 0 on failure.
    DWORD units = GetShortPathNameW(AsWide(wide), buffer, MAX_PATH * 4);
    // When the system gives no short name, or one that does not fit the buffer, the caller gets
    // the path back unchanged and cannot tell the two cases apart from the text.
    if (units == 0 || units >= MAX_PATH * 4) return path;
    return WideToPathForm(FromWideText(buffer, static_cast<int>(units)));
}

// ---- Copying ----
bool CopyFileWithOptions(const String& source, const String& destination, int options, String* finalDestination) {
    if (source.IsEmpty() || destination.IsEmpty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The target is settled in a fixed order: the name inside the folder first, then that folder's
    // creation, then the search for a free name, since each step works on the result of the one
    // before. A folder that cannot be created is not reported here; the copy then fails by itself.
    String target = destination;
    if (options & CopyIntoFolder) target = JoinPath(destination, FileNamePart(source));
    if (options & CopyCreateFolder) CreateFolderOfFile(target);
    if (options & CopyUniqueName) {
        // Each round derives the next name from the last one tried until one is not present. The
        // limit ends the search in a folder where no free name turns up.
        for (int i = 0; i < 100000 && GetAttributes(target) != INVALID_FILE_ATTRIBUTES; ++i) {
            target = NextUniqueName(target);
        }
    }
    // Handed out before the copy, so the caller knows the name that was tried even when the copy
    // fails.
    if (finalDestination) *finalDestination = target;
    // FileSize gives -1 for a missing file and 0 for an empty one, so both pass and only a target
    // with content is kept.
    if ((options & CopyOnlyIfMissingOrEmpty) && FileSize(target) > 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    String from = PathToWide(source);
    String to = PathToWide(target);
    // With CopyRetry there are ten attempts and nine pauses of 100 ms, so a lasting failure takes
    // about 0.9 seconds more. The last failure returns before the pause, with the error of
    // CopyFileW still set.
    int attempts = (options & CopyRetry) ? 10 : 1;
    for (int attempt = 1;; ++attempt) {
        if (CopyFileW(AsWide(from), AsWide(to), (options & CopyFailIfExists) ? TRUE : FALSE)) return true;
        if (attempt >= attempts) return false;
        LastErrorKeeper keep;
        Sleep(100);
    }
}

// ---- Folders ----
bool FolderExists(const String& path) {
    const uint32_t attributes = GetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Climbs from the folder towards the drive root and collects what does not exist, the deepest
// first. If only C:\a exists, C:\a\b\c yields that folder and then its parent C:\a\b. Whoever
// creates them from this list has to go through it backwards.
Array<String> MissingFolders(const String& folder) {
    Array<String> missing;
    String current = folder;
    while (current.LastChar() == '\\') current.DropRight(1);
    while (current.Length() > 3 && !FolderExists(current)) {
        missing.Append(current);
        String parent = ParentFolder(current);
        // A parent that is no shorter than its child would keep the loop running for ever, so the
        // climb ends there.
        if (parent.Length() >= current.Length()) break;
        current = parent;
    }
    return missing;
}

// Creates missing parents first by calling itself, ending at a parent that exists or at a drive
// root. The created flag speaks of the last folder alone: it stays false if the folder was there
// already or another process made it, even though the result is true.
bool CreateFolder(const String& path, bool* created) {
    if (created != nullptr) *created = false;
    if (path.IsEmpty()) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    String folder = FolderOnDisk(path);
    if (FolderExists(folder)) return true;
    String parent = ParentFolder(folder);
    // Three characters are a drive root such as "C:\", which cannot be created. PlainLength leaves
    // out the "|", so "|C:\" counts as 3 too.
    if (PlainLength(parent) > 3 && GetAttributes(parent) == INVALID_FILE_ATTRIBUTES && !CreateFolder(parent)) {
        return false;
    }
    if (CreateDirectoryW(AsWide(PathToWide(folder)), nullptr)) {
        if (created != nullptr) *created = true;
        return true;
    }
    // Another process may have created it in the meantime; the error of CreateDirectory stays set.
    LastErrorKeeper keep;
    return FolderExists(folder);
}

bool CreateFolderOfFile(const String& filePath) { return CreateFolder(ParentFolder(filePath)); }

bool RemoveFolder(const String& path) {
    // Refuses a drive root and anything shorter. The system removes only an empty folder;
    // DeleteFolderTree empties it first.
    if (PlainLength(path) <= 3) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    String folder = path;
    if (folder.LastChar() == '\\') folder.DropRight(1);
    if (RemoveDirectoryW(AsWide(PathToWide(folder)))) return true;
    // A missing folder can be reported under either of two codes; they are made one so that
    // callers need to test for a single error.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

// Deletes with a result that means "the file is gone", so a file that was absent from the start is
// a success too. The read-only bit is cleared beforehand because DeleteFileW refuses such files.
bool DeleteFileWithOptions(const String& path, int options) {
    String wide = PathToWide(path);
    if (options & DeleteClearReadOnly) {
        DWORD attributes = GetFileAttributesW(AsWide(wide));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            SetFileAttributesW(AsWide(wide), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
    }
    if (DeleteFileW(AsWide(wide))) return true;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // already gone
}

// Tries the plain deletion first and looks at the attributes only when access is denied, so the
// usual case costs one call. Unlike DeleteFileWithOptions it tells a deleted file from one that
// was absent.
DeleteOutcome DeleteFileClearingReadOnly(const String& path) {
    const String wide = PathToWide(path);
    if (DeleteFileW(AsWide(wide))) return DeleteOutcome::Deleted;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DeleteOutcome::Absent;
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = GetFileAttributesW(AsWide(wide));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            SetFileAttributesW(AsWide(wide), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            if (DeleteFileW(AsWide(wide))) return DeleteOutcome::Deleted;
            error = GetLastError();
        }
    }
    // The attribute calls may have replaced the error, so the one of the deciding deletion is set
    // again.
    SetLastError(error);
    return DeleteOutcome::Failed;
}

// Deletes the content depth first, then the folder itself. A folder that does not exist finds no
// entries, its removal reports a missing path, and the result is true.
bool DeleteFolderTree(const String& path, int deleteOptions) {
    String folder = FolderOnDisk(path);
    // A drive root and the Windows folder itself are refused. The comparison is with that one
    // folder, not with folders below it, and the recursion repeats the test for each subfolder.
    if (PlainLength(folder) <= 3 || PathToWide(folder).WideEqualsNoCase(WindowsFolderWide())) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    bool ok = true;
    DWORD lastError = 0;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW(AsWide(PathToWide(JoinPath(folder, "*.*"))), &data));
    if (find.IsValid()) {
        do {
            const wchar_t* n = data.cFileName;
            // Skips "." and "..", which would lead the recursion back into this folder or up into
            // its parent. The continue goes to the FindNextFileW in the loop condition, so the
            // search still moves on.
            if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
            String child = JoinPath(folder, WideToPathForm(FromWideText(n)));
            bool done = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? DeleteFolderTree(child, deleteOptions)
                                                                           : DeleteFileWithOptions(child, deleteOptions);
            // One failure does not stop the rest: as much as possible is deleted, and the error of
            // the latest failure is kept for the end.
            if (!done) {
                ok = false;
                lastError = GetLastError();
            }
        } while (FindNextFileW(find.Get(), &data));
    }
    // The open search holds a handle on the folder, which would keep the system from removing it,
    // so it is closed first.
    find.Reset();
    if (!RemoveFolder(folder)) {
        DWORD error = GetLastError();
        if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) {  // vanished counts as removed
            ok = false;
            lastError = error;
        }
    }
    SetLastError(ok ? ERROR_SUCCESS : lastError);
    return ok;
}

// Asks for the size, then for the text. For "C:\Temp" the first call gives 8 units, the buffer
// gets 16 bytes, and the second call returns 7, which trims it to 14. If the folder changes to a
// longer one in between, the loop repeats with the new size.
String CurrentFolder() {
    String wide;
    // With a buffer too small the call returns the size needed including the NUL; on success the length
    // without it.
    DWORD units = GetCurrentDirectoryW(0, nullptr);
    while (units != 0) {
        wide.SetLength(static_cast<int>(units) * 2);
        DWORD got = GetCurrentDirectoryW(units, AsWideBuffer(wide));
        if (got < units) {
            wide.SetLength(static_cast<int>(got) * 2);
            return WideToPathForm(wide);
        }
        units = got;
    }
    return String();
}

bool SetCurrentFolder(const String& path) {
    // The current folder belongs to the whole process, so this changes how relative paths resolve
    // on the other threads too.
    return !path.IsEmpty() && SetCurrentDirectoryW(AsWide(PathToWide(path)));
}

// ---- Listings ----
bool FindFiles(const String& pattern, Array<FileInfo>& entries, bool localTime, FindFilter filter, void* context) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW(AsWide(PathToWide(pattern)), &data));
    if (!find.IsValid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
    do {
        FileInfo info = InfoFromFindData(data, localTime);
        // The listing test looks at the name itself, not at the "|" of its path form.
        String plain = IsUtf8PathForm(info.name) ? info.name.Substring(1) : info.name;
        // ListIn descends into each folder it gets from here without a test of its own for "." and
        // "..", so entries of that kind must not pass this point.
        if (!IsValidListingName(plain)) continue;
        FindAnswer answer = filter ? filter(info, context) : FindAnswer::Accept;
        if (answer == FindAnswer::Stop) {
            // The search is closed before the error is set, since closing is a system call too.
            // ListIn tells a stop by the filter from other failures by this error.
            find.Reset();
            SetLastError(ERROR_REQUEST_ABORTED);
            return false;
        }
        if (answer == FindAnswer::Accept) entries.Append(static_cast<FileInfo&&>(info));
    } while (FindNextFileW(find.Get(), &data));
    find.Reset();
    SetLastError(ERROR_SUCCESS);
    return true;
}

namespace {

// Splits " /s" off a specification; true when it was there.
bool TakeSubfolderSwitch(String& specification) {
    // "C:\a\*.txt /s" becomes "C:\a\*.txt" and true. The blank before the switch is required, so a
    // name that merely ends in "/s" is left alone, and further blanks before it are trimmed off.
    specification.Trim();
    if (specification.EndsWith(" /s", true)) {
        specification.DropRight(3);
        specification.TrimRight();
        return true;
    }
    return false;
}

bool ListIn(const String& folder, const String& namePattern, bool recursive, int options, Array<String>& names,
            int64_t& total, FindFilter filter, void* context) {
    Array<FileInfo> entries;
    if (!FindFiles(JoinPath(folder, namePattern), entries, true, filter, context)) {
        // Only a stop by the filter ends the whole listing. Another failure, such as a folder that
        // cannot be read, counts as a folder without matches.
        if (GetLastError() == ERROR_REQUEST_ABORTED) return false;
    }
    for (const FileInfo& e : entries) {
        if (e.IsFolder() && !(options & ListFolders)) continue;
        // The total covers files accepted by the filter and never folders. Names without
        // ListFullPaths are bare, even when they come from a subfolder.
        if (!e.IsFolder()) total += static_cast<int64_t>(e.size);
        names.Append((options & ListFullPaths) ? JoinPath(folder, e.name) : e.name);
    }
    if (!recursive) return true;
    Array<FileInfo> folders;
    // Subfolders need a search of their own, because a pattern such as "*.txt" would not match a
    // folder named "sub". It runs without the filter, so a folder the filter rejected is still
    // entered.
    FindFiles(JoinPath(folder, "*.*"), folders, true);
    for (const FileInfo& f : folders) {
        if (!f.IsFolder()) continue;
        if (!ListIn(JoinPath(folder, f.name), namePattern, true, options, names, total, filter, context)) return false;
    }
    return true;
}

}  // namespace

// Appends the matching names and returns the sum of the file sizes in bytes, or ListStopped when
// the filter ended the listing; the names found until then remain, unsorted.
int64_t ListFiles(const String& specification, int options, Array<String>& names, FindFilter filter, void* context) {
    String spec = specification;
    bool recursive = TakeSubfolderSwitch(spec);
    String folder = ParentFolder(spec);
    String pattern = FileNamePart(spec);
    if (IsUtf8PathForm(pattern)) pattern.DropLeft(1);  // the folder carries the form
    // "C:\data\" has no name part and so lists the whole folder.
    if (pattern.IsEmpty()) pattern = "*.*";
    int64_t total = 0;
    if (!ListIn(folder, pattern, recursive, options, names, total, filter, context)) return ListStopped;
    // Sorting waits until the recursion is done, so names from different subfolders are merged
    // into one order. It covers the entire array, including names the caller had in it before.
    if (options & ListSorted) names.Sort([](const String& a, const String& b) { return a.CompareNoCase(b); });
    return total;
}

// Turns lines of specifications separated by ";" into full paths, each listed once, in the order
// of the specifications. Problems are added to errors as text and the work goes on with the next
// piece, so a result and messages can come together.
Array<String> ResolveFileSpecifications(const String& text, const String& defaultFolder, int options,
                                        String& errors) {
    Array<String> result;
    String base = defaultFolder;
    base.Trim();
    if (!base.IsEmpty()) {
        // A default folder that is missing, or is a file, ends the work with this one message,
        // before any specification is looked at.
        uint32_t attributes = GetAttributes(FolderOnDisk(base));
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errors.AppendList({"The default directory \"", base.Text(), "\" does not exist.\r\n"});
            return result;
        }
    }
    Array<String> lines;
    text.Split(lines, "", SplitAtLineBreaks | SplitKeepEmpty);
    bool numbered = lines.Count() > 1;
    Array<String> reported;
    int specifications = 0;
    for (int line = 0; line < lines.Count(); ++line) {
        String lineText = lines[line];
        lineText.Trim();
        // Has to come before the split at ";", which would otherwise take the words of a comment
        // line for specifications.
        if ((options & ResolveCommentLines) && lineText.FirstChar() == ';') continue;
        String lineNumber = numbered ? String::Format("on line %d ", line + 1) : String();
        Array<String> pieces;
        lineText.Split(pieces, ";", SplitTrim);
        for (const String& piece : pieces) {
            if (piece.IsEmpty()) continue;
            // Counted before the checks, so specifications that all fail give their own messages
            // and not the one about no files at the end.
            ++specifications;
            String spec = piece;
            bool recursive = TakeSubfolderSwitch(spec);
            String full = spec;
            if (!IsAbsolutePath(full)) {
                if (base.IsEmpty() || !MakeAbsolutePath(full, base)) {
                    errors.AppendList({"The file specification \"", piece.Text(), "\" ", lineNumber.Text(),
                                       "is not an absolute path.  Please include the drive and directory.\r\n"});
                    continue;
                }
            }
            if (full.LastChar() == '\\') full.Append("*.*");
            Array<String> found;
            // ListFiles takes the switch off the text itself, so it is put back after the path has
            // been made absolute. Folders are not asked for, so only files enter the result.
            ListFiles(recursive ? String(full).Append(" /s") : full, ListFullPaths | ListSorted, found);
            if (found.IsEmpty()) {
                bool wildcards = spec.FindChar('*') >= 0 || spec.FindChar('?') >= 0;
                // The message looks at spec, not at full, which by now may have "*.*" at its end.
                // So "C:\in\" is called a folder, and "C:\in\*.txt" a file specification that does
                // not match any files.
                errors.Append(spec.LastChar() == '\\' ? "The folder" : "The file");
                if (wildcards) errors.Append(" specification");
                errors.AppendList({" \"", piece.Text(), "\" ", lineNumber.Text(),
                                   wildcards ? "does not match any files.\r\n" : "does not exist.\r\n"});
                continue;
            }
            for (const String& path : found) {
                bool seen = false;
                // Paths are compared without regard to case, against everything found so far, so
                // overlapping specifications such as "*.txt" and "a.txt" yield the file once.
                for (const String& r : result) {
                    if (r.EqualsNoCase(path)) {
                        seen = true;
                        break;
                    }
                }
                if (!seen) {
                    result.Append(path);
                    continue;
                }
                // A path found three times is named once in the errors: the second find reports it
                // and the third sees it in this list.
                bool told = false;
                for (const String& r : reported) told = told || r.EqualsNoCase(path);
                if (!told) {
                    reported.Append(path);
                    errors.AppendList({"The file \"", path.Text(), "\" occurs more than once.\r\n"});
                }
            }
        }
    }
    if (specifications == 0 && (options & ResolveRequireFiles)) errors.Append("No files were specified.\r\n");
    return result;
}

// ---- Temporary files ----
String TempFileName(const String& folder, const String& extension, int options) {
    // The result names a file that exists and is empty, which reserves the name; the caller has to
    // delete it. An empty result means that no file could be created.
    String temp = TempFolderWide();
    String dir = folder.IsEmpty() ? temp : PathToWide(folder);
    wchar_t created[MAX_PATH + 1];
    // GetTempFileName creates the empty file itself (unique number 0) and returns 0 on failure.
    auto make = [&]() -> bool {
        if (GetTempFileNameW(AsWide(dir), L"KVT", 0, created) != 0) return true;
        // Without this option a folder that cannot take the file is replaced by the temporary
        // folder, so the result may lie elsewhere than asked.
        if (options & TempNameNoFallback) return false;
        return GetTempFileNameW(AsWide(temp), L"KVT", 0, created) != 0;
    };
    if (!make()) return String();
    String name = FromWideText(created);
    // An extension of "." alone counts as none, and the name stays as the system made it.
    if (extension.IsEmpty() || (extension.Length() == 1 && extension.FirstChar() == '.')) {
        return WideToPathForm(name);
    }
    String ext = PathToWide(extension.FirstChar() == '.' ? extension : String(".").Append(extension));
    // The extension is added behind the system's own: X.tmp with "txt" becomes X.tmp.txt.
    // MoveFileW does not overwrite, so success proves that the new name was free. After 100 failed
    // moves the file is returned under its name without the extension.
    for (int attempt = 1;; ++attempt) {
        String target = name;
        target.AppendWide(ext.WideText(), ext.WideLength());
        if (MoveFileW(AsWide(name), AsWide(target))) return WideToPathForm(target);
        if (attempt >= 100) return WideToPathForm(name);
        // The name with the extension is taken: this file goes and another name is tried.
        DeleteFileW(AsWide(name));
        if (!make()) return String();
        name = FromWideText(created);
    }
}

// ---- File times ----
DateTime DateTimeFromFileTimeAs(const FILETIME& time, bool local) {
    FILETIME t = time;
    // A file time of zero means that none is recorded, as on file systems that keep no creation or
    // access time, and becomes an empty DateTime instead of a date in 1601.
    if (Combine(t.dwHighDateTime, t.dwLowDateTime) == 0) return DateTime();
    if (local && !FileTimeToLocalFileTime(&time, &t)) return DateTime();
    return DateTimeFromFileTime(Combine(t.dwHighDateTime, t.dwLowDateTime));
}

// The reverse of DateTimeFromFileTimeAs. A value that gives a file time of zero is refused and
// time is left untouched.
bool FileTimeFromDateTimeAs(const DateTime& value, bool local, FILETIME& time) {
    uint64_t v = FileTimeFromDateTime(value);
    if (v == 0) return false;
    FILETIME t = {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
    if (!local) {
        time = t;
        return true;
    }
    // TzSpecificLocalTimeToSystemTime applies the daylight rule of the date itself; LocalFileTimeToFileTime
    // (the fallback) applies today's.
    const KernelFunctions& k = Kernel();
    SYSTEMTIME localTime, utc;
    TIME_ZONE_INFORMATION zone;
    // The conversion goes through SYSTEMTIME, which has a resolution of one millisecond, so finer
    // parts are dropped on this way. If the function is absent or a step in this condition fails,
    // the fallback below is used instead.
    if (k.TzSpecificLocalTimeToSystemTime && GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
        FileTimeToSystemTime(&t, &localTime) && k.TzSpecificLocalTimeToSystemTime(&zone, &localTime, &utc)) {
        return SystemTimeToFileTime(&utc, &time) != FALSE;
    }
    return LocalFileTimeToFileTime(&t, &time) != FALSE;
}
