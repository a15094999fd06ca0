// The file stage's writer on Windows itself: a file written in place with its time stamp and attributes, a
// protected destination, a destination held open without sharing (scheduled for replacement at restart), the
// shared-file reference counts, and the version text of an installed file.
#include <gtest/gtest.h>

#include "core/lz_decode.h"
#include "core/win/disk_file.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/win32.h"
#include "engine/file_install.h"
#include "engine/install_records.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/payload.h"
#include "services/state.h"

namespace {

const char* const kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char* const kPendingValue = "PendingFileRenameOperations";

class FileInstall : public testing::Test {
protected:
    void SetUp() override {
        InitWindowsLayer();
        savedFlags_ = State.ProductFlags;
        savedReboot_ = State.RebootRequired;
        State.ProductFlags = 0;
        State.RebootRequired = false;
        dir_ = JoinPath(TempFolder(), String::Format("bw-install-%u-%s", static_cast<uint32_t>(GetCurrentProcessId()),
                                                     testing::UnitTest::GetInstance()->current_test_info()->name()));
        DeleteFolderTree(dir_);
        ASSERT_TRUE(CreateFolder(dir_));
        RegistryKey key;
        if (key.Open(RegistryRoot::LocalMachine, kSessionManager, RegistryOpenOnly) != RegistryOpenFailed) {
            hadPending_ = key.ReadList(kPendingValue, pending_);
        }
    }
    void TearDown() override {
        // The pending list goes back to what it was: the scheduled moves must not happen to the prefix.
        RegistryKey key;
        if (key.Open(RegistryRoot::LocalMachine, kSessionManager, RegistryOpenOnly) != RegistryOpenFailed) {
            if (hadPending_) key.WriteList(kPendingValue, pending_);
            else key.DeleteValue(kPendingValue);
        }
        State.ProductFlags = savedFlags_;
        State.RebootRequired = savedReboot_;
        SetAttributes(In("locked.bin"), FILE_ATTRIBUTE_NORMAL);
        DeleteFolderTree(dir_);
    }
    String In(const char* name) const { return JoinPath(dir_, name); }
    static String Content(const String& path) {
        String content;
        EXPECT_EQ(ReadWholeFile(path, content), FileSuccess) << path.Text();
        return content;
    }
    static void Put(const String& path, const char* text) {
        ASSERT_EQ(WriteWholeFile(path, text, static_cast<int>(strlen(text))), FileSuccess);
    }
    // What a failure adds to the summary during `write`.
    template <class F>
    static String SummaryDuring(F write) {
        const int before = FailureSummary().Length();
        write();
        return FailureSummary().Substring(before);
    }

    String dir_;
    uint64_t savedFlags_ = 0;
    bool savedReboot_ = false;
    bool hadPending_ = false;
    Array<String> pending_;
};

TEST_F(FileInstall, WritesInPlaceWithTimeStampAndAttributes) {
    State.ProductFlags = FlagMask(ProductFlag::VerifyWrittenFiles);
    const FileTimestamp stamp = {2021, 6, 1, 8, 5, 9};
    // The folder does not exist yet: the first failure (path not found) creates it.
    const String path = In("sub\\deeper\\data.bin");
    String data;
    for (int i = 0; i < 10000; ++i) data.Append(static_cast<char>(i * 7));
    bool registered = true;
    String added = SummaryDuring([&] {
        // Archive (0x20) and hidden (0x2) are applied; the folder bit 0x10 is not among the applied ones.
        EXPECT_TRUE(WriteFileData(path, data.Text(), static_cast<uint32_t>(data.Length()), stamp, true, 0x32, false,
                                  registered));
    });
    EXPECT_FALSE(registered);
    EXPECT_STREQ(added.Text(), "");
    EXPECT_TRUE(Content(path) == data);
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(path, info, false));
    // The stored fields are the file time as it is, without a time-zone conversion.
    EXPECT_EQ(info.lastWrite.year, 2021);
    EXPECT_EQ(info.lastWrite.month, 6);
    EXPECT_EQ(info.lastWrite.day, 1);
    EXPECT_EQ(info.lastWrite.hour, 8);
    EXPECT_EQ(info.lastWrite.minute, 5);
    EXPECT_EQ(info.lastWrite.second, 9);
    EXPECT_EQ(info.creation.year, 2021);
    EXPECT_EQ(info.attributes & 0x37, 0x22u);

