// The installer's command line: atoms, the nine switches, and the usage text.
#pragma once

#include <string_view>

#include "core/string.h"

struct CommandLine {
    bool AutomaticMode = false;        // "/a"
    bool UninstallMode = false;        // "/u" or "/u:name"
    bool MinimizedBackground = false;  // "MIN"
    String ProductName;           // "/n:"
    String InstallDir;            // "/d:"
    String UninstallName;         // "/u:"
    String RunAfterInstall;       // "/r:\"...\""
    String ExtraPreBatch;         // "/b1:\"...\""
    String ExtraPostBatch;        // "/b2:\"...\""
    String ExtraExitBatch;        // "/b3:\"...\""
    // "/p:": answers the password page in automatic mode (compared exactly, like the page compares).
    String PasswordAnswer;
    bool PasswordGiven = false;
    // "/l:": the file that receives the run's log from start-up on.
    String LogFile;
    // "/?": the usage is shown and the run ends with exit code 0.
    bool UsageRequested = false;
};

struct CommandLineResult {
    CommandLine options;
    // Empty when the command line is acceptable; otherwise the first line(s) of the usage box, such as
    // "Illegal command line atom:\n/x". Parsing stops at the first bad atom.
    String usageError;
};

// At most this many atoms are examined; anything after them is ignored.
constexpr int kMaxCommandLineAtoms = 19;

// Takes the next atom from text starting at pos: leading blanks are skipped, then a run of non-blank
// characters in which a part inside double quotes may hold blanks (the quotes stay in the atom).
// Returns an empty view at the end of the text.
std::string_view NextCommandLineAtom(std::string_view text, size_t& pos);

// Parses the command-line tail (the arguments without the program path). An atom wholly in double quotes
// without quotes inside ("/d:C:\Some Dir", as argument-list launchers write it) is read without them.
CommandLineResult ParseCommandLine(std::string_view tail);

// What must be known before a usage error can be reported: whether "/a" and "/l:" are among the atoms that are
// examined, wherever they stand (also after a bad atom). Only AutomaticMode and LogFile are set.
CommandLine EarlyCommandLineOptions(std::string_view tail);

// The program part of a whole command line and the arguments after it: the line is trimmed; the program part
// runs to the closing quote when it begins with one, else to the first blank. The tail starts after the blanks
// that follow the program part.
std::string_view CommandLineProgram(std::string_view line);
std::string_view CommandLineTail(std::string_view line);

// The command line is read as UTF-16 and parsed as UTF-8. Its values then take the forms the program works
// with: the paths (/d:, /l:, /r:) and the name of the product's key (/u:) the ANSI text where the code page holds
// it, else the "|" UTF-8 form; the product's name (/n:) a text of the installation data (code page 1252, else
// UTF-8 after a byte-order mark); the other texts (password, batch lines, the usage error) the ANSI text, a
// character the code page lacks as "?".
void CommandLineFromUtf8(CommandLineResult& result);

// Formats the usage box text for `message` and the program's own file name (without folder) into out,
// cut to capacity - 1 bytes. Returns the length.
int FormatUsageText(char* out, int capacity, const char* message, const char* programName);
