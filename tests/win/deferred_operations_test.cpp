// Deferred file operations against the real system: deletions and moves with their options, moves and
// deletions at restart in PendingFileRenameOperations and their removal again, the wininit.ini rewrite, and
// conditional deletions that delete only the files whose condition holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/win/disk_file.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "operations/win/deferred_operations.h"
#include "tests/string_text.h"

namespace {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<std::string> LogLines;
void CaptureLog(const String& text) { LogLines.push_back(Std(text)); }

// A fresh folder per test; the pending list and wininit.ini are saved and put back afterwards, so the tests
// leave the system as they found it.
class DeferredOperations : public testing::Test {
protected:
    void SetUp() override {
        InitWindowsLayer();
        dir_ = JoinPath(TempFolder(), String::Format("bw-defer-%u-%s", static_cast<uint32_t>(GetCurrentProcessId()),
                                                     testing::UnitTest::GetInstance()->current_test_info()->name()));
        DeleteFolderTree(dir_);
        ASSERT_TRUE(CreateFolder(dir_));
        ASSERT_EQ(sessionManager_.Open(RegistryRoot::LocalMachine, kSessionManagerKey, RegistryOpenOnly),
                  RegistryOpenedExisting);
        hadPending_ = sessionManager_.ReadValue(kPendingOperationsValue, savedPending_);
        wininit_ = JoinPath(WindowsFolder(), kWininitFileName);
        hadWininit_ = ReadWholeFile(wininit_, savedWininit_) == FileSuccess;
        LogLines.clear();
    }
    void TearDown() override {
        if (hadPending_)
            sessionManager_.WriteRaw(kPendingOperationsValue, REG_MULTI_SZ, savedPending_.text.Text(),
                                     static_cast<uint32_t>(savedPending_.text.Length()));
        else
            sessionManager_.DeleteValue(kPendingOperationsValue);
        if (hadWininit_) WriteWholeFile(wininit_, savedWininit_.Text(), savedWininit_.Length());
        else DeleteFileW(reinterpret_cast<const wchar_t*>(PathToWide(wininit_).WideText()));
        DeleteFolderTree(dir_);
    }
    String In(const char* name) const { return JoinPath(dir_, name); }
    void Put(const String& path, int size) {
        String bytes;
        bytes.AppendRepeated('x', size);
        ASSERT_EQ(WriteWholeFile(path, bytes.Text(), size), FileSuccess) << path.Text();
    }
    static bool Exists(const String& path) { return GetAttributes(path) != INVALID_FILE_ATTRIBUTES; }
    Array<String> Pending() {
        Array<String> items;
        sessionManager_.ReadList(kPendingOperationsValue, items);
        return items;
    }
    void SetPending(const Array<String>& items) { ASSERT_TRUE(sessionManager_.WriteList(kPendingOperationsValue, items)); }
    // The index of the pair (source, destination) in the pending list by their keys; -1 when absent.
    int FindPair(const String& source, const String& destination) {
        Array<String> items = Pending();
        String s = PendingOperationKey(source), d = PendingOperationKey(destination);
        for (int i = 0; i + 1 < items.Count(); i += 2)
            if (PendingOperationKey(items[i]) == s && PendingOperationKey(items[i + 1]) == d) return i;
        return -1;
    }

