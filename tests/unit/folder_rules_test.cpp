#include "operations/required_space.h"
#include "wizard/folder_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/message_numbers.h"
#include "tests/string_text.h"

TEST(FolderRules, FolderNameTestAndAbsoluteTest) {
    struct Case {
        const char* folder;
        bool valid;
        bool absolute;
    } cases[] = {
        {"C:\\Program Files\\Hello", true, true},
        {"\"C:\\Program Files\\Hello\"", true, false},  // the quotes go for the name test only
        {"|C:\\Ünïcode", true, true},  // the "|" form of a path the code page cannot hold
        {"|relative", true, false},
        {"\\\\server\\share\\app", true, true},
        {"C:\\a\\\\b", false, true},      // a double backslash inside
        {"1:\\app", false, false},        // a colon after a digit
        {"C:\\app:x", false, true},        // a second colon
        {"C:\\what?", false, true},
        {"C:\\a;b", false, true},
        {"C:\\a<b>", false, true},
        {"C:\\a/b", false, true},
        {"C:\\a*", false, true},
        {"relative\\folder", true, false},
        {"C:", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidFolderName(c.folder), c.valid) << c.folder;
        EXPECT_EQ(IsAbsoluteFolder(c.folder), c.absolute) << c.folder;
    }
}

TEST(FolderRules, SpaceEstimateRoundsEachFileToClusters) {
    const int32_t sizes[] = {1, 4096, 4097, 0};
    EXPECT_EQ(EstimateRequiredSpace(sizes, 4, 4096, 100, 50), 100u + 4096 + 4096 + 8192 + 0 + 50);
    EXPECT_EQ(EstimateRequiredSpace(sizes, 4, 0, 0, 0), 4096u * 4);  // unknown cluster size counts as 4096
    EXPECT_EQ(EstimateRequiredSpace(sizes, 1, 512, 0, -5), 512u);   // a negative extra space adds nothing
}

namespace {

// Drives C: fixed, D: a CD drive, E: removable, N: a network drive, Q: missing, R: fixed on a read-only volume.
// Every question is written down, so that a row shows how far the tests went.
class TableFacts final : public FolderFacts {
public:
    DriveKind KindOfDrive(char drive) override {
        asked += std::string("kind ") + drive + ";";
        static const std::map<char, DriveKind> kinds = {{'C', DriveKind::Fixed},     {'c', DriveKind::Fixed},
                                                        {'D', DriveKind::CdRom},     {'E', DriveKind::Removable},
                                                        {'N', DriveKind::Remote},    {'Q', DriveKind::Missing},
                                                        {'q', DriveKind::Missing},   {'R', DriveKind::Fixed}};
        auto found = kinds.find(drive);
        return found == kinds.end() ? DriveKind::Missing : found->second;
    }
    bool IsReadOnlyVolume(char drive) override {
        asked += std::string("volume ") + drive + ";";
        return drive == 'R';
    }
    String ProgramFilesFolder() override {
        asked += "pf;";
        return "C:\\Program Files\\";
    }
    std::string asked;
};

const String& TableMessage(int number) {
    static const std::map<int, String> texts = {
        {Msg::InvalidFolderName, "Invalid name:"},    {Msg::DriveMissing, "Drive %c: missing"},
        {Msg::NetworkFolderRefused, "No network"},    {Msg::DriveRootRefused, "No root"},
        {Msg::ProgramFilesRefused, "Inside %s only"}, {Msg::DriveNotFixed, "Drive %c: not fixed"}};
    static const String none = "?";
    auto found = texts.find(number);
    return found == texts.end() ? none : found->second;
}

}  // namespace

