// The uninstall registration against the real registry and file system: the whole Uninstall key as written
// over stale values of an earlier installation, extra values in a subkey, the read-back check, the
// installation folder value, the uninstaller copied or scheduled for the restart when locked, and the icon
// put into a program through the resource-update functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/win32.h"
#include "engine/file_install.h"
#include "engine/icon_resources.h"
#include "engine/uninstall_values.h"
#include "engine/win/uninstall_registration.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/payload.h"
#include "services/state.h"
#include "tests/string_text.h"

namespace {

// The name holds a space, and the expected command lines below carry it in quotes after /u:.
const char* const kKeyName = "BrackwaterTest Registration";
const char* const kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// The system's own list of file moves to carry out at the next restart. It belongs to the whole
// machine, so the fixture saves it and puts it back around each test.
const char* const kPendingValue = "PendingFileRenameOperations";
const char* const kFolderValueKey = "Software\\BrackwaterTests\\Registration";

String ProductKey() { return JoinRegistryPath(kUninstallKeyPath, kKeyName); }

// Every value of a key as "name=SZ:text", "name=EXPAND:text" or "name=DWORD:number", sorted.
std::vector<std::string> KeyContents(RegistryRoot root, const String& path) {
    std::vector<std::string> lines;
    RegistryKey key;
    // A key that cannot be opened gives the same empty list as a key without values, so an empty
    // result alone does not prove that the key exists.
    if (key.Open(root, path, RegistryOpenOnly, RegistryAccessRead) == RegistryOpenFailed) return lines;
    Array<String> names;
    key.EnumerateValues(names);
    for (const String& name : names) {
        RegistryValue value;
        std::string line = Std(name) + "=";
        // A value that is listed but cannot be read stays in the result as "name=?", so a
        // comparison fails on it instead of missing it.
        if (!key.ReadValue(name, value)) {
            line += "?";
        } else if (value.type == REG_DWORD) {
            // The number prints unsigned: a value with all 32 bits set reads 4294967295, as
            // TopColor does below, not -1.
            line += "DWORD:" + std::to_string(value.number);
        } else {
            // The type is part of the line, so the same text stored under another registry type
            // counts as a difference.
            line += (value.type == REG_EXPAND_SZ ? "EXPAND:" : value.type == REG_SZ ? "SZ:" : "OTHER:") +
                    Std(value.text);
        }
        lines.push_back(line);
    }
    // The registry promises no order for its values; sorting makes two lists comparable.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lists direct children only: for Support\Contact it returns "Support", and the inner key needs a
// call of its own.
std::vector<std::string> Subkeys(RegistryRoot root, const String& path) {
    std::vector<std::string> names;
    RegistryKey key;
    if (key.Open(root, path, RegistryOpenOnly, RegistryAccessRead) == RegistryOpenFailed) return names;
    Array<String> found;
    key.EnumerateSubkeys(found);
    for (const String& name : found) names.push_back(Std(name));
    return names;
}

// A two-image icon file; the image bytes need not be pictures for the resources to be checked.
String SmallIcon() {
    // 6 header bytes, two entries of 16, then images of 40 and 24 bytes: 102 in all. The header's
    // little-endian words are 0, 1 for an icon, and 2 for the number of images.
    unsigned char file[6 + 32 + 40 + 24] = {0, 0, 1, 0, 2, 0};
    // 16x16 at 32 bits, 40 bytes long, starting at offset 38, which is 6 + 32. Size and offset
    // must agree with the copies below.
    const unsigned char entry1[16] = {16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 38, 0, 0, 0};
    // 32x32 at 8 bits, 24 bytes long, starting at offset 78, which is 38 + 40.
    const unsigned char entry2[16] = {32, 32, 0, 0, 1, 0, 8, 0, 24, 0, 0, 0, 78, 0, 0, 0};
    std::memcpy(file + 6, entry1, 16);
    std::memcpy(file + 22, entry2, 16);
    // The two images get different letters, a to z and on to n here and A to X below, so swapped
    // or shifted images cannot compare equal.
    for (int i = 0; i < 40; ++i) file[38 + i] = static_cast<unsigned char>('a' + i % 26);
    for (int i = 0; i < 24; ++i) file[78 + i] = static_cast<unsigned char>('A' + i);
    // The length is given because the data is full of zero bytes, the very first one included;
    // read as a C string it would be empty.
    return String(reinterpret_cast<const char*>(file), sizeof file);
}

// The bytes of a resource of a program file, read as data; empty when it has none.
std::string ResourceBytes(const String& program, uint16_t type, uint16_t id) {
    // Loaded as data, the program is mapped without running any of its code.
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(PathToWide(program).WideText()), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return std::string();
    std::string bytes;
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), kIconLanguage);
    if (found) {
        HGLOBAL loaded = LoadResource(module, found);
        const char* data = static_cast<const char*>(LockResource(loaded));
        // The bytes are copied out here because LockResource points into the mapped module, and
        // that memory is gone after FreeLibrary.
        if (data) bytes.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

// State, Payload and the file stage are global and shared with the other tests of the process.
// SetUp saves the parts it changes and fills in a small product, each test adjusts that, and
// TearDown puts the saved parts back and removes the test's keys and folder.
class UninstallRegistration : public testing::Test {
protected:
    void SetUp() override {
        InitWindowsLayer();
        // Assigning State to a variable of one of its base types copies only that part; the
        // members saved one by one below are handled separately.
        savedData_ = State;
        savedCommandLine_ = State;
        savedFolder_ = State.UninstallDataFolder;
        savedSpace_ = State.RequiredSpace;
        savedMono_ = State.MonoColor;
        savedReboot_ = State.RebootRequired;
        savedSource_ = Payload.InstallSource;
        savedImage_ = Payload.UninstallerImage;
        savedImageSize_ = Payload.UninstallerImageSize;

        // Process id and test name make the folder unique, so test programs running side by side
        // do not touch each other's files.
        dir_ = JoinPath(TempFolder(), String::Format("bw-ureg-%u-%s", static_cast<uint32_t>(GetCurrentProcessId()),
                                                     testing::UnitTest::GetInstance()->current_test_info()->name()));
        DeleteFolderTree(dir_);
        // The whole tree was just deleted, so this one call has to make the test's folder, App and
        // Uninstall.
        ASSERT_TRUE(CreateFolder(JoinPath(dir_, "App\\Uninstall")));
        // Keys left by a run that broke off would otherwise show up as values or subkeys this test
        // did not write.
        RegistryKey::DeleteKey(RegistryRoot::LocalMachine, ProductKey());
        RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kFolderValueKey);
        RegistryKey pending;
        if (pending.Open(RegistryRoot::LocalMachine, kSessionManager, RegistryOpenOnly) != RegistryOpenFailed)
            hadPending_ = pending.ReadList(kPendingValue, pending_);

        // The cast resets the InstallationData part alone; assigning through it leaves the rest of
        // State as it is.
        static_cast<InstallationData&>(State) = InstallationData();
        // The single flag that lets RegisterUninstall do its work. The written key shows the mask
        // as ProductFlags "4", which is bit 2.
        State.ProductFlags = FlagMask(ProductFlag::Uninstallable);
        State.ProductName = "Brackwater Test";
        // The qualified name reaches the InstallationData member even where State has a
        // ProductName of its own that hides it, so either way of reading gives the same text.
        State.InstallationData::ProductName = "Brackwater Test";
        // The parts are read as whole numbers, not as a decimal fraction: "2.10" must give
        // VersionMajor 2 and VersionMinor 10.
        State.ProductVersion = "2.10";
        State.Publisher = "Brackwater Tests";
        State.UninstallKeyName = kKeyName;
        State.UninstallerFileName = "Uninstall.exe";
        State.UninstallSubdir = "Uninstall";
        State.InstallDir = JoinPath(dir_, "App");
        State.UninstallDataFolder = JoinPath(dir_, "App\\Uninstall");
        // In bytes, while the registry value is in kilobytes: 3145728 / 1024 gives the
        // EstimatedSize of 3072 expected below.
        State.RequiredSpace = 3 * 1024 * 1024;
        State.MonoColor = true;
        State.RebootRequired = false;
        FileStage().sharedFiles = "C:\\shared.dll\r\n";
        FileStage().productFonts = String();

        installer_ = JoinPath(dir_, "setup.exe");
        // 18 is the length of the text without its terminator. These bytes are what the tests look
        // for in the placed uninstaller.
        ASSERT_EQ(WriteWholeFile(installer_, "MZ installer bytes", 18), FileSuccess);
        Payload.InstallSource = installer_;
        // Without a ready image, the uninstaller is made as a copy of InstallSource.
        Payload.UninstallerImage = nullptr;
        Payload.UninstallerImageSize = 0;
        uninstaller_ = JoinPath(State.UninstallDataFolder, "Uninstall.exe");
    }
    void TearDown() override {
        RegistryKey pending;
        if (pending.Open(RegistryRoot::LocalMachine, kSessionManager, RegistryOpenOnly) != RegistryOpenFailed) {
            // A move scheduled by a test must not stay behind, or the system would try it at the
            // next restart. Where no list was read before, the value is deleted rather than left
            // empty.
            if (hadPending_) pending.WriteList(kPendingValue, pending_);
            else pending.DeleteValue(kPendingValue);
        }
        RegistryKey::DeleteKey(RegistryRoot::LocalMachine, ProductKey());
        RegistryKey::DeleteKey(RegistryRoot::CurrentUser, kFolderValueKey);
        static_cast<InstallationData&>(State) = savedData_;
        static_cast<CommandLine&>(State) = savedCommandLine_;
        State.UninstallDataFolder = savedFolder_;
        State.RequiredSpace = savedSpace_;
        State.MonoColor = savedMono_;
        State.RebootRequired = savedReboot_;
        Payload.InstallSource = savedSource_;
        // A test may have pointed this at a local String that is destroyed by now, so the old
        // pointer has to come back before anyone reads the image again.
        Payload.UninstallerImage = savedImage_;
        Payload.UninstallerImageSize = savedImageSize_;
        FileStage().Clear();
        DeleteFolderTree(dir_);
    }

    InstallationData savedData_;
    CommandLine savedCommandLine_;
    String savedFolder_;
    uint64_t savedSpace_ = 0;
    bool savedMono_ = false;
    bool savedReboot_ = false;
    String savedSource_;
    uint8_t* savedImage_ = nullptr;
    uint64_t savedImageSize_ = 0;
    bool hadPending_ = false;
    Array<String> pending_;
    String dir_;
    String installer_;
    String uninstaller_;
};

TEST_F(UninstallRegistration, WholeKeyOverAnEarlierInstallation) {
    // As the results below show, kind 0 is stored as REG_SZ, 2 as REG_EXPAND_SZ and 4 as
    // REG_DWORD. Backslashes in a name lead to subkeys, with the last part as the value name. The
    // empty Comments asks for removal, so the stale one must vanish.
    State.UninstallValues = {
        {"HelpLink", 0, "https://example.org/help"},
        {"Support\\Contact\\Mail", 2, "%InstallDir%\\mail.txt"},
        {"SupportsLevel", 4, "7"},
        {"Comments", 0, ""},
    };
    // The leading part selects the root, the last part is the value name, and what lies between is
    // the key: InstallDir in kFolderValueKey under the current user.
    State.InstallDirRegistryValue = String("\\HKCU\\") + kFolderValueKey + "\\InstallDir";
    {
        // What an earlier installation left that this one has no value for.
        RegistryKey stale;
        // SetUp deleted the key, so this Open has to create it.
        ASSERT_NE(stale.Open(RegistryRoot::LocalMachine, ProductKey()), RegistryOpenFailed);
        stale.WriteText("NotifyURL", "https://example.org/old");
        stale.WriteText("ProductFonts", "old.ttf");
        stale.WriteNumber("BottomColor", 5);
        stale.WriteNumber("BitmapSize", 40);
        stale.WriteText("Comments", "old comment");
    }
    // The summary gathers text over the whole process, so the test compares it with its state
    // before the call instead of expecting it empty.
    const String summaryBefore = FailureSummary();

    RegisterUninstall();

    String copy;
    ASSERT_EQ(ReadWholeFile(uninstaller_, copy), FileSuccess);
    EXPECT_EQ(Std(copy), "MZ installer bytes");

    std::vector<std::string> key = KeyContents(RegistryRoot::LocalMachine, ProductKey());
    // The date is the clock's: checked for its form, then left out of the comparison.
    auto date = std::find_if(key.begin(), key.end(), [](const std::string& l) { return l.rfind("InstallDate=", 0) == 0; });
    ASSERT_NE(date, key.end());
    // YYYYMMDD, today's date.
    const std::string today = Std(DateTime::Now().FormatDate("yymmdd"));
    EXPECT_EQ(*date, "InstallDate=SZ:" + today);
    key.erase(date);

    const std::string u = Std(uninstaller_);
    const std::string app = Std(State.InstallDir);
    // The comparison covers the whole key, so a missing, extra or differently typed value fails,
    // and the stale NotifyURL, ProductFonts, BottomColor, BitmapSize and Comments must be gone.
    // Built-in texts such as DisplayTitle are written even when empty, unlike an empty extra
    // value.
    std::vector<std::string> expected = {
        "UninstallString=SZ:\"" + u + "\" /u:\"BrackwaterTest Registration\"",
        "QuietUninstallString=SZ:\"" + u + "\" /a /u:\"BrackwaterTest Registration\"",
        "DisplayName=SZ:Brackwater Test",
        "InstallSource=SZ:" + Std(installer_),
        "DisplayVersion=SZ:2.10",
        "Publisher=SZ:Brackwater Tests",
        "VersionMajor=DWORD:2",
        "VersionMinor=DWORD:10",
        "ProductFlags=SZ:4",
        "SharedFiles=SZ:C:\\shared.dll\r\n",
        "UninstallSubdir=SZ:Uninstall",
        "EstimatedSize=DWORD:3072",
        "DisplayIcon=SZ:\"" + u + "\"",
        "NoModify=DWORD:1",
        "NoRepair=DWORD:1",
        "DisplayTitle=SZ:",
        "TitleColor=DWORD:16776951",
        "TitleSize=SZ:1",
        "TopColor=DWORD:4294967295",
        "MonoColor=DWORD:1",
        "TitleShadow=DWORD:1",
        "TitlePosition=DWORD:0",
        "TitleFont=SZ:Cambria Bold Italic, Times New Roman Bold Italic",
        "TaskbarText=SZ:",
        "CopyrightText=SZ:",
        "CopyrightFont=SZ:Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic",
        "CopyrightSize=SZ:1",
        "CopyrightColor=SZ:ECFCFE",
        "CopyrightPos=DWORD:0",
        "HelpLink=SZ:https://example.org/help",
        "SupportsLevel=DWORD:7",
        "InstallLocation=SZ:" + app,
    };
    // Sorted the same way as KeyContents, so the list above can stay in any order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(key, expected);

    EXPECT_EQ(Subkeys(RegistryRoot::LocalMachine, ProductKey()), std::vector<std::string>{"Support"});
    // The key in the middle of the path exists, as the line before proves, but holds no value
    // itself.
    EXPECT_EQ(KeyContents(RegistryRoot::LocalMachine, ProductKey() + "\\Support"), std::vector<std::string>{});
    // %InstallDir% is already replaced by the folder in the stored text, although the type stays
    // REG_EXPAND_SZ.
    EXPECT_EQ(KeyContents(RegistryRoot::LocalMachine, ProductKey() + "\\Support\\Contact"),
              std::vector<std::string>{"Mail=EXPAND:" + app + "\\mail.txt"});

    EXPECT_EQ(KeyContents(RegistryRoot::CurrentUser, kFolderValueKey), std::vector<std::string>{"InstallDir=SZ:" + app});
    EXPECT_EQ(Std(FailureSummary()), Std(summaryBefore));
    EXPECT_FALSE(State.RebootRequired);
}

TEST_F(UninstallRegistration, NotUninstallableWritesNothing) {
    State.ProductFlags = 0;
    RegisterUninstall();
    // SetUp makes the folder but no uninstaller in it, so a file here could only come from the
    // call.
    EXPECT_FALSE(FileExists(uninstaller_));
    EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::LocalMachine, ProductKey(), true));
}