    String dir_;
    RegistryKey sessionManager_;
    bool hadPending_ = false;
    RegistryValue savedPending_;
    String wininit_;
    bool hadWininit_ = false;
    String savedWininit_;
};

TEST_F(DeferredOperations, DeleteOptions) {
    String readOnly = In("ro.txt");
    Put(readOnly, 3);
    ASSERT_TRUE(SetReadOnly(readOnly, true));
    EXPECT_FALSE(DeleteFileOrSchedule(readOnly, DeleteKeepReadOnly));
    EXPECT_TRUE(Exists(readOnly));
    EXPECT_TRUE(DeleteFileOrSchedule(readOnly, 0));  // the attribute is cleared first
    EXPECT_FALSE(Exists(readOnly));

    String oneByte = In("one.txt"), empty = In("empty.txt");
    Put(oneByte, 1);
    Put(empty, 0);
    EXPECT_FALSE(DeleteFileOrSchedule(oneByte, DeleteOnlyIfEmpty));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(Exists(oneByte));
    EXPECT_TRUE(DeleteFileOrSchedule(empty, DeleteOnlyIfEmpty));
    EXPECT_FALSE(Exists(empty));
    EXPECT_FALSE(DeleteFileOrSchedule(In("missing.txt"), DeleteOnlyIfEmpty));

    EXPECT_FALSE(DeleteFileOrSchedule("", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A missing file is never scheduled.
    EXPECT_FALSE(DeleteFileOrSchedule(In("missing.txt"), DeleteNowOrAtRestart));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindPair(In("missing.txt"), ""), -1);
}

TEST_F(DeferredOperations, MoveOptions) {
    String a = In("a.txt"), b = In("b.txt");
    Put(a, 1);
    Put(b, 2);
    EXPECT_FALSE(MoveFileOrSchedule(a, b, MoveFailIfDestinationExists));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_FALSE(MoveFileOrSchedule(a, In("none.txt"), MoveDestinationMustExist));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(SetReadOnly(b, true));
    EXPECT_FALSE(MoveFileOrSchedule(a, b, MoveFailIfReadOnly));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Without those options an existing destination, read-only or not, is replaced.
    EXPECT_TRUE(MoveFileOrSchedule(a, b, MoveDestinationMustExist));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(FileSize(b), 1);

    // Into a folder that does not exist yet, relative to the source.
    EXPECT_TRUE(MoveFileOrSchedule(b, "sub\\deeper", MoveIntoFolder | MoveRelativeToSource | MoveCreateFolder));
    EXPECT_TRUE(Exists(In("sub\\deeper\\b.txt")));

    // Letter case alone: the file is renamed, not deleted as an existing destination.
    String lower = In("sub\\deeper\\b.txt"), upper = In("sub\\deeper\\B.TXT");
    EXPECT_TRUE(MoveFileOrSchedule(lower, upper, 0));
    Array<FileInfo> found;
    ASSERT_TRUE(FindFiles(In("sub\\deeper\\*"), found));
    ASSERT_EQ(found.Count(), 1);
    // Wine resolves the new name to the existing file and leaves its case alone; Windows renames it.
    if (!RunningUnderWine()) {
        EXPECT_EQ(Std(found[0].name), "B.TXT");
    }
    EXPECT_TRUE(MoveFileOrSchedule(upper, upper, 0));  // the same text: nothing to do

    EXPECT_FALSE(MoveFileOrSchedule(In("missing.txt"), In("x.txt"), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileOrSchedule("", In("x.txt"), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(DeferredOperations, MoveAtRestartIsPendingAndIsRemovedAgain) {
    String source = In("new.dll"), installed = In("App.dll"), other = In("other.dll");
    Put(source, 4);
    Put(installed, 8);
    Put(other, 1);
    SetPending(Array<String>{"\\??\\C:\\elsewhere\\x.tmp", ""});

    ASSERT_TRUE(MoveFileOrSchedule(source, installed, MoveAtRestart));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(FileSize(installed), 8);  // nothing happens before the restart
    ASSERT_GE(FindPair(source, installed), 0);
    ASSERT_TRUE(DeleteFileOrSchedule(other, DeleteAtRestart));
    ASSERT_GE(FindPair(other, ""), 0);
    EXPECT_TRUE(Exists(other));

    // The installation has just installed App.dll (in other letter case): its pending replacement goes.
    PathSet installedFiles;
    AddToPathSet(installedFiles, In("APP.DLL"));
    RemovePendingOperations(installedFiles, CaptureLog);
    EXPECT_EQ(FindPair(source, installed), -1);
    EXPECT_GE(FindPair(other, ""), 0);
    EXPECT_GE(FindPair("\\??\\C:\\elsewhere\\x.tmp", ""), 0);
    EXPECT_EQ(Pending().Count(), 4);
    EXPECT_FALSE(Exists(source));  // sent to the Recycle Bin
    EXPECT_TRUE(Exists(installed));
    String key = PendingOperationKey(installed);
    ASSERT_EQ(LogLines.size(), 2u);
    EXPECT_EQ(LogLines[0], "\r\n");
    EXPECT_EQ(LogLines[1], "File \"" + Std(key) + "\" was removed from the list of pending moves.\r\n");

    // The uninstaller's run: the deletion of a file it deleted itself goes, without a log.
    PathSet deleted;
    AddToPathSet(deleted, other);
    RemovePendingOperations(deleted, nullptr);
    std::vector<std::string> left;
    for (const String& s : Pending()) left.push_back(Std(s));
    EXPECT_EQ(left, (std::vector<std::string>{"\\??\\C:\\elsewhere\\x.tmp", ""}));
}

TEST_F(DeferredOperations, PendingListWithAnOddNumberOfStrings) {
    String installed = In("App.dll");
    SetPending(Array<String>{"\\??\\C:\\keep\\a.tmp", "!\\??\\C:\\keep\\b.tmp", "\\??\\" + installed});
    PathSet set;
    AddToPathSet(set, installed);
    RemovePendingOperations(set, CaptureLog);
    std::vector<std::string> left;
    for (const String& s : Pending()) left.push_back(Std(s));
    EXPECT_EQ(left, (std::vector<std::string>{"\\??\\C:\\keep\\a.tmp", "!\\??\\C:\\keep\\b.tmp"}));
    ASSERT_EQ(LogLines.size(), 2u);
    EXPECT_NE(LogLines[1].find("pending deletions"), std::string::npos);

    // Nothing to remove: the value stays as it is, odd count included.
    SetPending(Array<String>{"\\??\\C:\\keep\\a.tmp", "!\\??\\C:\\keep\\b.tmp", "\\??\\C:\\keep\\c.tmp"});
    RemovePendingOperations(set, nullptr);
    EXPECT_EQ(Pending().Count(), 3);

    // No value at all: nothing written.
    sessionManager_.DeleteValue(kPendingOperationsValue);
    LogLines.clear();
    RemovePendingOperations(set, CaptureLog);
    EXPECT_FALSE(sessionManager_.ValueExists(kPendingOperationsValue));
    EXPECT_TRUE(LogLines.empty());
}

TEST_F(DeferredOperations, WininitFileIsRewrittenInPlace) {
    const char before[] = "[boot]\r\nshell=x\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n";
    ASSERT_EQ(WriteWholeFile(wininit_, before, static_cast<int>(strlen(before))), FileSuccess);
    ASSERT_TRUE(AddWininitRenameEntry("NUL", "C:\\PROGRA~1\\APP\\A.DLL"));
    String text;
    ASSERT_EQ(ReadWholeFile(wininit_, text), FileSuccess);
    EXPECT_EQ(Std(text), "[boot]\r\nshell=x\r\n[Rename]\r\nNUL=C:\\PROGRA~1\\APP\\A.DLL\r\nNUL=C:\\OLD.TXT\r\n");
}

TEST_F(DeferredOperations, ConditionalDeletionsDeleteOnlyMatchingFiles) {
    ASSERT_TRUE(CreateFolder(In("cache\\sub")));
    Put(In("cache\\small.dat"), 999);
    Put(In("cache\\exact.dat"), 1000);
    Put(In("cache\\sub\\big.dat"), 2000);
    Put(In("cache\\note.txt"), 5000);
    Put(In("old.log"), 10);
    Put(In("new.log"), 10);
    ASSERT_TRUE(SetReadOnly(In("cache\\exact.dat"), true));  // read-only, hidden and system are cleared first
    // Last-write times in UTC: old.log on 2019-07-08, new.log on 2024-01-01.
    auto stamp = [](const String& path, const DateTime& when) {
        FILETIME time;
        ASSERT_TRUE(FileTimeFromDateTimeAs(when, false, time));
        DiskFile file;
        ASSERT_EQ(file.Open(path, OpenForEditing), FileSuccess);
        ASSERT_TRUE(file.SetLastWriteTime(time));
    };
    stamp(In("old.log"), DateTime::Of(2019, 7, 8, 10, 30, 0));
    stamp(In("new.log"), DateTime::Of(2024, 1, 1, 12, 0, 0));

    Array<FileDeletion> entries;
    entries.Append(FileDeletion{"cache\\*.dat /s", ConditionSizeAtLeast, "1000", ConditionalWhenUninstalling});
    entries.Append(FileDeletion{"*.log", ConditionDateNotAfter, "12/31/2020", ConditionalWhenUninstalling});
    entries.Append(FileDeletion{"cache\\*.txt", ConditionAlways, "", ConditionalWhenInstalling});  // not now
    entries.Append(FileDeletion{"*.none", ConditionAlways, "", ConditionalWhenUninstalling});  // matches nothing
    ConditionalDeletionResult r = RunConditionalDeletions(entries, false, dir_);
    EXPECT_EQ(r.attempted, 3);
    EXPECT_FALSE(r.rebootRequired);
    EXPECT_TRUE(Exists(In("cache\\small.dat")));
    EXPECT_FALSE(Exists(In("cache\\exact.dat")));
    EXPECT_FALSE(Exists(In("cache\\sub\\big.dat")));
    EXPECT_TRUE(Exists(In("cache\\note.txt")));
    EXPECT_FALSE(Exists(In("old.log")));
    EXPECT_TRUE(Exists(In("new.log")));
    // The entries that did their work are gone from the list the uninstaller writes back.
    ASSERT_EQ(entries.Count(), 2);
    EXPECT_EQ(Std(entries[0].pattern), "cache\\*.txt");
    EXPECT_EQ(Std(entries[1].pattern), "*.none");

    // The installer's run takes the entry marked for installation and keeps its list.
    r = RunConditionalDeletions(entries, true, dir_);
    EXPECT_EQ(r.attempted, 1);
    EXPECT_FALSE(Exists(In("cache\\note.txt")));
    EXPECT_EQ(entries.Count(), 2);
}

TEST_F(DeferredOperations, LockedFileIsDeletedAtRestartWhenTheEntryAsksForIt) {
    String locked = In("locked.dat");
    Put(locked, 1);
    // Held open without sharing deletion: DeleteFile fails with a sharing violation.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(PathToWide(locked).WideText()), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Array<FileDeletion> entries;
    entries.Append(FileDeletion{"locked.dat", ConditionAlways, "", ConditionalWhenUninstalling});
    entries.Append(FileDeletion{"locked.dat", ConditionAlways, "",
                                ConditionalWhenUninstalling | ConditionalAtRestartIfLocked});
    ConditionalDeletionResult r = RunConditionalDeletions(entries, false, dir_);
    CloseHandle(h);
    EXPECT_EQ(r.attempted, 2);
    EXPECT_TRUE(r.rebootRequired);
    EXPECT_TRUE(Exists(locked));
    EXPECT_GE(FindPair(locked, ""), 0);
    // The first entry failed and stays for a later attempt; the scheduled one is done.
    ASSERT_EQ(entries.Count(), 1);
    EXPECT_EQ(entries[0].flags, ConditionalWhenUninstalling);
}

}  // namespace
