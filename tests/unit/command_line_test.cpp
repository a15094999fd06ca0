/*
 * Feeds whole command lines to the parser and compares the options or the usage error that come
 * back. ParseCommandLine is driven by a table, EarlyCommandLineOptions by a second one that also
 * holds lines the parser refuses, and the splitting into atoms, program and tail is checked on its
 * own. CommandLineFromUtf8 works on a finished parse result, so those tests parse first and
 * convert afterwards. The last test covers the usage text and how it is cut to a small area.
 */
#include "services/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One line and its outcome. `expected` is compared only if `usageError` is "", so what a refused
// row puts there has no effect.
struct Case {
    const char* line;
    const char* usageError;  // "" when the line is accepted
    CommandLine expected;
};

// Builds an expected result from the defaults plus the fields the lambda sets. Fields left alone
// keep their defaults, so a row also fails when the parser sets an option the line did not ask
// for. The lambdas must not capture anything, or they would not convert to this function pointer.
CommandLine With(void (*set)(CommandLine&)) {
    CommandLine c;
    set(c);
    return c;
}

const std::vector<Case> kCases = {
    {"", "", {}},
    {"   \t ", "", {}},
    {"/a", "", With([](CommandLine& c) { c.AutomaticMode = true; })},
    {"/A", "", With([](CommandLine& c) { c.AutomaticMode = true; })},
    {"-a", "", With([](CommandLine& c) { c.AutomaticMode = true; })},
    {"/auto", "Illegal command line atom:\n/auto", {}},
    {"/x", "Illegal command line atom:\n/x", {}},
    {"foo", "Unexpected command line parameter:\nfoo", {}},
    {"/a foo", "Unexpected command line parameter:\nfoo", {}},
    {"\"quoted arg\"", "Unexpected command line parameter:\n\"quoted arg\"", {}},
    {"/a /d:\"C:\\x y\" /n:One /n:Two", "", With([](CommandLine& c) {
         c.AutomaticMode = true;
         c.InstallDir = "C:\\x y";
         // /n is given twice and the later value replaces "One".
         c.ProductName = "Two";
     })},
    {"/d:C:\\plain", "", With([](CommandLine& c) { c.InstallDir = "C:\\plain"; })},
    {"/D:\"half", "", With([](CommandLine& c) { c.InstallDir = "\"half"; })},
    {"/n:\"My Product\"", "", With([](CommandLine& c) { c.ProductName = "My Product"; })},
    {"/p:\"Se cret\" /a", "", With([](CommandLine& c) {
         c.PasswordAnswer = "Se cret";
         // The flag is separate from the text because an empty answer looks the same as none:
         // "/p:" leaves PasswordAnswer empty and is told apart by this flag alone.
         c.PasswordGiven = true;
         c.AutomaticMode = true;
     })},
    {"/p:", "", With([](CommandLine& c) { c.PasswordGiven = true; })},  // an empty answer is still an answer
    {"/u", "", With([](CommandLine& c) { c.UninstallMode = true; })},
    {"/uninstall", "", With([](CommandLine& c) { c.UninstallMode = true; })},
    {"/u:\"Hello World\"", "", With([](CommandLine& c) {
         c.UninstallMode = true;
         c.UninstallName = "Hello World";
     })},
    {"-U:Hello", "", With([](CommandLine& c) {
         c.UninstallMode = true;
         c.UninstallName = "Hello";
     })},
    {"/r:prog", "Illegal command line atom:\n/r:prog", {}},
    {"/r:\"C:\\app.exe `a b`\"", "", With([](CommandLine& c) { c.RunAfterInstall = "C:\\app.exe \"a b\""; })},
    {"/R:\"app\"", "", With([](CommandLine& c) { c.RunAfterInstall = "app"; })},
    {"/b1:\"echo one~~echo two\"", "", With([](CommandLine& c) { c.ExtraPreBatch = "echo one\r\necho two"; })},
    {"/b2:\"copy `a b` c\"", "", With([](CommandLine& c) { c.ExtraPostBatch = "copy \"a b\" c"; })},
    {"/B3:\"x~~~y\"", "", With([](CommandLine& c) { c.ExtraExitBatch = "x\r\n~y"; })},
    {"/b1:echo", "Illegal command line atom:\n/b1:echo", {}},
    {"/b4:\"x\"", "Illegal command line atom:\n/b4:\"x\"", {}},
    {"/MIN", "", With([](CommandLine& c) { c.MinimizedBackground = true; })},
    {"/minimum", "Illegal command line atom:\n/minimum", {}},
    {"/ - /a", "", With([](CommandLine& c) { c.AutomaticMode = true; })},
    {"\r\n/a\t/min\n", "", With([](CommandLine& c) {
         c.AutomaticMode = true;
         c.MinimizedBackground = true;
     })},
    // Only the first 19 atoms are examined: the illegal 20th atom and everything after it are ignored.
    {"/a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /n:last /x /bad junk", "",
     With([](CommandLine& c) {
         c.AutomaticMode = true;
         // Eighteen /a stand before it, so /n:last is the 19th atom and still counts. In the next
         // row /x has that 19th place and is therefore reported.
         c.ProductName = "last";
     })},
    {"/a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /x", "Illegal command line atom:\n/x",
     With([](CommandLine& c) { c.AutomaticMode = true; })},
    // Launchers that quote each argument with a blank as a whole.
    {"\"/d:C:\\Some Dir\" \"/n:My Product\"", "", With([](CommandLine& c) {
         // The outer quotes enclose the switch as well as its value. They are taken off the whole
         // atom, and the blank inside stays part of the value.
         c.InstallDir = "C:\\Some Dir";
         c.ProductName = "My Product";
     })},
    {"\"/a\"", "", With([](CommandLine& c) { c.AutomaticMode = true; })},
    {"\"/d:\"x\"\"", "Unexpected command line parameter:\n\"/d:\"x\"\"", {}},  // quotes inside: not a whole atom
    {"\"not a switch\"", "Unexpected command line parameter:\n\"not a switch\"", {}},
    {"/l:\"C:\\logs\\set up.log\" /a", "", With([](CommandLine& c) {
         c.LogFile = "C:\\logs\\set up.log";
         c.AutomaticMode = true;
     })},
    {"/L:C:\\x.log", "", With([](CommandLine& c) { c.LogFile = "C:\\x.log"; })},
    {"/l", "Illegal command line atom:\n/l", {}},
    {"/?", "", With([](CommandLine& c) { c.UsageRequested = true; })},
    {"-? /a", "", With([](CommandLine& c) {
         c.UsageRequested = true;
         c.AutomaticMode = true;
     })},
    {"/??", "Illegal command line atom:\n/??", {}},
};