TEST_F(UninstallRegistration, ReadBackDecidesWhetherTheRegistrationIsSaved) {
    // A project value that replaces UninstallString leaves a key the uninstaller cannot be started from.
    State.UninstallValues = {{"UninstallString", 0, "something else"}};
    // Marks where this test's text begins; failures reported by earlier tests stay in front of it.
    const int before = FailureSummary().Length();
    RegisterUninstall();
    EXPECT_EQ(Std(FailureSummary().Substring(before)),
              "Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n");

    // A key that cannot be opened remembers the system's reason.
    String errorText;
    Array<UninstallKeyValue> values;
    // An invalid root and, below, an empty path must both be refused with a reason, even though
    // there is no value to write.
    EXPECT_FALSE(WriteUninstallKey(RegistryRoot::None, ProductKey(), values, errorText));
    EXPECT_FALSE(errorText.IsEmpty());
    EXPECT_FALSE(WriteUninstallKey(RegistryRoot::LocalMachine, String(), values, errorText));
    EXPECT_FALSE(errorText.IsEmpty());

    // Written as it reads back: saved.
    UninstallKeyValue v;
    v.name = "UninstallString";
    v.text = "\"C:\\u.exe\" /u:\"x\"";
    values.Append(v);
    EXPECT_TRUE(WriteUninstallKey(RegistryRoot::LocalMachine, ProductKey(), values, errorText));
    // The text still held the reason of the failed calls above, so success has to clear it.
    EXPECT_TRUE(errorText.IsEmpty());
}