TEST(FolderRules, ChosenFolderRefusalsInOrderAndHowTheyAreTold) {
    enum Options { Interactive = 0, Automatic = 1, NoNetwork = 2, NoRemovable = 4 };
    struct Case {
        const char* folder;
        int options;
        FolderRefusal refusal;
        const char* asked;  // the questions put to the system, in order
        const char* told;   // "box:" or "log:" and the text; "" when nothing is told
    } cases[] = {
        {"", Interactive, FolderRefusal::Empty, "", ""},
        {"", Automatic, FolderRefusal::Empty, "", "log:No installation folder."},
        {"relative\\app", Interactive, FolderRefusal::InvalidName, "", "box:Invalid name:\r\n\r\nrelative\\app"},
        // A folder in the "|" form is shown in the UTF-8 form, every character as typed.
        {"|C:\\a?b", Automatic, FolderRefusal::InvalidName, "", "box:\xEF\xBB\xBFInvalid name:\r\n\r\nC:\\a?b"},
        {"|C:\\\xE6\x97\xA5?", Interactive, FolderRefusal::InvalidName, "",
         "box:\xEF\xBB\xBFInvalid name:\r\n\r\nC:\\\xE6\x97\xA5?"},
        {"\"C:\\App\"", Interactive, FolderRefusal::InvalidName, "", "box:Invalid name:\r\n\r\n\"C:\\App\""},
        // A missing drive is told before a root or a network folder, with the letter as written.
        {"q:\\", NoNetwork, FolderRefusal::DriveMissing, "kind q;", "box:Drive q: missing"},
        {"N:\\App", NoNetwork, FolderRefusal::NetworkFolder, "kind N;", "box:No network"},
        {"\\\\server\\share\\App", NoNetwork, FolderRefusal::NetworkFolder, "", "box:No network"},
        {"C:\\", Interactive, FolderRefusal::DriveRoot, "kind C;", "box:No root"},
        {"|C:\\", Interactive, FolderRefusal::DriveRoot, "kind C;", "box:No root"},  // the "|" does not count
        {"c:\\program files", Interactive, FolderRefusal::ProgramFiles, "kind c;pf;",
         "box:Inside C:\\Program Files only"},
        {"D:\\App", Interactive, FolderRefusal::DriveNotFixed, "kind D;pf;volume D;", "box:Drive D: not fixed"},
        {"R:\\App", Interactive, FolderRefusal::DriveNotFixed, "kind R;pf;volume R;", "box:Drive R: not fixed"},
        {"E:\\App", NoRemovable, FolderRefusal::DriveNotFixed, "kind E;pf;volume E;", "box:Drive E: not fixed"},
        // Accepted.
        {"E:\\App", Interactive, FolderRefusal::None, "kind E;pf;volume E;", ""},
        {"N:\\App", Interactive, FolderRefusal::None, "kind N;pf;volume N;", ""},
        {"\\\\server\\share\\App", Interactive, FolderRefusal::None, "pf;", ""},
        {"C:\\Program Files\\App", Automatic, FolderRefusal::None, "kind C;pf;volume C;", ""},
        {"|C:\\\xE6\x97\xA5\xE6\x9C\xAC", Interactive, FolderRefusal::None, "kind C;pf;volume C;", ""},
    };
    for (const Case& c : cases) {
        FolderPageOptions options;
        options.automaticMode = (c.options & Automatic) != 0;
        options.noNetworkFolder = (c.options & NoNetwork) != 0;
        options.noRemovableDrive = (c.options & NoRemovable) != 0;
        TableFacts facts;
        const FolderVerdict verdict = TestChosenFolder(c.folder, options, facts);
        EXPECT_EQ(verdict.refusal, c.refusal) << c.folder;
        EXPECT_EQ(facts.asked, c.asked) << c.folder;
        const FolderRefusalNotice notice = RefusalNotice(verdict, c.folder, options.automaticMode, TableMessage);
        const std::string told = notice.text.IsEmpty() ? "" : (notice.inBox ? "box:" : "log:") + Std(notice.text);
        EXPECT_EQ(told, c.told) << c.folder;
    }
}

TEST(FolderRules, QuestionsAfterAnAcceptedFolder) {
    struct Case {
        bool automatic, confirm, earlier;
        char drive;
        bool exists;
        bool asksAboutSpace;
        int confirmation;
    } cases[] = {
        {false, false, false, 'C', false, true, 0},
        {false, true, false, 'C', false, true, Msg::FolderCreateQuestion},
        {false, true, true, 'C', true, false, Msg::FolderExistsQuestion},  // reinstalled: no space question
        {false, true, false, 0, true, false, Msg::FolderExistsQuestion},   // a network path: no drive to ask
        {true, true, false, 'C', false, false, 0},                         // an unattended run asks nothing
    };
    for (const Case& c : cases) {
        FolderPageOptions options;
        options.automaticMode = c.automatic;
        options.confirmFolder = c.confirm;
        options.earlierInstallation = c.earlier;
        EXPECT_EQ(AsksAboutFreeSpace(options, c.drive), c.asksAboutSpace);
        EXPECT_EQ(FolderConfirmation(options, c.exists), c.confirmation);
    }
}

TEST(FolderRules, ARequestedFolderThatNamesAnotherThanTheEarlierOne) {
    EXPECT_FALSE(NamesAnotherFolder("", "C:\\App"));
    EXPECT_FALSE(NamesAnotherFolder("c:\\app\\", "C:\\App"));
    EXPECT_FALSE(NamesAnotherFolder("C:\\App", "C:\\App\\"));
    EXPECT_TRUE(NamesAnotherFolder("C:\\Other", "C:\\App"));
}