TEST(CommandLine, ParsesEveryCaseOfTheTable) {
    for (const Case& c : kCases) {
        // Adds the line to each failure message below, which would otherwise not tell which row
        // failed.
        SCOPED_TRACE(c.line);
        CommandLineResult r = ParseCommandLine(c.line);
        EXPECT_STREQ(r.usageError.Text(), c.usageError);
        // A refused line ends here: its options may be partly filled and are not part of what the
        // table promises.
        if (!r.usageError.IsEmpty()) continue;
        const CommandLine& o = r.options;
        EXPECT_EQ(o.AutomaticMode, c.expected.AutomaticMode);
        EXPECT_EQ(o.UninstallMode, c.expected.UninstallMode);
        EXPECT_EQ(o.MinimizedBackground, c.expected.MinimizedBackground);
        EXPECT_STREQ(o.ProductName.Text(), c.expected.ProductName.Text());
        EXPECT_STREQ(o.InstallDir.Text(), c.expected.InstallDir.Text());
        EXPECT_STREQ(o.UninstallName.Text(), c.expected.UninstallName.Text());
        EXPECT_STREQ(o.RunAfterInstall.Text(), c.expected.RunAfterInstall.Text());
        EXPECT_STREQ(o.ExtraPreBatch.Text(), c.expected.ExtraPreBatch.Text());
        EXPECT_STREQ(o.ExtraPostBatch.Text(), c.expected.ExtraPostBatch.Text());
        EXPECT_STREQ(o.ExtraExitBatch.Text(), c.expected.ExtraExitBatch.Text());
        EXPECT_STREQ(o.PasswordAnswer.Text(), c.expected.PasswordAnswer.Text());
        EXPECT_EQ(o.PasswordGiven, c.expected.PasswordGiven);
        EXPECT_STREQ(o.LogFile.Text(), c.expected.LogFile.Text());
        EXPECT_EQ(o.UsageRequested, c.expected.UsageRequested);
    }
}

