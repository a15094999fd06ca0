/*
 * Checks the path rules as pure text functions, without touching a disk. A path comes in two
 * forms: plain bytes of code page 1252, or a leading "|" followed by UTF-8. Functions that combine
 * or split paths have to keep that mark at the front and convert the plain part when the forms are
 * mixed. Several functions edit their argument in place, so the tests copy the table's text into a
 * String before each call. Only the mapping of system errors asks about the real machine, and it
 * does so through a probe that the test replaces.
 */
#include "core/path_rules.h"

#include <gtest/gtest.h>

#include "core/text_encoding.h"
#include "core/win_errors.h"
#include "tests/string_text.h"

namespace {

// "ü" and "日本" in UTF-8, "é" in code page 1252.
#define U_UMLAUT "\xC3\xBC"
// Macros, because adjacent literals join at compile time. The separate literal also ends the
// hexadecimal escape: in U_UMLAUT "1.txt" written as one piece, the 1 would be read as another
// digit of \xBC.
#define U_NIHON "\xE6\x97\xA5\xE6\x9C\xAC"
#define CP_EACUTE "\xE9"
#define U_EACUTE "\xC3\xA9"

// One backslash ends up between the parts, whether neither, one or both bring it, and none is
// added when a part is empty. "C:file" stays relative to the current folder of the drive, which
// "C:\file" would not be. If either part has a "|", the result gets a single one at its front.
TEST(PathRulesTest, Join) {
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\dir", "file", "C:\\dir\\file"},
        {"C:\\dir\\", "file", "C:\\dir\\file"},
        {"C:\\dir\\", "\\file", "C:\\dir\\file"},  // one backslash stays
        {"C:\\dir", "\\file", "C:\\dir\\file"},
        {"C:", "file", "C:file"},                  // a bare drive gets no backslash
        {"", "file", "file"},
        {"C:\\dir", "", "C:\\dir"},
        {"", "", ""},
        {"|C:\\" U_NIHON, "file", "|C:\\" U_NIHON "\\file"},
        {"C:\\dir", "|" U_UMLAUT, "|C:\\dir\\" U_UMLAUT},
        {"C:\\d" CP_EACUTE, "|f", "|C:\\d" U_EACUTE "\\f"},  // the plain part is converted to UTF-8
        {"|C:\\a\\", "|\\b", "|C:\\a\\b"},
        {"", "|" U_UMLAUT, "|" U_UMLAUT},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(JoinPath(c.folder, c.name)), c.expected) << c.folder << " + " << c.name;
    // With three parts the same rule holds at both seams: "sub\" and "\name" bring two backslashes
    // and one is kept.
    EXPECT_EQ(Std(JoinPath("C:\\", "sub\\", "\\name")), "C:\\sub\\name");
}

// The cut is made at the last backslash or, without one, after the drive's colon. The parent loses
// its closing backslash except for a root, since "C:" would mean something else than "C:\". The
// "|" is repeated on the file name so that it can still be read as UTF-8 on its own.
TEST(PathRulesTest, ParentAndFileName) {
    struct Case {
        const char* path;
        const char* parent;
        const char* fileName;
    };
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt"},
        {"C:\\a", "C:\\", "a"},  // directly in a root: the root with its backslash
        {"C:\\", "C:\\", ""},
        {"C:x.txt", "C:", "x.txt"},  // drive-relative
        {"x.txt", "", "x.txt"},
        {"\\\\srv\\share\\f", "\\\\srv\\share", "f"},
        {"a\\b\\", "a\\b", ""},
        {"|C:\\a\\" U_UMLAUT, "|C:\\a", "|" U_UMLAUT},  // the "|" stays
        {"|x", "", "|x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Std(ParentFolder(c.path)), c.parent) << c.path;
        EXPECT_EQ(Std(FileNamePart(c.path)), c.fileName) << c.path;
    }
}

