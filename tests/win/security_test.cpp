// The security services under wine: the administrator test, privileges, the grants and their refusals for
// missing objects, the COM security text, and the ExitWindowsEx flags of every kind (never called here: it
// would end the prefix's processes).
#include <gtest/gtest.h>

#include "core/string.h"
#include "core/win/security.h"
#include "core/win/win32.h"

namespace {

TEST(Security, IsAdministratorAnswersUnderWine) {
    // Wine runs every program as an administrator, so the test answers true whatever is assumed: the
    // answer comes from AccessCheck, not from the assumption.
    EXPECT_TRUE(IsAdministrator(true));
    EXPECT_TRUE(IsAdministrator(false));
}

TEST(Security, PrivilegesSwitchOnAndOff) {
    EXPECT_TRUE(EnablePrivilege("SeShutdownPrivilege", true));
    EXPECT_TRUE(EnablePrivilege("SeShutdownPrivilege", false));
    EXPECT_TRUE(EnablePrivilege("SeBackupPrivilege", true, GetCurrentProcess()));
    SetLastError(0);
    EXPECT_FALSE(EnablePrivilege("SeNoSuchPrivilege"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
    EXPECT_FALSE(EnablePrivilege(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Security, GrantsRefuseMissingObjectsAndWorkOnExistingOnes) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    String folder = String(temp) + "bw-grant-test";
    String file = folder + "\\file.txt";
    CreateDirectoryA(folder.Text(), nullptr);
    HANDLE h = CreateFileA(file.Text(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    EXPECT_EQ(GrantFolderAccess((folder + "\\missing").Text()), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GrantFileAccess((folder + "\\missing.txt").Text()), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GrantFileAccess(folder.Text()), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // a folder is no file
    EXPECT_EQ(GrantFolderAccess(file.Text()), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GrantFolderAccess(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GrantFullAccess("", 1), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Wine accepts file ACLs without enforcing them; the call sequence must still succeed end to end.
    EXPECT_EQ(GrantFolderAccess(folder.Text()), 0u);
    EXPECT_EQ(GrantFileAccess(file.Text()), 0u);
    EXPECT_EQ(TakeOwnership(file.Text(), 1), 0u);

    DeleteFileA(file.Text());
    RemoveDirectoryA(folder.Text());
}

TEST(Security, HoldersBuildTheDescriptorParts) {
    Sid everyone;
    ASSERT_TRUE(everyone.MakeWellKnown(WinWorldSid));
    AccessList list;
    ASSERT_TRUE(list.MakeAllowed(KEY_READ, everyone.Get()));
    ACL_SIZE_INFORMATION size = {};
    ASSERT_TRUE(GetAclInformation(list.Get(), &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(size.AceCount, 1u);
    EXPECT_EQ(size.AclBytesInUse, GetLengthSid(everyone.Get()) + 16);
    SecurityDescriptor descriptor;
    ASSERT_TRUE(descriptor.Make());
    ASSERT_TRUE(descriptor.SetDacl(list.Get()));
    EXPECT_TRUE(descriptor.IsValid());
    Sid administrators;
    ASSERT_TRUE(administrators.MakeAdministrators());
    Sid copy;
    ASSERT_TRUE(copy.CopyFrom(administrators.Get()));
    EXPECT_TRUE(EqualSid(copy.Get(), administrators.Get()));
    Sid moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_TRUE(moved);
}

TEST(Security, ComSecurityIsSetOnceAndAFailureCarriesItsText) {
    // The descriptor of five SIDs, the list and the call itself succeed (wine's COM does not ask for an
    // initialised thread).
    String error = "stale";
    ASSERT_TRUE(InitComSecurity(error)) << error.Text();
    // A second call is too late (RPC_E_TOO_LATE on Windows): its failure reads "Error 0x%08X: text".
    String again;
    if (!InitComSecurity(again)) {
        EXPECT_TRUE(again.StartsWith("Error 0x8")) << again.Text();
        EXPECT_EQ(again.CharAt(16), ':') << again.Text();
    }
}

TEST(Security, ExitFlagsOfEveryKind) {
    struct Case {
        int kind;
        int options;
        bool vista;
        DWORD flags;
    };
    const Case cases[] = {
        {0, 0, true, 0x11}, {0, 1, true, 0x05}, {1, 0, true, 0x18}, {1, 1, true, 0x0C},
        {2, 0, true, 0x12}, {2, 1, true, 0x06}, {3, 0, true, 0x10}, {3, 1, true, 0x04},
        {6, 0, true, 0x50}, {6, 1, true, 0x44}, {6, 0, false, 0x12}, {6, 1, false, 0x06},
        {4, 0, true, 0},    {5, 0, true, 0},    {7, 0, true, 0},    {-1, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " options " << c.options);
        EXPECT_EQ(ExitWindowsFlags(c.kind, c.options, c.vista), c.flags);
    }
    SetLastError(0);
    EXPECT_FALSE(ExitSystem(7, 0, ExitReasonInstallation));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