// Automatic mode and the log file are known before a usage error is reported, wherever they stand.
TEST(CommandLine, EarlyOptionsAreFoundAroundBadAtoms) {
    // Only the two early options are listed, since the test looks at nothing else in the result.
    struct Early {
        const char* line;
        bool automatic;
        const char* logFile;
    };
    const Early cases[] = {
        {"", false, ""},
        {"/x /a", true, ""},
        {"foo -A /l:\"C:\\a b.log\"", true, "C:\\a b.log"},
        {"\"/l:C:\\a b.log\" /auto", false, "C:\\a b.log"},
        {"/a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /a /l:late.log", true, ""},  // the 20th atom
        {"/n:a /l:first.log /l:second.log", false, "second.log"},
    };
    for (const Early& c : cases) {
        SCOPED_TRACE(c.line);
        // The result has no error text: atoms that ParseCommandLine would refuse are passed over
        // here. "/x /a" still gives automatic mode, and "/auto" does not count as /a.
        CommandLine o = EarlyCommandLineOptions(c.line);
        EXPECT_EQ(o.AutomaticMode, c.automatic);
        EXPECT_STREQ(o.LogFile.Text(), c.logFile);
    }
}

TEST(CommandLine, AtomsKeepTheirQuotedBlanks) {
    // Three cases in one text: a quoted blank after a switch, quotes that open in the middle of an
    // atom, and a quote left open, which runs to the end of the text.
    std::string_view text = "  /d:\"a b\"\tx\"y z\"w \"open to end";
    size_t pos = 0;
    std::vector<std::string> atoms;
    // NextCommandLineAtom moves `pos` past the atom it returns, so each call must get the same
    // text and the same `pos`. An empty atom means the end.
    for (std::string_view a = NextCommandLineAtom(text, pos); !a.empty(); a = NextCommandLineAtom(text, pos))
        atoms.emplace_back(a);
    EXPECT_EQ(atoms, (std::vector<std::string>{"/d:\"a b\"", "x\"y z\"w", "\"open to end"}));
}