TEST_F(UninstallRegistration, ExtraValueRemovalNeverCreatesItsSubkey) {
    Array<UninstallKeyValue> values;
    // An empty text means removal, and neither the value nor its subkey Nowhere exists.
    UninstallData gone = {"Nowhere\\Gone", 0, ""};
    values.Append(ExtraUninstallValue(gone, nullptr));
    String errorText;
    const int before = FailureSummary().Length();
    // Removing what is not there counts as success, and so does a list that has no UninstallString
    // in it.
    EXPECT_TRUE(WriteUninstallKey(RegistryRoot::LocalMachine, ProductKey(), values, errorText));
    EXPECT_EQ(FailureSummary().Length(), before);
    EXPECT_EQ(Subkeys(RegistryRoot::LocalMachine, ProductKey()), std::vector<std::string>{});
}

TEST_F(UninstallRegistration, LockedUninstallerIsReplacedAtRestart) {
    ASSERT_EQ(WriteWholeFile(uninstaller_, "old", 3), FileSuccess);
    {
        // Share mode 0 refuses every other open of the file, for writing and deleting too, so the
        // uninstaller cannot be replaced while this handle lives. The scope ends it before the
        // checks.
        UniqueHandle held(CreateFileW(reinterpret_cast<const wchar_t*>(PathToWide(uninstaller_).WideText()),
                                      GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
        // False means that the file is not in place yet, although the replacement has been
        // scheduled.
        EXPECT_FALSE(PlaceUninstaller(uninstaller_));
    }
    EXPECT_TRUE(State.RebootRequired);
    const std::string u = Std(uninstaller_);
    // The temporary copy waits beside the uninstaller, and the system knows where it goes.
    Array<FileInfo> temps;
    ASSERT_TRUE(FindFiles(JoinPath(State.UninstallDataFolder, "KVT*"), temps));
    ASSERT_EQ(temps.Count(), 1);
    String tempCopy;
    ASSERT_EQ(ReadWholeFile(JoinPath(State.UninstallDataFolder, temps[0].name), tempCopy), FileSuccess);
    EXPECT_EQ(Std(tempCopy), "MZ installer bytes");
    Array<String> pending;
    RegistryKey key;
    ASSERT_NE(key.Open(RegistryRoot::LocalMachine, kSessionManager, RegistryOpenOnly), RegistryOpenFailed);
    ASSERT_TRUE(key.ReadList(kPendingValue, pending));
    bool found = false;
    // The list alternates source and destination. Each entry but the first is compared, so a match
    // does not depend on where the pairs start.
    for (int i = 0; i + 1 < pending.Count(); ++i) {
        const std::string to = Std(pending[i + 1]);
        if (to.size() >= u.size() && _stricmp(to.c_str() + to.size() - u.size(), u.c_str()) == 0) found = true;
    }
    EXPECT_TRUE(found) << "no pending move onto " << u;
}

TEST_F(UninstallRegistration, IconReplacedInAProgram) {
    // A copy of this test program stands for the uninstaller.
    String self;
    ASSERT_TRUE(ModulePath(self));
    String program;
    ASSERT_EQ(ReadWholeFile(self, program), FileSuccess);
    const String copy = JoinPath(dir_, "program.exe");
    ASSERT_EQ(WriteWholeFile(copy, program.Text(), program.Length()), FileSuccess);

    IconResourceSet set;
    String error;
    // The expected bytes come from splitting the same icon: a program's icon directory refers to
    // its images by resource id, not by file offset, so it differs from the start of the icon
    // file.
    ASSERT_TRUE(SplitIconFile(SmallIcon(), set, error));
    ASSERT_TRUE(ReplaceProgramIcon(copy, SmallIcon()));
    // The group takes id 1 and the images take 1 and 2 in file order. Icons and groups are
    // different resource types, so the shared id 1 does not clash.
    EXPECT_EQ(ResourceBytes(copy, kIconGroupResourceType, 1), Std(set.groupDirectory));
    EXPECT_EQ(ResourceBytes(copy, kIconResourceType, 1), Std(set.images[0].data));
    EXPECT_EQ(ResourceBytes(copy, kIconResourceType, 2), Std(set.images[1].data));

    // Not an icon file: the update is discarded and the program keeps what it had.
    String before;
    // Read after the successful update, so the program must keep the new icon, byte for byte, when
    // the next one is refused.
    ASSERT_EQ(ReadWholeFile(copy, before), FileSuccess);
    EXPECT_FALSE(ReplaceProgramIcon(copy, "not an icon"));
    String after;
    ASSERT_EQ(ReadWholeFile(copy, after), FileSuccess);
    EXPECT_TRUE(before == after);
    // A program that is not there cannot be opened for the update.
    EXPECT_FALSE(ReplaceProgramIcon(JoinPath(dir_, "missing.exe"), SmallIcon()));
}

// The stub's own icon (the installer's, and the uninstaller's that the programs list shows) is stored
// PNG-compressed; the system must still make an icon of it at each size it carries.
TEST(StubIcon, LoadsAtEverySizeItCarries) {
    String self;
    ASSERT_TRUE(ModulePath(self));
    // The stub lies one folder above the test program: for C:\out\tests\bw_win_tests.exe it is
    // C:\out\brackwater-stub64.exe.
    const String stub = JoinPath(ParentFolder(ParentFolder(self)), "brackwater-stub64.exe");
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(PathToWide(stub).WideText()), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << Std(stub);
    for (int size : {16, 32, 48}) {
        HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
        BITMAP picture = {};
        GetObjectW(info.hbmColor, sizeof picture, &picture);
        EXPECT_EQ(picture.bmWidth, size);
        EXPECT_EQ(picture.bmBitsPixel, 32) << size;
        // GetIconInfo hands out its own copies of both bitmaps, which the caller must delete;
        // destroying the icon does not free them.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
}

TEST_F(UninstallRegistration, ImageWrittenWithItsTimeAndIcon) {
    String self;
    ASSERT_TRUE(ModulePath(self));
    String image;
    ASSERT_EQ(ReadWholeFile(self, image), FileSuccess);
    // The option's value is a bit number, so it is shifted into a mask. It is the only option set.
    State.InstallOptions = 1u << InstallOption::BuildUninstallerImage;
    State.UninstallerIcons = SmallIcon();
    State.UninstallerTime = FileTimestamp{2024, 5, 6, 7, 8, 9};
    // The payload gets a bare pointer into this String, which must stay alive and unchanged until
    // PlaceUninstaller has returned.
    Payload.UninstallerImage = reinterpret_cast<uint8_t*>(image.Data());
    Payload.UninstallerImageSize = static_cast<uint64_t>(image.Length());

    ASSERT_TRUE(PlaceUninstaller(uninstaller_));
    IconResourceSet set;
    String error;
    ASSERT_TRUE(SplitIconFile(SmallIcon(), set, error));
    EXPECT_EQ(ResourceBytes(uninstaller_, kIconGroupResourceType, 1), Std(set.groupDirectory));
    EXPECT_EQ(ResourceBytes(uninstaller_, kIconResourceType, 2), Std(set.images[1].data));
    // The uninstaller keeps its own time stamp (the fields as UTC) through the resource update. Windows rewrites
    // the file's time when it commits the update, wine does not: under wine this checks the write, not the restore.
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(uninstaller_, info, false));
    const DateTime& t = info.lastWrite;
    // Comparing the six fields as one list makes a failure print the whole time rather than a
    // single number.
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::vector<int>{2024, 5, 6, 7, 8, 9}));
}

}  // namespace
