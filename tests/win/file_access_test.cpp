// The file access layer on Windows itself: open options and their error codes, the retry on a sharing
// violation, memory mode, whole files, copies with unique names, folders and trees, listings and the
// file-specification resolver, temporary names, and the "|" UTF-8 path form with names the ANSI code page
// cannot hold.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/fatal.h"
#include "core/text_encoding.h"
#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "core/win/win32.h"

namespace {

// A fresh folder under the temporary folder for each test, removed afterwards.
class FileAccess : public testing::Test {
protected:
    // An ASSERT failing here ends SetUp and keeps the test body from running, so no test works in
    // a folder that could not be made.
    void SetUp() override {
        InitWindowsLayer();
        // The process id keeps test programs running at the same time apart, and the test name
        // added next keeps the tests of one process apart, as in "bw-files-4321-CopyOptions".
        dir_ = JoinPath(TempFolder(), String::Format("bw-files-%u", static_cast<uint32_t>(GetCurrentProcessId())));
        dir_.Append(String::Format("-%s", testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Process ids are reused, so an earlier run that was cut short may have left a folder of
        // this name. A folder that is not there counts as removed, so the result needs no check.
        DeleteFolderTree(dir_);
        ASSERT_TRUE(CreateFolder(dir_));
    }
    void TearDown() override { DeleteFolderTree(dir_); }
    String In(const char* name) const { return JoinPath(dir_, name); }
    // The ASSERT leaves this helper but not the test that called it, which goes on after recording
    // the failure. The length comes from strlen, so text with a zero byte inside would be cut
    // there; "" makes an empty file.
    void Put(const String& path, const char* text) {
        ASSERT_EQ(WriteWholeFile(path, text, static_cast<int>(strlen(text))), FileSuccess) << path.Text();
    }
    // EXPECT is used because gtest's ASSERT needs a function returning void. After a failed read
    // the caller still gets a string, and its own comparison then fails as well.
    String Get(const String& path) {
        String content;
        EXPECT_EQ(ReadWholeFile(path, content), FileSuccess) << path.Text();
        return content;
    }
    String dir_;
};

TEST_F(FileAccess, ReadOnlyFileRefusesWritingButOpensForReading) {
    String path = In("ro.txt");
    Put(path, "kept");
    ASSERT_TRUE(SetReadOnly(path, true));
    EXPECT_TRUE(GetAttributes(path) & FILE_ATTRIBUTE_READONLY);

    DiskFile file;
    // The code is kept instead of being asserted at once because the outcome depends on the
    // system, as explained below. The same object is opened again later, hence the Close whatever
    // the result.
    int code = file.Open(path, OpenForEditing);
    file.Close();
    // Wine keeps the attribute as the file's Unix write permission, which root ignores: there the open
    // succeeds. Everywhere else it is refused with code 13.
    if (code != FileSuccess) {
        EXPECT_EQ(code, FileReadOnly);
        EXPECT_EQ(WriteWholeFile(path, "x", 1), FileReadOnly);
    }
    // A folder refuses write access on every system: without the read-only attribute that is code 12.
    String folder = In("folder");
    ASSERT_TRUE(CreateFolder(folder));
    // Windows refuses to open a folder as if it were a file with "access denied", which gives a
    // failure that does not depend on the user's rights or on the attribute.
    EXPECT_EQ(file.Open(folder, OpenExisting), FileAccessDenied);
    EXPECT_STREQ(file.LastMessage().Text(), "Access denied.");

    ASSERT_EQ(file.Open(path, OpenForReading), FileSuccess);
    // The file is open, so this refusal comes from the write and not from the open; the two have
    // different messages. The content check after Close confirms that nothing got through.
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_STREQ(file.LastMessage().Text(), "Write access denied");
    file.Close();
    EXPECT_STREQ(Get(path).Text(), "kept");
    EXPECT_TRUE(SetReadOnly(path, false));
    EXPECT_FALSE(GetAttributes(path) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(WriteWholeFile(path, "new", 3), FileSuccess);
}

TEST_F(FileAccess, OpenFailuresMapToTheirCodes) {
    // The drive cases need a letter that no drive uses. The search runs from Z down to D, and if
    // all of those are taken the ASSERT after it fails the test.
    char missingDrive = 0;
    DWORD drives = GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D'; --letter) {
        // Bit 0 of the mask stands for A, so D is bit 3 and Z is bit 25. A clear bit means that
        // there is no such drive.
        if (!((drives >> (letter - 'A')) & 1)) {
            missingDrive = letter;
            break;
        }
    }
    ASSERT_NE(missingDrive, 0);
    // Windows reports "path not found" for a missing drive and for a missing folder alike, yet the
    // table expects separate codes, so the open has to tell the two apart. The empty path must
    // give its own code too, not "not found".
    struct Case {
        String path;
        uint32_t options;
        int code;
    } cases[] = {
        {String::Format("%c:\\folder\\file.txt", missingDrive), OpenExisting, FileNoSuchDrive},
        {String::Format("%c:\\file.txt", missingDrive), OpenForReading, FileNoSuchDrive},
        {In("no-such-folder\\file.txt"), OpenExisting, FileFolderMissing},
        {In("no-such-file.txt"), OpenForReading, FileNotFound},
        {"", OpenForReading, FileInvalidName},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps the message of one failure from being taken for that of
        // the next.
        DiskFile file;
        EXPECT_EQ(file.Open(c.path, c.options), c.code) << c.path.Text();
        EXPECT_STREQ(file.LastMessage().Text(), FileErrorMessage(c.code)) << c.path.Text();
        EXPECT_FALSE(FileExists(c.path)) << c.path.Text();
    }
    Put(In("here.txt"), "x");
    DiskFile file;
    EXPECT_EQ(file.Open(In("here.txt"), OpenCreateNew), FileAlreadyExists);
    // Whatever refuses the existence test's open without saying the name is unknown counts as there: a
    // folder (access denied) as much as a file.
    EXPECT_TRUE(FileExists(In("here.txt")));
    EXPECT_TRUE(FileExists(dir_));
}

// A death test compares its pattern with what the child process wrote to stderr, so the text of
// the fatal stop has to be sent there and flushed before the process ends.
void ReportToStderr(const char* text) {
    std::fprintf(stderr, "stopped: %s\n", text);
    std::fflush(stderr);
}

TEST_F(FileAccess, RequiredFileStopsTheProgramOnlyWithItsOption) {
    String missing = In("required.dat");
    DiskFile file;
    // Without OpenRequired the call behaves like a plain open: it returns the code, and the
    // program goes on.
    EXPECT_EQ(file.OpenRequiredFile(missing, OpenForReading), FileNotFound);
    EXPECT_STREQ(file.LastMessage().Text(), "The file was not found.");
    // The statement runs in a child process, so neither the callback nor the exit touches this
    // one. On Windows the child runs this test from its start under its own process id and thus in
    // another folder, which is why the pattern leaves the front of the path open.
    EXPECT_EXIT(
        {
            SetFatalStopCallback(ReportToStderr);
            DiskFile required;
            required.OpenRequiredFile(missing, OpenForReading | OpenRequired);
        },
        testing::ExitedWithCode(1), "stopped: Failed to open required file:\r\n.*required.dat\r\n\r\nThe file was not found.");
}

TEST_F(FileAccess, SharingViolationIsRetriedFiveTimesThenGivesFive) {
    String path = In("locked.txt");
    Put(path, "x");
    // Share mode 0 makes every other open of the file fail with a sharing violation for as long as
    // this handle lives. The system function is called directly so that the lock does not depend
    // on the layer under test.
    HANDLE lock = CreateFileW(AsWide(PathToWide(path)), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    DiskFile file;
    DWORD start = GetTickCount();
    EXPECT_EQ(file.Open(path, OpenForEditing), FileLocked);
    DWORD retried = GetTickCount() - start;
    // The limit lies a little under the nominal 500 ms because GetTickCount advances in steps of
    // 10 to 16 ms.
    EXPECT_GE(retried, 450u);  // five waits of 100 ms
    EXPECT_LT(retried, 3000u);
    EXPECT_STREQ(file.LastMessage().Text(), "The file is locked by another application.");

    start = GetTickCount();
    EXPECT_EQ(file.Open(path, OpenForEditing | OpenNoSharingRetry), FileLocked);
    // Less than a single wait of 100 ms, so not even one retry can have taken place.
    EXPECT_LT(GetTickCount() - start, 90u);
    // A locked file is both in use and present: the existence test must not take the sharing
    // violation for a missing file.
    EXPECT_TRUE(FileInUse(path));
    EXPECT_TRUE(FileExists(path));

    // With OpenRetryOnce the first failure waits 150 ms, and a sharing violation is then retried twice more
    // (one counter serves both rules): about 350 ms instead of 500.
    start = GetTickCount();
    EXPECT_EQ(file.Open(path, OpenForEditing | OpenRetryOnce), FileLocked);
    retried = GetTickCount() - start;
    // 150 + 100 + 100 = 350 ms. The lower limit rules out one retry fewer (250 ms), and the upper
    // one stays under the 500 ms of the plain rule.
    EXPECT_GE(retried, 330u);
    EXPECT_LT(retried, 470u);
    start = GetTickCount();
    // A missing file is not a sharing violation, so just the one wait of 150 ms applies; a second
    // would bring the time to the upper limit of 300.
    EXPECT_EQ(file.Open(In("missing.txt"), OpenForReading | OpenRetryOnce), FileNotFound);
    retried = GetTickCount() - start;
    EXPECT_GE(retried, 140u);
    EXPECT_LT(retried, 300u);

    // A lock released while the open is retrying lets the open succeed.
    HANDLE releaser = CreateThread(
        nullptr, 0,
        [](void* h) -> DWORD {
            // 200 ms falls well inside the 500 ms of retries, so the open below fails at first and
            // then finds the file free at about its third or fourth attempt.
            Sleep(200);
            // The thread takes over the lock handle. The test must not close it again, since the
            // value may by then belong to another object.
            CloseHandle(static_cast<HANDLE>(h));
            return 0;
        },
        lock, 0, nullptr);
    ASSERT_NE(releaser, nullptr);
    EXPECT_EQ(file.Open(path, OpenForEditing), FileSuccess);
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    file.Close();
    EXPECT_FALSE(FileInUse(path));
}

TEST_F(FileAccess, Utf8PathFormWorksThroughEveryOperation) {
    // Greek, Cyrillic and CJK: no ANSI code page holds all of them.
    String folder = String("|").Append(WideToUtf8(PathToWide(dir_))).Append("\\\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac");
    // Both parts carry the "|" mark, but the joined path may have it just once, at the front. The
    // conversion below drops a single byte, so a second mark inside the path would make the wide
    // lookup fail.
    String file = JoinPath(folder, "|\xe6\x96\x87\xe4\xbb\xb6.txt");
    ASSERT_TRUE(IsUtf8PathForm(file));
    // The parent folder does not exist yet either; this one call has to create both levels before
    // the file can be put there.
    ASSERT_TRUE(CreateFolder(JoinPath(folder, "sub")));
    Put(file, "utf8 content");

    // The wide system functions see the real name.
    String wide = Utf8ToWide(file.Text() + 1, file.Length() - 1);
    EXPECT_NE(GetFileAttributesW(AsWide(wide)), INVALID_FILE_ATTRIBUTES);

    EXPECT_STREQ(Get(file).Text(), "utf8 content");
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(FileSize(file), 12);
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(file, info));
    // The bare name cannot be written in the ANSI code page either, so it comes back with a mark
    // of its own although it was cut from a marked path.
    EXPECT_STREQ(info.name.Text(), "|\xe6\x96\x87\xe4\xbb\xb6.txt");

    Array<FileInfo> entries;
    ASSERT_TRUE(FindFiles(JoinPath(folder, "*.txt"), entries));
    ASSERT_EQ(entries.Count(), 1);
    EXPECT_TRUE(entries[0].name.Equals(info.name));

    String copy;
    ASSERT_TRUE(CopyFileWithOptions(file, JoinPath(folder, "sub"), CopyIntoFolder | CopyUniqueName, &copy));
    // The first copy takes the original name in "sub". The second finds it in use and gets a 2
    // added before the extension, and `copy` then holds that second name.
    ASSERT_TRUE(CopyFileWithOptions(file, JoinPath(folder, "sub"), CopyIntoFolder | CopyUniqueName, &copy));
    // The literal is split before the 2 because a hex escape takes in every hex digit that
    // follows: "\xb62" would be read as one number too large for a char.
    EXPECT_TRUE(copy.EndsWith("\\\xe6\x96\x87\xe4\xbb\xb6" "2.txt")) << copy.Text();
    EXPECT_STREQ(Get(copy).Text(), "utf8 content");

    Array<String> names;
    // The result is the total size in bytes, not the number of files: the original and its two
    // copies hold 12 bytes each, 3 * 12 = 36. The "/s" inside the specification brings in the
    // subfolder.
    EXPECT_EQ(ListFiles(JoinPath(folder, "*.txt /s"), ListFullPaths | ListSorted, names), 36);
    EXPECT_EQ(names.Count(), 3);

    DiskFile memory;
    ASSERT_EQ(memory.Open(file, OpenForEditing | OpenIntoMemory), FileSuccess);
    EXPECT_TRUE(memory.InMemory());
    // The new content is shorter than the old 12 bytes, so the check after Close also shows that
    // the file is cut to 5 bytes and keeps no tail of the old text.
    EXPECT_TRUE(memory.ReplaceContent("short"));
    memory.Close();
    EXPECT_STREQ(Get(file).Text(), "short");

    String temp = TempFileName(folder, "log");
    EXPECT_TRUE(temp.EndsWith(".log")) << temp.Text();
    EXPECT_TRUE(FileExists(temp));

    EXPECT_TRUE(DeleteFolderTree(folder));
    EXPECT_EQ(GetAttributes(folder), INVALID_FILE_ATTRIBUTES);
    // Asked through the system with the real name: the check before it would also pass if the
    // layer merely failed to convert the path.
    EXPECT_EQ(GetFileAttributesW(AsWide(wide)), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileAccess, TemporaryNamesAndPathForms) {
    // One extension comes without its dot and one with it; both must give a name with a single
    // dot.
    for (const char* extension : {"tmp2", ".bat"}) {
        String name = TempFileName(dir_, extension);
        ASSERT_FALSE(name.IsEmpty());
        EXPECT_TRUE(name.EndsWith(extension[0] == '.' ? extension : String(".").Append(extension).Text(), true))
            << name.Text();
        EXPECT_TRUE(FileNamePart(name).StartsWith("KVT", true)) << name.Text();
        EXPECT_TRUE(ParentFolder(name).EqualsNoCase(dir_)) << name.Text();
        // A missing file would give -1, so 0 shows that the file was really created and not just
        // named.
        EXPECT_EQ(FileSize(name), 0);
        // No stray file without the extension is left behind.
        String bare = name;
        RemoveExtension(bare);
        EXPECT_EQ(GetAttributes(bare), INVALID_FILE_ATTRIBUTES);
    }
    // When the name with the extension cannot be had, new names are tried (each failed one removed) and
    // after 100 attempts the last name without the extension is the result: a "?" makes every rename fail.
    String sub = In("giving-up");
    ASSERT_TRUE(CreateFolder(sub));
    String given = TempFileName(sub, "b?d");
    EXPECT_TRUE(FileNamePart(given).StartsWith("KVT", true)) << given.Text();
    EXPECT_TRUE(given.EndsWith(".tmp", true)) << given.Text();
    EXPECT_TRUE(FileExists(given));
    Array<String> left;
    ListFiles(JoinPath(sub, "*.*"), 0, left);
    // One file left means that the names of the failed attempts were cleaned up and that just the
    // one returned remains.
    EXPECT_EQ(left.Count(), 1);

    String plain = TempFileName();
    EXPECT_TRUE(ParentFolder(plain).EqualsNoCase(TempFolder())) << plain.Text();
    // This file lies in the temporary folder itself, outside the test's own folder, so TearDown
    // would not remove it.
    EXPECT_TRUE(DeleteFileWithOptions(plain, 0));

    // The program-relative form joins the name to the program's folder.
    String self;
    ASSERT_TRUE(ModulePath(self));
    DiskFile program;
    ASSERT_EQ(program.Open(FileNamePart(self), OpenForReading | OpenBesideProgram), FileSuccess);
    EXPECT_TRUE(program.Path().EqualsNoCase(self)) << program.Path().Text();
    program.Close();

    // Opening in a temporary form creates the name itself.
    DiskFile file;
    // The path given is the folder. The name of the created file is known afterwards through
    // Path(), which still holds it after Close.
    ASSERT_EQ(file.Open(dir_, OpenTempInFolder), FileSuccess);
    EXPECT_TRUE(ParentFolder(file.Path()).EqualsNoCase(dir_));
    EXPECT_TRUE(file.WriteText("abc"));
    file.Close();
    EXPECT_EQ(FileSize(file.Path()), 3);
}

TEST_F(FileAccess, WholeFilesAndMemoryMode) {
    String empty = In("empty.bin");
    Put(empty, "");
    // The old text shows that reading an empty file clears the string instead of leaving it
    // untouched.
    String content = "stale";
    EXPECT_EQ(ReadWholeFile(empty, content), FileSuccess);
    EXPECT_TRUE(content.IsEmpty());

    // A file of exactly 2 GiB (sparse on the host: no disk space) is refused.
    String big = In("big.bin");
    {
        DiskFile file;
        ASSERT_EQ(file.Open(big, OpenForWriting), FileSuccess);
        // 0x80000000 is 2147483648, one more than the largest int, the type that string lengths
        // have here. Seeking does not lengthen the file; Truncate then sets its end at this
        // position. The inner block closes the file before it is read.
        ASSERT_TRUE(file.SeekTo(0x80000000LL));
        ASSERT_TRUE(file.Truncate());
    }
    content = "stale";
    EXPECT_EQ(ReadWholeFile(big, content), FileTooLarge);
    EXPECT_TRUE(content.IsEmpty());
    DeleteFileWithOptions(big, 0);

    String path = In("memory.txt");
    Put(path, "0123456789");
    DiskFile file;
    ASSERT_EQ(file.Open(path, OpenForEditing | OpenIntoMemory | OpenAtEnd), FileSuccess);
    // OpenAtEnd places the position behind the 10 bytes loaded, so "AB" is appended and the
    // content in memory grows to 12.
    EXPECT_EQ(file.Position(), 10);
    EXPECT_TRUE(file.WriteText("AB"));
    EXPECT_EQ(FileSize(path), 10);  // nothing reaches the file before Close
    ASSERT_TRUE(file.SeekTo(4));
    char four[4];
    EXPECT_TRUE(file.ReadExact(four, 4));
    EXPECT_EQ(memcmp(four, "4567", 4), 0);
    // The exact read took bytes 4 to 7 and left the position at 8. This one takes the last four,
    // "89AB", and ends at 12.
    EXPECT_EQ(file.ReadBlock(four, 4), 4);
    EXPECT_EQ(file.ReadBlock(four, 4), 0);  // at the end: nothing left
    // A block read may return fewer bytes than asked, but an exact read that cannot be filled is a
    // failure.
    EXPECT_FALSE(file.ReadExact(four, 1));
    EXPECT_STREQ(file.LastMessage().Text(), "Read past end of file");
    // The result 0 is the same as at the end of the file, so only the message tells a wrong size
    // from the end.
    EXPECT_EQ(file.ReadBlock(four, 0), 0);
    EXPECT_STREQ(file.LastMessage().Text(), "Illegal block size 0");
    file.Close();
    EXPECT_STREQ(Get(path).Text(), "0123456789AB");

    DiskFile closed;
    EXPECT_FALSE(closed.Write("x", 1));
    // Writing nothing succeeds even on an object that was never opened, so the length is looked at
    // before the state of the file.
    EXPECT_TRUE(closed.Write("x", 0));
}

TEST_F(FileAccess, CopyOptions) {
    String source = In("setup9.txt");
    Put(source, "payload");
    String target;
    // Source and target are the same path, so the name is taken from the start. A number at the
    // end is counted up as a whole, 9 to 10, and not given another digit as in "setup92".
    ASSERT_TRUE(CopyFileWithOptions(source, source, CopyUniqueName, &target));
    EXPECT_TRUE(FileNamePart(target).Equals("setup10.txt")) << target.Text();

    EXPECT_FALSE(CopyFileWithOptions(source, target, CopyFailIfExists));
    Put(In("empty.txt"), "");
    EXPECT_TRUE(CopyFileWithOptions(source, In("empty.txt"), CopyOnlyIfMissingOrEmpty));
    // The same call as before, refused now because the first copy filled the file with 7 bytes.
    EXPECT_FALSE(CopyFileWithOptions(source, In("empty.txt"), CopyOnlyIfMissingOrEmpty));

    ASSERT_TRUE(CopyFileWithOptions(source, In("a\\b\\c"), CopyCreateFolder | CopyIntoFolder, &target));
    EXPECT_STREQ(Get(In("a\\b\\c\\setup9.txt")).Text(), "payload");

    // The last error is cleared so that the code read below must come from this call and not from
    // an earlier one.
    SetLastError(0);
    EXPECT_FALSE(CopyFileWithOptions("", target, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_TRUE(IsSameFile(source, In("SETUP9.TXT")));
    EXPECT_TRUE(IsSameFile(source, In("a\\..\\setup9.txt")));
    // The target has the same name and the same content in another folder: neither makes it the
    // same file.
    EXPECT_FALSE(IsSameFile(source, target));
}

TEST_F(FileAccess, FoldersAndTrees) {
    // Three levels that do not exist yet, and a trailing backslash that must not count as a
    // further, empty name.
    String deep = In("one\\two\\three\\");
    EXPECT_TRUE(CreateFolder(deep));
    EXPECT_TRUE(CreateFolder(deep));  // exists already
    Put(In("one\\two\\file.txt"), "x");
    // Windows does not delete a read-only file, so removing the tree below has to deal with the
    // attribute first.
    ASSERT_TRUE(SetReadOnly(In("one\\two\\file.txt"), true));

    SetLastError(0);
    EXPECT_FALSE(CreateFolder(""));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(RemoveFolder("C:\\"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_FALSE(RemoveFolder(In("one\\two")));  // not empty
    EXPECT_FALSE(RemoveFolder(In("missing")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(DeleteFolderTree(WindowsFolder()));
    // The refusal alone is not enough: the folder must still be there afterwards.
    EXPECT_NE(GetAttributes(WindowsFolder()), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(DeleteFolderTree(In("one")));
    EXPECT_EQ(GetAttributes(In("one")), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFolderTree(In("one")));  // already gone counts as removed

    // The current folder belongs to the whole process, and Windows does not remove a folder that
    // is some process's current one. Without going back, later tests would start elsewhere and
    // TearDown could not delete this folder.
    String saved = CurrentFolder();
    EXPECT_TRUE(SetCurrentFolder(dir_));
    EXPECT_TRUE(CurrentFolder().EqualsNoCase(dir_));
    EXPECT_TRUE(SetCurrentFolder(saved));
}

TEST_F(FileAccess, ListingsAndTheSpecificationResolver) {
    // The sizes 2, 3 and 4 differ so that each total below shows which files were counted.
    Put(In("a.txt"), "12");
    Put(In("b.log"), "123");
    CreateFolder(In("sub"));
    Put(In("sub\\c.txt"), "1234");

    Array<String> names;
    EXPECT_EQ(ListFiles(In("*.txt"), 0, names), 2);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_STREQ(names[0].Text(), "a.txt");
    names.Clear();
    // With "/s" the file in the subfolder is added: 2 + 4 = 6.
    EXPECT_EQ(ListFiles(In("*.txt /s"), ListFullPaths | ListSorted, names), 6);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_TRUE(names[1].EqualsNoCase(In("sub\\c.txt")));
    names.Clear();
    // The folder is listed but adds nothing to the total, and without "/s" its file is left out: 2
    // + 3 = 5 bytes for three names.
    EXPECT_EQ(ListFiles(In("*.*"), ListFolders | ListSorted, names), 5);
    EXPECT_EQ(names.Count(), 3);

    names.Clear();
    auto stopAtLog = [](const FileInfo& e, void*) {
        return e.name.EndsWith(".log") ? FindAnswer::Stop : FindAnswer::Accept;
    };
    // A stop gives a code of its own in place of the total, and the last error says that the
    // listing was ended on request.
    EXPECT_EQ(ListFiles(In("*.*"), 0, names, stopAtLog), ListStopped);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));

    String errors;
    // Semicolons and line breaks both separate entries, but just the line breaks count for the
    // line numbers in the messages. "*.txt /s" finds a.txt a second time, which is reported and
    // not added again, so two files remain.
    Array<String> found = ResolveFileSpecifications("a.txt; *.txt /s\r\nmissing.txt\r\n*.zip\r\nnosub\\", dir_, 0,
                                                    errors);
    ASSERT_EQ(found.Count(), 2);
    EXPECT_TRUE(found[0].EqualsNoCase(In("a.txt")));
    String a = In("a.txt");
    // The duplicate is named by its full path and without a line number, while the other messages
    // quote the entry as it was written.
    String expected = String("The file \"").Append(a).Append("\" occurs more than once.\r\n");
    expected.Append("The file \"missing.txt\" on line 2 does not exist.\r\n");
    expected.Append("The file specification \"*.zip\" on line 3 does not match any files.\r\n");
    expected.Append("The folder \"nosub\\\" on line 4 does not exist.\r\n");
    EXPECT_STREQ(errors.Text(), expected.Text());

    errors.Clear();
    found = ResolveFileSpecifications("x.txt", "", ResolveRequireFiles, errors);
    EXPECT_STREQ(errors.Text(),
                 "The file specification \"x.txt\" is not an absolute path.  Please include the drive and "
                 "directory.\r\n");
    errors.Clear();
    // With ResolveCommentLines the leading semicolon starts a comment instead of separating
    // entries. Nothing is left to resolve, and ResolveRequireFiles turns that into an error.
    found = ResolveFileSpecifications("; only a comment", dir_, ResolveRequireFiles | ResolveCommentLines, errors);
    EXPECT_STREQ(errors.Text(), "No files were specified.\r\n");
    errors.Clear();
    // The missing default folder is reported by itself, without a further message for the "*.txt"
    // that depends on it.
    found = ResolveFileSpecifications("*.txt", In("nowhere"), 0, errors);
    EXPECT_STREQ(errors.Text(), String("The default directory \"").Append(In("nowhere")).Append(
                                    "\" does not exist.\r\n").Text());
}

TEST_F(FileAccess, QueriesAndFileTimes) {
    String path = In("t.txt");
    Put(path, "12345");
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(path, info, false));
    EXPECT_EQ(info.size, 5u);
    EXPECT_TRUE(info.lastWrite.IsDateValid());
    EXPECT_EQ(FileSize(In("none")), -1);

    FILETIME time;
    // The false here and in GetFileInfo leaves out the time-zone conversion both ways, so hour 8
    // comes back as 8 on a machine in any zone.
    ASSERT_TRUE(FileTimeFromDateTimeAs(DateTime::Of(2026, 12, 14, 8, 30, 0), false, time));
    {
        // The inner block closes the file before its times are queried again.
        DiskFile file;
        ASSERT_EQ(file.Open(path, OpenForEditing), FileSuccess);
        ASSERT_TRUE(file.SetLastWriteTime(time));
    }
    ASSERT_TRUE(GetFileInfo(path, info, false));
    EXPECT_EQ(info.lastWrite.year, 2026);
    EXPECT_EQ(info.lastWrite.hour, 8);
    EXPECT_EQ(info.lastWrite.minute, 30);
    // Local time and back gives the same instant.
    DateTime local = DateTimeFromFileTimeAs(time, true);
    FILETIME back;
    ASSERT_TRUE(FileTimeFromDateTimeAs(local, true, back));
    EXPECT_EQ(CompareFileTime(&time, &back), 0);

    uint64_t available = 0, total = 0;
    EXPECT_TRUE(FreeDiskSpace('C', available, total));
    EXPECT_GT(total, 0u);
    EXPECT_FALSE(FreeDiskSpace('1', available, total));
    EXPECT_EQ(DriveType('C'), static_cast<uint32_t>(DRIVE_FIXED));
    EXPECT_FALSE(ShortPath(path).IsEmpty());
}

}  // namespace