TEST(CommandLine, ProgramPartAndTailOfAWholeLine) {
    // The program loses its quotes and the tail loses its leading blanks but keeps trailing ones,
    // as "/a /d:x " shows. An unclosed quote makes the whole rest the program and leaves no tail.
    // An empty pair of quotes gives an empty program, with the tail starting right behind it.
    struct {
        const char* line;
        const char* program;
        const char* tail;
    } cases[] = {
        {"", "", ""},
        {"setup.exe", "setup.exe", ""},
        {"  C:\\setup.exe   /a /d:x ", "C:\\setup.exe", "/a /d:x "},
        {"\"C:\\My Files\\setup.exe\" /a", "C:\\My Files\\setup.exe", "/a"},
        {"\"C:\\No Close /a", "C:\\No Close /a", ""},
        {"\"\"/a", "", "/a"},
        {"setup\t/u:\"A B\"", "setup", "/u:\"A B\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(CommandLineProgram(c.line)), c.program) << c.line;
        EXPECT_EQ(std::string(CommandLineTail(c.line)), c.tail) << c.line;
    }
}

// The line arrives as UTF-8: paths and the product's key name the code page cannot hold take the "|" form, the
// product's name the UTF-8 form of the installation data's texts, other texts the code page's.
TEST(CommandLine, Utf8ValuesTakeThePathFormOrTheCodePage) {
    // A hex escape takes in every hex digit that follows it, so a digit or a letter from a to f
    // directly after one would need a split literal. Here a dot, a blank, a quote or a backslash
    // ends each of them.
    CommandLineResult r = ParseCommandLine(
        "/d:\"C:\\\xE6\x97\xA5\xE6\x9C\xAC\" /l:C:\\\xC3\xA9.log /r:\"C:\\\xD0\x97.exe\" "
        "/n:\xE6\x97\xA5 /u:\"Caf\xC3\xA9\" /p:\xC3\xA9 /b1:\"echo \xE6\x97\xA5\"");
    // Converts the values in place, after the atoms have been split and recognised in their UTF-8
    // form.
    CommandLineFromUtf8(r);
    const CommandLine& o = r.options;
    // One character outside the code page is enough: the whole path then stays UTF-8 behind the
    // "|".
    EXPECT_EQ(std::string(o.InstallDir.Text()), "|C:\\\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(std::string(o.LogFile.Text()), "C:\\\xE9.log");  // code page 1252 holds it
    EXPECT_EQ(std::string(o.RunAfterInstall.Text()), "|C:\\\xD0\x97.exe");
    // The three bytes in front are the UTF-8 byte order mark, which tells this form from a code
    // page text.
    EXPECT_EQ(std::string(o.ProductName.Text()), "\xEF\xBB\xBF\xE6\x97\xA5");
    EXPECT_EQ(std::string(o.UninstallName.Text()), "Caf\xE9");
    EXPECT_EQ(std::string(o.PasswordAnswer.Text()), "\xE9");
    // The three bytes of one character become a single "?", so the conversion replaces characters
    // and not bytes.
    EXPECT_EQ(std::string(o.ExtraPreBatch.Text()), "echo ?");

    // The two names with their roles exchanged: a product name that fits the code page gets no
    // mark, and an uninstall name that does not fit gets the "|".
    CommandLineResult names = ParseCommandLine("/n:\"Caf\xC3\xA9\" /u:\"\xE6\x97\xA5\xE6\x9C\xAC Tool\"");
    CommandLineFromUtf8(names);
    EXPECT_EQ(std::string(names.options.ProductName.Text()), "Caf\xE9");
    EXPECT_EQ(std::string(names.options.UninstallName.Text()), "|\xE6\x97\xA5\xE6\x9C\xAC Tool");

    // The error text quotes the user's atom, so it is converted too: the bytes C3 A9 become the
    // single byte E9.
    CommandLineResult bad = ParseCommandLine("/\xC3\xA9");
    CommandLineFromUtf8(bad);
    EXPECT_EQ(std::string(bad.usageError.Text()), "Illegal command line atom:\n/\xE9");
}

TEST(CommandLine, UsageTextNamesTheProgramAndIsCutToItsArea) {
    char text[4096];
    int n = FormatUsageText(text, sizeof text, "Product name required", "setup.exe");
    std::string s(text, n);
    // rfind with position 0 can only match at the very start, so this is a test for the beginning
    // of the text.
    EXPECT_EQ(s.rfind("Product name required\r\n\r\nUsage:\r\nsetup.exe [/a] [/b1:\"commands\"]", 0), 0u);
    EXPECT_NE(s.find("\r\n/u:\"name\"\tUninstall product by name.\r\n"), std::string::npos);
    // 17 is the length of "run to this file." and must change along with that text.
    EXPECT_EQ(s.substr(s.size() - 17), std::string("run to this file."));

    // A long atom is cut, never written past the area; the result stays NUL-terminated.
    std::string huge = "Illegal command line atom:\n/" + std::string(10000, 'x');
    char small[64];
    n = FormatUsageText(small, sizeof small, huge.c_str(), "setup.exe");
    // The return value counts the characters stored, 64 - 1 = 63, and not the length the full text
    // would have had, as snprintf reports it.
    EXPECT_EQ(n, 63);
    EXPECT_EQ(small[63], '\0');
}

}  // namespace