// The cut keeps the backslash before the removed name, and a path that ends in one is refused.
// Calling it in a loop therefore does not climb: "C:\a\b" becomes "C:\a\", and the next call
// returns false.
TEST(PathRulesTest, CutLastComponent) {
    struct Case {
        const char* path;
        bool cut;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\a\\b", true, "C:\\a\\"},
        {"C:\\a", true, "C:\\"},
        {"C:\\a\\", false, "C:\\a\\"},
        {"abc", false, "abc"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        String path(c.path);
        EXPECT_EQ(CutLastComponent(path), c.cut) << c.path;
        EXPECT_EQ(Std(path), c.expected) << c.path;
    }
}

// Only a dot in the last component starts an extension, so "C:\d.x\name" has none. The last dot
// counts: "a.tar.gz" has "gz". A name that begins with its only dot, such as ".profile", is all
// extension, and removing that leaves nothing.
TEST(PathRulesTest, Extensions) {
    struct Case {
        const char* path;
        const char* extension;
        const char* withoutExtension;
        const char* withoutName;
        // ReplaceExtension takes the extension without its dot and also adds it to a name that has
        // none. AddExtensionIfNone takes it with the dot.
        const char* replaced;  // extension "log"
        const char* added;     // extension ".log" when none
    };
    const Case cases[] = {
        {"C:\\d\\n.txt", "txt", "C:\\d\\n", "C:\\d\\", "C:\\d\\n.log", "C:\\d\\n.txt"},
        {"C:\\d.x\\name", "", "C:\\d.x\\name", "C:\\d.x\\", "C:\\d.x\\name.log", "C:\\d.x\\name.log"},
        {"a.tar.gz", "gz", "a.tar", "", "a.tar.log", "a.tar.gz"},
        {".profile", "profile", "", "", ".log", ".profile"},
        {"C:n.txt", "txt", "C:n", "C:", "C:n.log", "C:n.txt"},
        {"|C:\\" U_NIHON "\\n.txt", "txt", "|C:\\" U_NIHON "\\n", "|C:\\" U_NIHON "\\", "|C:\\" U_NIHON "\\n.log",
         "|C:\\" U_NIHON "\\n.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Std(FileExtension(c.path)), c.extension) << c.path;
        String p(c.path);
        RemoveExtension(p);
        EXPECT_EQ(Std(p), c.withoutExtension) << c.path;
        // Each function edits p in place, so it is set back to the original path before the next
        // one.
        p = c.path;
        RemoveFileName(p);
        EXPECT_EQ(Std(p), c.withoutName) << c.path;
        p = c.path;
        ReplaceExtension(p, "log");
        EXPECT_EQ(Std(p), c.replaced) << c.path;
        p = c.path;
        AddExtensionIfNone(p, ".log");
        EXPECT_EQ(Std(p), c.added) << c.path;
    }
    String p("a.txt");
    // An empty extension takes the dot away too, so no "a." is left.
    ReplaceExtension(p, "");
    EXPECT_EQ(Std(p), "a");
}

// The number at the end of the name, before the extension, goes up by one. Leading zeros keep
// their width (007 to 008), and the number grows when needed (9 to 10, 99 to 100). Without a
// number, 2 is appended. Digits and dots in folder names are not considered, and the hyphen in
// "file-7" is no minus sign.
TEST(PathRulesTest, NextUniqueName) {
    struct Case {
        const char* path;
        const char* next;
    };
    const Case cases[] = {
        {"setup9.exe", "setup10.exe"}, {"file007", "file008"},         {"data.bin", "data2.bin"},
        {"data", "data2"},             {"C:\\d1\\data", "C:\\d1\\data2"}, {"C:\\d.2\\n", "C:\\d.2\\n2"},
        {"file-7.txt", "file-8.txt"},  {"a99", "a100"},                {"|C:\\" U_UMLAUT "1.txt", "|C:\\" U_UMLAUT "2.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(NextUniqueName(c.path)), c.next) << c.path;
}

// Leading blanks and the "|" are skipped. Then either a letter, a colon and a backslash must
// follow, or two backslashes. "C:x" and "\x" fail because they still depend on the current folder
// or drive.
TEST(PathRulesTest, AbsoluteTest) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\x", true},   {"  C:\\x", true}, {"|C:\\x", true}, {"\\\\srv\\s", true}, {"\t|\\\\srv", true},
        {"C:x", false},    {"\\x", false},    {"x", false},     {"1:\\x", false},     {"", false},
        {"C:", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
    // Unlike the test for an absolute path, the drive letter needs no backslash after the colon.
    // It comes back in the case it was written in, and 0 stands for no drive. Only the first pair
    // spells out its type; the others take it from there.
    for (auto [path, drive] : {std::pair<const char*, char>{"C:\\x", 'C'}, {"d:", 'd'}, {"|E:\\" U_NIHON, 'E'},
                               {"\\\\srv\\s", 0}, {"|\\\\srv", 0}, {"1:\\x", 0}, {"|", 0}, {"", 0}})
        EXPECT_EQ(DriveLetterOf(path), drive) << path;
}

// The path takes from the base what it lacks. "\file" needs only the drive, which a network base
// cannot give, so that pair is refused. "D:file" keeps its own drive and takes only the folder:
// "D:\dir\file". Each leading "..\" removes one folder of the base.
TEST(PathRulesTest, MakeAbsolute) {
    struct Case {
        const char* path;
        const char* base;
        int options;
        // False covers both a path that is absolute already and one that is refused. It does not
        // promise an untouched text: " |\\srv\x " returns false and still loses its blanks.
        bool changed;
        const char* expected;
    };
    // Climbing ends differently for the two kinds of base. From "C:\a\b" three steps remove b and
    // a, and the third has no effect. From "\\srv\share\d" they remove d and share, and the third
    // "..", which would remove the server, stays in the result.
    const Case cases[] = {
        {"file", "C:\\dir", 0, true, "C:\\dir\\file"},
        {"file", "C:\\dir\\", 0, true, "C:\\dir\\file"},
        {" file \r\n", " \tC:\\dir", 0, true, "C:\\dir\\file"},
        {"..\\file", "C:\\a\\b", 0, true, "C:\\a\\file"},
        {"..\\..\\file", "C:\\a\\b\\", 0, true, "C:\\file"},
        {"..\\..\\..\\file", "C:\\a\\b", 0, true, "C:\\file"},  // the root stays the root
        {"..\\file", "\\\\srv\\share\\d", 0, true, "\\\\srv\\share\\file"},
        {"..\\..\\..\\f", "\\\\srv\\share\\d", 0, true, "\\\\srv\\..\\f"},  // the server name ends the climb
        {"\\file", "C:\\dir", 0, true, "C:\\file"},
        {"\\file", "\\\\srv\\share", 0, false, "\\file"},
        {"D:file", "C:\\dir", 0, true, "D:\\dir\\file"},
        {"D:file", "C:\\dir\\", 0, true, "D:\\dir\\file"},
        {"D:\\file", "C:\\dir", 0, false, "D:\\file"},  // already absolute
        {"1:file", "C:\\dir", 0, false, "1:file"},
        {"\\\\srv\\x", "C:\\dir", 0, false, "\\\\srv\\x"},
        {" |\\\\srv\\x ", "C:\\dir", 0, false, "|\\\\srv\\x"},
        {"file", "dir", 0, false, "file"},  // the base must be absolute ...
        {"file", "dir", MakeAbsoluteAnyBase, true, "dir\\file"},  // ... unless any base will do
        {"file", "\\dir", 0, true, "\\dir\\file"},
        {"..\\x", "C:\\", 0, true, "C:\\x"},
        {"", "C:\\", 0, false, ""},
        {"x", "", 0, false, "x"},
        {"|" U_UMLAUT, "C:\\dir", 0, true, "|C:\\dir\\" U_UMLAUT},
        {"n" CP_EACUTE, "|C:\\" U_NIHON, 0, true, "|C:\\" U_NIHON "\\n" U_EACUTE},
        {"|..\\x", "|C:\\a\\b", 0, true, "|C:\\a\\x"},
        {"file", "|\\dir", 0, true, "|\\dir\\file"},
        {"|\\x", "|\\\\srv\\share", 0, false, "|\\x"},  // a refused "|" path keeps its own text
    };
    for (const Case& c : cases) {
        String path(c.path);
        EXPECT_EQ(MakeAbsolutePath(path, c.base, c.options), c.changed) << c.path << " against " << c.base;
        EXPECT_EQ(Std(path), c.expected) << c.path << " against " << c.base;
    }
}

// A colon may stand only after a drive letter at the start, and a double backslash only at the
// very start, where it names a server. A "|" is valid only as the leading mark.
TEST(PathRulesTest, Validity) {
    struct Case {
        const char* path;
        // The flags loosen or tighten one rule each: PathAllowAsterisk admits "*" but still
        // refuses "?", while PathAllowWildcards admits both.
        int options;
        bool valid;
    };
    const Case cases[] = {
        {"C:\\dir\\file.txt", 0, true},
        {"file", 0, true},
        {"", 0, false},
        {"   ", 0, true},   // blanks are characters ...
        {"   ", PathTrimBlanks, false},  // ... unless they are trimmed
        {" C:\\x ", PathTrimBlanks, true},
        {"\"C:\\x\"", 0, true},  // enclosing quotes are ignored
        {"\"\"", 0, false},
        {"\"C:\\x", 0, false},
        {"|C:\\" U_NIHON, 0, true},
        {"\\\\srv\\share", 0, true},  // UNC
        {"C:\\a\\\\b", 0, false},    // two backslashes after the start
        {"\\\\\\srv", 0, false},
        {"C:\\a:b", 0, false},
        {"1:\\x", 0, false},
        {":x", 0, false},
        {"C:\\*.txt", 0, false},
        {"C:\\*.txt", PathAllowAsterisk, true},
        {"C:\\?.txt", PathAllowAsterisk, false},
        {"C:\\?*.txt", PathAllowWildcards, true},
        {"a/b", 0, false},
        {"a<b", 0, false},
        {"a>b", 0, false},
        {"a|b", 0, false},
        {"a;b", 0, false},
        {"a\"b", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidPath(c.path, c.options), c.valid) << c.path << " / " << c.options;
    // The length is passed because the text would otherwise end at "a", which is a valid name, and
    // the zero byte would go untested.
    EXPECT_FALSE(IsValidPath(String("a\0b", 3)));

    struct Name {
        const char* name;
        bool valid;
    };
    // "." and ".." stand for the folder itself and its parent, so they are refused as names, while
    // "..." is an ordinary name. Wildcards and colons are refused here without any option to allow
    // them.
    const Name names[] = {{"file.txt", true}, {"...", true}, {"", false}, {".", false},
                          {"..", false},      {"a*b", false}, {"a?b", false}, {"a:b", false}};
    for (const Name& n : names) EXPECT_EQ(IsValidListingName(n.name), n.valid) << n.name;
}

TEST(PathRulesTest, FileErrorMessages) {
    EXPECT_STREQ(FileErrorMessage(FileSuccess), "Success.");
    EXPECT_STREQ(FileErrorMessage(FileLocked), "The file is locked by another application.");
    EXPECT_STREQ(FileErrorMessage(FileReadOnly), "The file's Read-Only attribute is set.");
    EXPECT_STREQ(FileErrorMessage(FileDeviceNotReady), "The device is not ready (usually because no disk is inserted).");
    EXPECT_STREQ(FileErrorMessage(FileNoSuchDrive), "The drive does not exist.");
    // Codes without a text of their own, negative ones included, get the general sentence, so the
    // result can be shown for any of these values.
    for (int code : {-1, 22, 1000}) EXPECT_STREQ(FileErrorMessage(code), "An unknown error occurred.") << code;
}

// Drive C exists; C:\ro.txt is read-only. Counts the questions asked.
class FakeProbe : public FileErrorProbe {
public:
    bool DriveExists(char letter) const override {
        ++questions;
        return letter == 'C' || letter == 'c';
    }
    bool IsReadOnly(const String& path) const override {
        ++questions;
        // Compared without letter case, as Windows file names are.
        return path.EqualsNoCase("C:\\ro.txt");
    }
    // Mutable because both questions are const members and still have to count.
    mutable int questions = 0;
};

TEST(PathRulesTest, SystemErrorMapping) {
    struct Case {
        uint32_t error;
        const char* path;
        bool write;
        int expected;
        // How often the probe may be asked. A question is allowed only where its answer decides
        // the result: a missing path with a drive letter asks for the drive, and a denied write
        // asks for the read-only attribute. "x\y" has no letter to ask about, and a denied read
        // asks nothing.
        int questions;
    };
    const Case cases[] = {
        {WinError::FileNotFound, "C:\\x", false, FileNotFound, 0},
        {WinError::PathNotFound, "C:\\x\\y", false, FileFolderMissing, 1},
        {WinError::PathNotFound, "Q:\\x\\y", false, FileNoSuchDrive, 1},  // a letter that names no drive
        {WinError::PathNotFound, "|q:\\x", false, FileNoSuchDrive, 1},
        {WinError::PathNotFound, "x\\y", false, FileFolderMissing, 0},
        {WinError::InvalidDrive, "Q:\\x", false, FileNoSuchDrive, 0},
        {WinError::TooManyOpenFiles, "C:\\x", false, FileTooManyOpen, 0},
        {WinError::AccessDenied, "C:\\ro.txt", true, FileReadOnly, 1},
        {WinError::AccessDenied, "C:\\rw.txt", true, FileAccessDenied, 1},
        {WinError::AccessDenied, "C:\\ro.txt", false, FileAccessDenied, 0},  // read access: never read-only
        {WinError::NotReady, "A:\\x", false, FileDeviceNotReady, 0},
        {WinError::SharingViolation, "C:\\x", false, FileLocked, 0},
        {WinError::RemoteNotListening, "\\\\s\\x", false, FileBadNetworkPath, 0},
        {WinError::BadNetPath, "\\\\s\\x", false, FileBadNetworkPath, 0},
        {WinError::NetNameDeleted, "\\\\s\\x", false, FileBadNetworkPath, 0},
        {WinError::NetworkAccessDenied, "\\\\s\\x", false, FileBadNetworkPath, 0},
        {WinError::BadNetName, "\\\\s\\x", false, FileBadNetworkPath, 0},
        {WinError::NoNetOrBadPath, "\\\\s\\x", false, FileBadNetworkPath, 0},
        {WinError::FileExists, "C:\\x", false, FileAlreadyExists, 0},
        {WinError::InvalidParameter, "C:\\x", false, FileInvalidParameter, 0},
        {WinError::InvalidName, "C:\\x", false, FileInvalidName, 0},
        {WinError::Success, "C:\\x", false, FileUnknownError, 0},
        {1392, "C:\\x", false, FileUnknownError, 0},
    };
    for (const Case& c : cases) {
        // A new probe for each row, so that the count starts at 0.
        FakeProbe probe;
        EXPECT_EQ(FileErrorFromSystemError(c.error, c.path, c.write, &probe), c.expected) << c.error << " " << c.path;
        EXPECT_EQ(probe.questions, c.questions) << c.error << " " << c.path;
    }
    // The probe is optional. Without it nobody can say that drive Q is missing, so the result is
    // the folder error instead of FileNoSuchDrive.
    EXPECT_EQ(FileErrorFromSystemError(WinError::PathNotFound, "Q:\\x", false, nullptr), FileFolderMissing);
}

TEST(PathRulesTest, WideForms) {
    // The "|" only tells how the bytes are encoded and does not appear in the wide text.
    EXPECT_TRUE(PathToWide("C:\\x").Equals(String::FromWide(u"C:\\x")));
    EXPECT_TRUE(PathToWide("|C:\\" U_UMLAUT).Equals(String::FromWide(u"C:\\\u00FC")));
    EXPECT_TRUE(PathToWide("C:\\" CP_EACUTE).Equals(String::FromWide(u"C:\\\u00E9")));
    // Back: plain ANSI when the code page has every character, else "|" and UTF-8.
    EXPECT_EQ(Std(WideToPathForm(String::FromWide(u"C:\\\u00E9\u20AC"))), "C:\\" CP_EACUTE "\x80");
    EXPECT_EQ(Std(WideToPathForm(String::FromWide(u"C:\\\u65E5\u672C"))), "|C:\\" U_NIHON);
    EXPECT_EQ(Std(WideToPathForm(String())), "");
}

// The product's name is a text of the installation data and a name in paths: the UTF-8 form after a byte-order mark
// and the "|" form map onto each other; a text of the code page is the same in both.
TEST(PathRulesTest, InterfaceTextsAsPaths) {
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {"Tool", "Tool"},
        {"Caf" CP_EACUTE, "Caf" CP_EACUTE},
        {"\xEF\xBB\xBF" U_NIHON " Tool", "|" U_NIHON " Tool"},
        {"", ""},
    };
    // Each row is checked in both directions. That works only for texts in the form the functions
    // themselves produce, which is why the "|" path that fits the code page is tested apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Std(InterfaceTextAsPath(c.text)), c.path) << c.text;
        EXPECT_EQ(Std(PathAsInterfaceText(c.path)), c.text) << c.path;
    }
    // A "|" path that code page 1252 holds comes back as 8-bit text.
    EXPECT_EQ(Std(PathAsInterfaceText("|Caf\xC3\xA9")), "Caf" CP_EACUTE);
}

// Letter case, a closing backslash and the form of the path make no difference.
TEST(PathRulesTest, SamePathAcrossForms) {
    EXPECT_TRUE(SamePath(String("C:\\Users\\Public\\Desktop"), String("c:\\users\\public\\DESKTOP\\")));
    EXPECT_TRUE(SamePath(String("|C:\\Caf\xC3\xA9"), String("C:\\CAF\xC9")));  // UTF-8 and code page 1252
    EXPECT_TRUE(SamePath(String("|C:\\\xE6\x97\xA5\\"), String("|c:\\\xE6\x97\xA5")));
    EXPECT_FALSE(SamePath(String("C:\\a"), String("C:\\a\\b")));
    // A conversion to the code page would replace the Japanese character with "?" and make these
    // two look equal.
    EXPECT_FALSE(SamePath(String("|C:\\\xE6\x97\xA5"), String("C:\\?")));
}

}  // namespace