    // Written again over itself with attributes left alone and a stamp without a time: the content changes,
    // the attributes and the time stay.
    EXPECT_TRUE(WriteFileData(path, "x", 1, FileTimestamp{2000, 1, 1, -1, 0, 0}, true, kKeepAttributes, true,
                              registered));
    EXPECT_STREQ(Content(path).Text(), "x");
    ASSERT_TRUE(GetFileInfo(path, info, false));
    EXPECT_NE(info.lastWrite.year, 2000);
    EXPECT_TRUE(info.attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileInstall, ReadOnlyDestination) {
    const String path = In("ro.txt");
    for (bool clearFirst : {true, false}) {
        Put(path, "old");
        ASSERT_TRUE(SetAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        State.ProductFlags = clearFirst ? FlagMask(ProductFlag::ClearAttributesBeforeWrite) : 0;
        bool registered = false;
        bool written = WriteFileData(path, "new", 3, FileTimestamp{}, true, kKeepAttributes, false, registered);
        if (clearFirst) {
            EXPECT_TRUE(written);
            EXPECT_STREQ(Content(path).Text(), "new");
        } else if (!written) {
            // Windows refuses to replace a read-only file; the destination did not exist before in this call's
            // view (existed false) and ReplaceLockedFiles is clear, so it is not scheduled.
            EXPECT_FALSE(registered);
            EXPECT_STREQ(Content(path).Text(), "old");
        }
        // Wine as root writes over a read-only file (the attribute is a Unix permission root ignores).
        SetAttributes(path, FILE_ATTRIBUTE_NORMAL);
    }
}

bool PendingMoveOnto(const String& target, String* source) {
    RegistryKey key;
    Array<String> list;
    if (key.Open(RegistryRoot::LocalMachine, kSessionManager, RegistryOpenOnly) == RegistryOpenFailed ||
        !key.ReadList(kPendingValue, list))
        return false;
    for (int i = 0; i + 1 < list.Count(); i += 2) {
        String to = list[i + 1];
        while (to.FirstChar() == '!' || to.FirstChar() == '\\' || to.FirstChar() == '?') to.DropLeft(1);
        if (to.EqualsNoCase(target)) {
            if (source) *source = list[i];
            return true;
        }
    }
    return false;
}

TEST_F(FileInstall, DestinationHeldOpenIsReplacedAtRestart) {
    const String path = In("locked.bin");
    Put(path, "in use");
    const String wide = PathToWide(path);
    // Another program holds the file open and shares nothing.
    UniqueHandle holder(CreateFileW(reinterpret_cast<const wchar_t*>(wide.WideText()), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.IsValid());

    // A file that did not exist before is not scheduled (ReplaceLockedFiles clear): the failure goes to the
    // summary with the system's text.
    bool registered = true;
    String added = SummaryDuring([&] {
        EXPECT_FALSE(WriteFileData(path, "fresh", 5, FileTimestamp{}, true, kKeepAttributes, false, registered));
    });
    EXPECT_FALSE(registered);
    EXPECT_FALSE(State.RebootRequired);
    EXPECT_TRUE(added.StartsWith("\r\n")) << added.Text();
    EXPECT_TRUE(added.Contains(path.Text())) << added.Text();
    EXPECT_TRUE(added.Contains(ErrorText(ERROR_SHARING_VIOLATION).Text())) << added.Text();
    EXPECT_FALSE(PendingMoveOnto(path, nullptr));

    // It existed before: the data waits in a temporary file beside it and moves onto it at the restart. That
    // goes to the log, not to the summary.
    added = SummaryDuring([&] {
        EXPECT_FALSE(WriteFileData(path, "fresh", 5, FileTimestamp{}, true, kKeepAttributes, true, registered));
    });
    EXPECT_TRUE(registered);
    EXPECT_TRUE(State.RebootRequired);
    EXPECT_STREQ(added.Text(), "");
    String source;
    ASSERT_TRUE(PendingMoveOnto(path, &source));
    while (source.FirstChar() == '\\' || source.FirstChar() == '?') source.DropLeft(1);
    EXPECT_TRUE(IsSameFile(ParentFolder(source), dir_)) << source.Text();
    EXPECT_STREQ(Content(source).Text(), "fresh");
    holder.Reset();
    EXPECT_STREQ(Content(path).Text(), "in use");

    // ReplaceLockedFiles schedules a file that is new to this installation too.
    holder.Reset(CreateFileW(reinterpret_cast<const wchar_t*>(wide.WideText()), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    State.ProductFlags = FlagMask(ProductFlag::ReplaceLockedFiles);
    EXPECT_FALSE(WriteFileData(path, "again", 5, FileTimestamp{}, true, kKeepAttributes, false, registered));
    EXPECT_TRUE(registered);
}

TEST_F(FileInstall, MissingDriveIsNamedAndNotScheduled) {
    char missing = 0;
    DWORD drives = GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D' && !missing; --letter)
        if (!((drives >> (letter - 'A')) & 1)) missing = letter;
    ASSERT_NE(missing, 0);
    State.ProductFlags = FlagMask(ProductFlag::ReplaceLockedFiles);
    bool registered = true;
    String path = String::Format("%c:\\App\\x.txt", missing);
    String added = SummaryDuring(
        [&] { EXPECT_FALSE(WriteFileData(path, "x", 1, FileTimestamp{}, true, kKeepAttributes, true, registered)); });
    EXPECT_FALSE(registered);
    EXPECT_TRUE(added.EndsWith(String::Format("\r\nDrive %c: is not present.\r\n", missing).Text())) << added.Text();
}

TEST_F(FileInstall, SharedCountsRiseOnceAndSkipWhatTheEarlierInstallationCounted) {
    const char* const kSharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    RegistryKey key;
    int opened = key.Open(RegistryRoot::LocalMachine, kSharedDlls, 0, RegistryAccessAll);
    ASSERT_NE(opened, RegistryOpenFailed);
    const String a = In("a.dll"), b = In("b.ocx"), c = In("c.tlb");
    ASSERT_TRUE(key.WriteNumber(a, 4));
    key.DeleteValue(b);
    key.DeleteValue(c);

    FileStageLists& lists = FileStage();
    lists.Clear();
    lists.shared.Append(SharedFileItem{a, 0});
    lists.shared.Append(SharedFileItem{b, '^'});
    lists.shared.Append(SharedFileItem{c, '\xA9'});
    lists.shared.Append(SharedFileItem{a, 0});  // the same file twice in one product counts once
    String earlier = "\"" + b + "^\"";
    earlier.ToUpper();
    State.EarlierSharedFiles = earlier;
    RaiseSharedFileCounts();
    State.EarlierSharedFiles.Clear();

    EXPECT_EQ(key.ReadNumber(a, -1), 5);
    EXPECT_FALSE(key.ValueExists(b));  // counted by the earlier installation
    EXPECT_EQ(key.ReadNumber(c, -1), 1);
    EXPECT_STREQ(lists.sharedFiles.Text(), ("\"" + a + "\";\"" + b + "^\";\"" + c + "\xA9\"").Text());

    key.DeleteValue(a);
    key.DeleteValue(c);
    if (opened == RegistryCreatedNew) {
        key.Close();
        RegistryKey::DeleteKey(RegistryRoot::LocalMachine, kSharedDlls);
    }
    lists.Clear();
}

TEST_F(FileInstall, VersionTextOfAnInstalledFile) {
    String system(SystemFolder());
    String version = ReadFileVersionText(JoinPath(system, "kernel32.dll"));
    EXPECT_FALSE(version.IsEmpty());
    EXPECT_FALSE(version.Contains(",") || version.Contains(" ")) << version.Text();
    const String text = In("plain.txt");
    Put(text, "no resources");
    EXPECT_STREQ(ReadFileVersionText(text).Text(), "");
    EXPECT_STREQ(ReadFileVersionText(In("missing.dll")).Text(), "");
}


// A small archive in memory, read and installed by the whole stage: destinations, replacement modes,
// folders, the removal list, the shared list, shortcut records and the installed set.
class ArchiveStage : public FileInstall {
protected:
    void Add(FileEntry entry, const char* data) {
        entry.data = reinterpret_cast<const unsigned char*>(data);
        entry.dataLength = static_cast<int32_t>(strlen(data));
        String bytes;
        ASSERT_EQ(WriteFileEntry(entry, bytes), 0);
        uint32_t length = static_cast<uint32_t>(bytes.Length());
        entries_.Append(reinterpret_cast<const char*>(&length), 4).Append(bytes);
        int32_t size = entry.dataLength;
        sizes_.Append(reinterpret_cast<const char*>(&size), 4);
        ++count_;
    }
    // Two blocks, the second starting inside an entry's bytes.
    void Install() {
        int split = entries_.Length() / 2;
        while (split > 0 && !AtEntryStart(split)) --split;  // a length word never straddles two blocks
        split += 6;
        for (String part : {entries_.Left(split), entries_.Substring(split)}) {
            int32_t length = part.Length();
            uint32_t sum = PayloadChecksum(part.Text(), length);
            archive_.Append(reinterpret_cast<const char*>(&length), 4).Append(reinterpret_cast<const char*>(&sum), 4);
            archive_.Append(part);
        }
        saved_ = Payload;
        Payload.Section = archive_.Bytes();
        Payload.SectionBytes = static_cast<size_t>(archive_.Length());
        Payload.ArchiveOffset = 0;
        Payload.ArchiveLength = archive_.Length();
        Payload.Header.PayloadLength = archive_.Length();
        Payload.Header.ArchiveLength = archive_.Length();
        Payload.Header.ArchiveChecksum = PayloadChecksum(archive_.Text(), archive_.Length());
        Payload.FileCount = count_;
        Payload.FileSizeTable = sizes_.Bytes();
        State.ArchiveInFile = 0;
        State.InstallDir = In("App");
        State.SharedPath = In("Shared");
        State.UninstallSubdir = "uninst";
        State.RequiredSpaceKnown = false;
        PrepareFolders();
        InstallFiles();
        Payload = saved_;
    }
    bool AtEntryStart(int offset) const {
        for (int at = 0; at < entries_.Length();) {
            if (at == offset) return true;
            uint32_t length;
            memcpy(&length, entries_.Text() + at, 4);
            at += 4 + static_cast<int>(length);
        }
        return false;
    }
    static FileEntry Entry(const char* name, uint32_t kind, uint32_t flags = 0, const char* destination = "") {
        FileEntry e;
        e.name = name;
        e.kind = kind;
        e.flags = flags;
        e.destination = destination;
        e.timestamp = FileTimestamp{2022, 3, 4, 5, 6, 7};
        return e;
    }
    String entries_, sizes_, archive_;
    int count_ = 0;
    PayloadContainer saved_;
};

TEST_F(ArchiveStage, InstallsEveryEntryByItsRules) {
    ASSERT_TRUE(CreateFolder(In("App")));
    Put(In("App\\readme.txt"), "the user's own");
    FileEntry app = Entry("bin\\app.exe", FileKind::Program, FileEntryFlag::DesktopShortcut);
    app.text = "The App";
    Add(app, "program");
    Add(Entry("readme.txt", FileKind::Program, ReplaceMode::IfAbsent << kReplaceModeShift), "ours");
    Add(Entry("lib.dll", FileKind::Shared), "shared");
    Add(Entry("keep.txt", FileKind::Program, FileEntryFlag::Permanent), "kept");
    FileEntry versioned = Entry("data\\v.dat", FileKind::Versioned);
    versioned.text = "1.0";
    Add(versioned, "versioned");
    Add(Entry("old.txt", FileKind::Program, 0, "renamed.txt"), "renamed");
    Add(Entry("never.txt", FileKind::Program, ReplaceMode::Never << kReplaceModeShift), "never");
    Add(Entry("notes.txt", FileKind::Startup, FileEntryFlag::ToUninstallDataDir), "notes");
    Install();

    const String appDir = In("App");
    EXPECT_STREQ(Content(In("App\\bin\\app.exe")).Text(), "program");
    EXPECT_STREQ(Content(In("App\\readme.txt")).Text(), "the user's own");
    EXPECT_STREQ(Content(In("Shared\\lib.dll")).Text(), "shared");
    EXPECT_STREQ(Content(In("App\\keep.txt")).Text(), "kept");
    EXPECT_STREQ(Content(In("App\\data\\v.dat")).Text(), "versioned");
    EXPECT_STREQ(Content(In("App\\renamed.txt")).Text(), "renamed");
    EXPECT_FALSE(FileExists(In("App\\never.txt")));
    EXPECT_STREQ(Content(In("App\\uninst\\notes.txt")).Text(), "notes");
    EXPECT_EQ(State.UninstallDataFolder, In("App\\uninst"));

    String removal;
    for (const char* line : {"~App\\bin", "App\\bin\\app.exe", "App\\readme.txt", "~App\\data", "App\\data\\v.dat",
                             "App\\renamed.txt", "App\\uninst\\notes.txt"}) {
        if (line[0] == '~') removal.Append("~").Append(In(line + 1));
        else removal.Append(In(line));
        removal.Append("\r\n");
    }
    EXPECT_STREQ(RemovalListText().Text(), removal.Text());

    const FileStageLists& lists = FileStage();
    ASSERT_EQ(lists.shared.Count(), 1);
    EXPECT_EQ(lists.shared[0].path, In("Shared\\lib.dll"));
    EXPECT_EQ(lists.shared[0].marker, 0);
    // The startup entry gets a record whatever its flags; the program entry for its desktop flag.
    ASSERT_EQ(lists.shortcuts.Count(), 2);
    EXPECT_EQ(lists.shortcuts[0].target, In("App\\bin\\app.exe"));
    EXPECT_EQ(lists.shortcuts[0].title, String("The App"));
    EXPECT_EQ(lists.shortcuts[0].desktop, 1);
    EXPECT_EQ(lists.shortcuts[1].startup, 1);
    EXPECT_TRUE(lists.IsInstalled(In("APP\\BIN\\APP.EXE")));
    EXPECT_FALSE(lists.IsInstalled(In("App\\readme.txt")));
    EXPECT_EQ(lists.installed.Count(), 6);
    // Written with the entry's stamp, as stored.
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(In("App\\renamed.txt"), info, false));
    EXPECT_EQ(info.lastWrite.year, 2022);
    EXPECT_EQ(info.lastWrite.second, 7);
}

}  // namespace
