/*
 * Splits command-line text into atoms and turns them into option values. CommandLineTail cuts off
 * the program part, ParseCommandLine reads the switches from the rest, and CommandLineFromUtf8
 * then converts the values in place. EarlyCommandLineOptions walks the same atoms on its own and
 * carries on past bad ones. The string views returned here point into the caller's text, so that
 * text must outlive them.
 */
#include "services/command_line.h"

#include "core/format.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"

namespace {

// The text after its first n characters (n never exceeds the size here: every caller has matched a prefix
// of that length). Unlike substr, it cannot throw, which keeps exception support out of the stub.
std::string_view After(std::string_view text, size_t n) {
    size_t k = n < text.size() ? n : text.size();
    return std::string_view(text.data() + k, text.size() - k);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Only a to z change, so matching does not depend on the locale and the bytes of a UTF-8 character
// match only themselves.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

String Unquoted(std::string_view value) {
    String text(value.data(), static_cast<int>(value.size()));
    text.Unquote();
    return text;
}

// The values of /r: and /b1: to /b3: come after their opening quote: the closing quote is dropped and a
// backquote stands for a double quote, so commands can carry quoted arguments.
String QuotedCommand(std::string_view value) {
    // The closing quote goes before the backquotes are replaced, so a command that ends in a
    // quoted argument keeps that argument's quote: "app `my file`" becomes app "my file".
    if (!value.empty() && value.back() == '"') value.remove_suffix(1);
    String text(value.data(), static_cast<int>(value.size()));
    text.Replace("`", "\"");
    return text;
}

// In batch commands "~~" separates lines.
String BatchLines(std::string_view value) {
    String text = QuotedCommand(value);
    text.Replace("~~", "\r\n");
    return text;
}

// An atom wholly in double quotes, with none inside, loses them: launchers that quote every argument that
// holds a blank turn /d:"C:\Some Dir" into "/d:C:\Some Dir".
std::string_view WithoutEnclosingQuotes(std::string_view atom) {
    // The size test also lets an empty atom through unchanged, before front and back are called on
    // it; EarlyCommandLineOptions relies on this.
    if (atom.size() < 2 || atom.front() != '"' || atom.back() != '"') return atom;
    std::string_view inner(atom.data() + 1, atom.size() - 2);
    // Only a quoted switch is unwrapped; any other quoted word keeps its quotes and is then not
    // taken for a switch.
    if (inner.empty() || (inner.front() != '/' && inner.front() != '-')) return atom;
    return inner.find('"') == std::string_view::npos ? inner : atom;
}

}  // namespace

std::string_view NextCommandLineAtom(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    size_t start = pos;
    bool quoted = false;
    while (pos < text.size() && (quoted || !IsBlank(text[pos]))) {
        // A quote switches the state wherever it stands, so /d:"C:\Some Dir"\Sub is one atom. A
        // quote that is never closed makes the atom run to the end of the text.
        if (text[pos] == '"') quoted = !quoted;
        ++pos;
    }
    return std::string_view(text.data() + start, pos - start);
}

// Options read before a bad atom stay set in the result, so usageError has to be checked before
// they are used. When a switch with a value is repeated, the later value replaces the earlier one.
CommandLineResult ParseCommandLine(std::string_view tail) {
    CommandLineResult result;
    CommandLine& o = result.options;
    size_t pos = 0;
    for (int examined = 0; examined < kMaxCommandLineAtoms; ++examined) {
        std::string_view atom = NextCommandLineAtom(tail, pos);
        // Blanks are skipped before an atom is taken, so an empty one can only mean the end of the
        // text. It also guarantees a first character for the front calls below.
        if (atom.empty()) break;
        atom = WithoutEnclosingQuotes(atom);
        if (atom.front() != '/' && atom.front() != '-') {
            result.usageError.Append("Unexpected command line parameter:\n").Append(atom.data(), static_cast<int>(atom.size()));
            return result;
        }
        std::string_view rest = After(atom, 1);
        // The switches are tried in this order; the first match wins ("U" catches every atom that begins
        // with "u" and is not caught before it).
        if (EqualsNoCase(rest, "A")) {
            o.AutomaticMode = true;
        } else if (StartsWithNoCase(rest, "D:")) {
            o.InstallDir = Unquoted(After(rest, 2));
        } else if (StartsWithNoCase(rest, "N:")) {
            o.ProductName = Unquoted(After(rest, 2));
        } else if (StartsWithNoCase(rest, "P:")) {
            o.PasswordAnswer = Unquoted(After(rest, 2));
            // Kept apart from the text, so that "/p:" with nothing after it still counts as an
            // answer.
            o.PasswordGiven = true;
        } else if (StartsWithNoCase(rest, "L:")) {
            o.LogFile = Unquoted(After(rest, 2));
        } else if (StartsWithNoCase(rest, "U")) {
            o.UninstallMode = true;
            std::string_view value = After(rest, 1);
            // A name is taken only after a colon: "/u:Name" sets it, while "/uninstall" turns the
            // mode on and leaves the name empty.
            if (!value.empty() && value.front() == ':') o.UninstallName = Unquoted(After(value, 1));
        } else if (StartsWithNoCase(rest, "R:\"")) {
            // The opening quote is part of the pattern, as it is for the batch switches below, so
            // /r:app.exe without quotes falls through to the illegal atom error.
            o.RunAfterInstall = QuotedCommand(After(rest, 3));
        } else if (StartsWithNoCase(rest, "B1:\"")) {
            o.ExtraPreBatch = BatchLines(After(rest, 4));
        } else if (StartsWithNoCase(rest, "B2:\"")) {
            o.ExtraPostBatch = BatchLines(After(rest, 4));
        } else if (StartsWithNoCase(rest, "B3:\"")) {
            o.ExtraExitBatch = BatchLines(After(rest, 4));
        } else if (EqualsNoCase(rest, "MIN")) {
            o.MinimizedBackground = true;
        } else if (rest == "?") {
            // Parsing goes on after this, so a bad atom further along still sets usageError beside
            // the request.
            o.UsageRequested = true;
        } else if (!rest.empty()) {
            result.usageError.Append("Illegal command line atom:\n").Append(atom.data(), static_cast<int>(atom.size()));
            return result;
        }
        // An atom that is only "/" or "-" is ignored.
    }
    return result;
}

std::string_view CommandLineProgram(std::string_view line) {
    size_t start = 0, end = line.size();
    while (start < end && IsBlank(line[start])) ++start;
    while (end > start && IsBlank(line[end - 1])) --end;
    std::string_view trimmed(line.data() + start, end - start);
    if (!trimmed.empty() && trimmed.front() == '"') {
        size_t close = trimmed.find('"', 1);
        // The opening quote is at index 0, so close - 1 is the length between the quotes: "a b"
        // closes at 4 and gives 3 characters. Without a closing quote everything after the opening
        // one is the program.
        const size_t length = close == std::string_view::npos ? trimmed.size() - 1 : close - 1;
        return std::string_view(trimmed.data() + 1, length);
    }
    size_t stop = 0;
    while (stop < trimmed.size() && !IsBlank(trimmed[stop])) ++stop;
    return std::string_view(trimmed.data(), stop);
}

// Must find the end of the program part by the same rule as CommandLineProgram, or text would be
// lost or read twice. An unclosed quote takes the whole line and leaves an empty tail.
std::string_view CommandLineTail(std::string_view line) {
    size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    if (p < line.size() && line[p] == '"') {
        size_t close = line.find('"', p + 1);
        p = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (p < line.size() && !IsBlank(line[p])) ++p;
    }
    while (p < line.size() && IsBlank(line[p])) ++p;
    return After(line, p);
}

namespace {

// An empty value is returned as it is, so an option that was not given remains empty.
String Utf8ToPath(const String& utf8) { return utf8.IsEmpty() ? utf8 : WideToPathForm(Utf8ToWide(utf8)); }
String Utf8ToAnsi(const String& utf8) { return utf8.IsEmpty() ? utf8 : WideToAnsi(Utf8ToWide(utf8)); }

}  // namespace

// Run this once on the result of ParseCommandLine: it reads its input as UTF-8, and a second pass
// would decode text that has already been converted.
void CommandLineFromUtf8(CommandLineResult& result) {
    CommandLine& o = result.options;
    for (String* path : {&o.InstallDir, &o.LogFile, &o.RunAfterInstall, &o.UninstallName}) *path = Utf8ToPath(*path);
    o.ProductName = WideToInterfaceText(Utf8ToWide(o.ProductName));
    for (String* text : {&o.PasswordAnswer, &o.ExtraPreBatch, &o.ExtraPostBatch, &o.ExtraExitBatch,
                         &result.usageError})
        *text = Utf8ToAnsi(*text);
}

// Uses the same atom limit and unwrapping as ParseCommandLine, so both see the same atoms; the two
// must be changed together. LogFile is still UTF-8 here, since no conversion takes place.
CommandLine EarlyCommandLineOptions(std::string_view tail) {
    CommandLine o;
    size_t pos = 0;
    for (int examined = 0; examined < kMaxCommandLineAtoms; ++examined) {
        std::string_view atom = WithoutEnclosingQuotes(NextCommandLineAtom(tail, pos));
        if (atom.empty()) break;
        // Where ParseCommandLine stops with an error, this goes on, so a log switch after a stray
        // word is still found.
        if (atom.front() != '/' && atom.front() != '-') continue;
        std::string_view rest = After(atom, 1);
        if (EqualsNoCase(rest, "A")) o.AutomaticMode = true;
        else if (StartsWithNoCase(rest, "L:")) o.LogFile = Unquoted(After(rest, 2));
    }
    return o;
}

// The message is passed as an argument and not joined into the format, so a percent sign in an
// atom it quotes is printed as it stands. The argument order must follow the two %s: message
// first, then program name.
int FormatUsageText(char* out, int capacity, const char* message, const char* programName) {
    return FormatInto(out, capacity,
                      "%s\r\n\r\nUsage:\r\n%s [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] "
                      "[/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/p:\"password\"] [/l:\"file\"]\r\n\r\n"
                      "/a                  \tAutomatic mode.\r\n"
                      "/d:\"dir\"        \tOverride installation directory.\r\n"
                      "/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
                      "/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
                      "/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
                      "/n:\"name\"\tOverride product name.\r\n"
                      "/u:\"name\"\tUninstall product by name.\r\n"
                      "/r:\"program\"\tRun the specified program after a successful installation.\r\n"
                      "/p:\"password\"\tAnswer the password page (for automatic mode).\r\n"
                      "/l:\"file\"        \tWrite the log of the run to this file.",
                      message, programName);
}
