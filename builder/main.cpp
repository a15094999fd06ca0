// brackwater: the setup builder's command line.
//
// Exit codes: 0 success, 1 failure (the errors are printed), 2 a usage mistake.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/build_command.h"
#include "builder/inspect.h"
#include "builder/platform.h"
#include "builder/installer_reader.h"
#include "builder/progress_line.h"
#include "builder/verify_extract.h"

namespace {

// A command handler returns one of these and main passes it on as the exit code. The -1 that
// ParseInstallerArguments can return is not an exit code and has to go through Finished first.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// One row of the command table. The run function gets main's own argc and argv, so its arguments
// start at index 2. The synopsis has neither the program name nor a final line break, since the
// code printing it adds both; the help text is printed as it stands and must end with its own line
// break.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    int (*run)(int argc, char** argv);
};

// Declared ahead of the table that points to them, because their bodies look themselves up in that
// same table through FindCommand.
int Build(int argc, char** argv);
int Inspect(int argc, char** argv);
int Verify(int argc, char** argv);
int Extract(int argc, char** argv);

// Drives the dispatch in main, the usage list and the per-command help, so a new row is enough for
// a command to be found, listed and explained. The options themselves are parsed by hand in the
// handlers, so a change there needs the same change in the text here.
const Command kCommands[] = {
    {"build",
     "build PROJECT.toml -o setup.exe [--stub PATH] [--arch x86|x64] [--level fast|default|dense]\n"
     "        [--block-size N] [--quiet]",
     "  Builds an installer from a project file (see docs/project-file.md).\n"
     "  -o, --output FILE   the installer to write; written through FILE.partial, so a failed build leaves\n"
     "                      no output and an earlier installer untouched\n"
     "  --stub PATH         the stub to use; default brackwater-stub.exe (x86) or brackwater-stub64.exe (x64)\n"
     "                      beside this program\n"
     "  --arch x86|x64      the stub beside this program to use (default x86)\n"
     "  --level L           fast, default or dense compression\n"
     "  --block-size N      uncompressed bytes per archive block (default 32 MiB)\n"
     "  -q, --quiet         print errors and warnings only\n"
     "  On a terminal a progress line shows the bytes compressed, the rate and the time left.\n"
     "  SOURCE_DATE_EPOCH, when set, is the time stamp of every file the project does not date itself.\n",
     Build},
    {"inspect", "inspect setup.exe [--json]",
     "  Shows what an installer holds: the payload header, every installation-data field and the file\n"
     "  entries; of licence and readme documents the first line (--json: the whole text, in JSON).\n"
     "  Exit code 1 when the installer is damaged (what could be read is still shown).\n",
     Inspect},
    {"verify", "verify setup.exe [--quiet]",
     "  Makes every check the installer makes on its own payload, without installing: the section and the\n"
     "  payload header, the installation data, every archive block and every file entry, the program\n"
     "  checksum (when the product verifies checksums) and the uninstaller image. Exit code 0 when all\n"
     "  pass, 1 with the first problem named.\n",
     Verify},
    {"extract", "extract setup.exe -o DIR [--quiet]",
     "  Writes every file of the installer below DIR (a new or empty folder) with its folder and time\n"
     "  stamp. Files of the installation folder go to DIR itself; files bound elsewhere go to a folder named\n"
     "  after their root: {shared}, {fonts}, {system}, {uninstall}, {Name} for a folder variable %Name%,\n"
     "  {C} for a drive. The payload is checked as by verify.\n",
     Extract},
};

void PrintUsage(FILE* to) {
    std::fputs("Usage: brackwater <command> [options]\n\nCommands:\n", to);
    for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.synopsis);
    std::fputs("\n  brackwater <command> --help   what a command does and its options\n"
               "  brackwater --version           print the version\n"
               "  brackwater --help              print this text\n"
               "\nExit codes: 0 done, 1 failed (the problem is printed), 2 a usage mistake.\n",
               to);
}

// The comparison is exact and case-sensitive. The result points into the constant table, so it
// stays valid for the whole run; null means there is no such command.
const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Help that was asked for goes to standard output and counts as success, unlike the hint Usage
// prints to standard error.
int CommandHelp(const Command& c) {
    std::printf("Usage: brackwater %s\n\n%s", c.synopsis, c.help);
    return kExitOk;
}

// Returns the usage exit code, so a caller can report and leave in one statement. With a known
// command name the message ends with that command's synopsis, otherwise with a pointer to the
// general help.
int Usage(const std::string& problem, const char* command = nullptr) {
    std::fprintf(stderr, "brackwater: %s\n", problem.c_str());
    // FindCommand takes a std::string, which must not be made from a null pointer, so a missing
    // command name is sorted out before the call.
    if (const Command* c = command ? FindCommand(command) : nullptr)
        std::fprintf(stderr, "Usage: brackwater %s\n(brackwater %s --help says more)\n", c->synopsis, c->name);
    else
        std::fprintf(stderr, "(brackwater --help lists the commands)\n");
    return kExitUsage;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }
bool IsQuiet(const std::string& a) { return a == "--quiet" || a == "-q"; }

// Accepts the text only when all of it is a decimal number from min to max; out is left alone on
// failure. "64k" is refused because the parse stops at the k, and an empty text because the parse
// does not move at all.
bool ParseNumber(const char* text, long long min, long long max, long long& out) {
    // strtoll reports overflow through errno and does not clear it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

int Build(int argc, char** argv) {
    BuildOptions options;
    bool quiet = false;
    // Options and the project file may come in any order, and a repeated option overrides the
    // earlier one. Parsing stops at the first mistake or at a help flag, whichever comes first.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop does not see it
        // again. It is taken as it stands, even when it begins with a dash; null means the option
        // was the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (IsHelp(a)) return CommandHelp(*FindCommand("build"));
        if (IsQuiet(a)) {
            quiet = true;
        } else if (a == "-o" || a == "--output") {
            const char* v = value();
            if (!v) return Usage(a + " needs a file name", "build");
            options.output = v;
        } else if (a == "--stub") {
            const char* v = value();
            if (!v) return Usage("--stub needs a path", "build");
            options.stub = v;
        } else if (a == "--arch") {
            const char* v = value();
            // The null test has to come first, since strcmp may not be given a null pointer.
            if (!v || (std::strcmp(v, "x86") != 0 && std::strcmp(v, "x64") != 0))
                return Usage("--arch takes x86 or x64", "build");
            options.x64 = std::strcmp(v, "x64") == 0;
        } else if (a == "--level") {
            const char* v = value();
            // The numbers are the ones WritePayload accepts as its level: 0 fast, 1 default, 2
            // dense.
            if (v && std::strcmp(v, "fast") == 0) options.level = 0;
            else if (v && std::strcmp(v, "default") == 0) options.level = 1;
            else if (v && std::strcmp(v, "dense") == 0) options.level = 2;
            else return Usage("--level takes fast, default or dense", "build");
        } else if (a == "--block-size") {
            const char* v = value();
            long long n;
            // The upper bound is 67108864, the same as lz::kMaxCompressInput, so the value fits
            // the int it is cast to below. n is set only when ParseNumber succeeds and is not read
            // otherwise.
            if (!v || !ParseNumber(v, kMinArchiveBlockSize, 64ll << 20, n))
                return Usage("--block-size takes a number of bytes from " + std::to_string(kMinArchiveBlockSize) +
                                 " to " + std::to_string(64 << 20),
                             "build");
            options.blockSize = static_cast<int>(n);
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a + " for build", "build");
        } else if (options.project.empty()) {
            options.project = a;
        } else {
            return Usage("build takes one project file, not also " + a, "build");
        }
    }
    // Missing arguments can be reported only after the loop, because they may stand anywhere on
    // the command line.
    if (options.project.empty()) return Usage("build needs a project file", "build");
    if (options.output.empty()) return Usage("build needs -o setup.exe", "build");
    // An empty variable counts as unset. A malformed one ends the build before it starts, with
    // exit code 1 rather than 2, which is kept for mistakes on the command line.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        long long n;
        if (!ParseNumber(epoch, 0, 253402300799ll, n)) {
            std::fprintf(stderr, "brackwater: SOURCE_DATE_EPOCH must be a number of seconds, not \"%s\"\n", epoch);
            return kExitFailed;
        }
        options.sourceDateEpoch = n;
    }
    ProgressLine progress(!quiet && StandardErrorIsTerminal());
    // The callback refers to the local progress object, so that object has to outlive RunBuild.
    // When no line is shown the callback stays unset and the build reports nothing.
    if (progress.Shown()) options.progress = [&](uint64_t done, uint64_t total) { progress.Update(done, total); };
    BuildOutcome outcome = RunBuild(options);
    // The line is finished on success and failure alike, and before any message is printed, so
    // that the two do not mix.
    progress.Finish();
    // Warnings are printed even when the build succeeds and even with --quiet, which silences only
    // the progress line and the summary.
    for (const std::string& w : outcome.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    for (const std::string& e : outcome.errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!outcome.ok) {
        std::fprintf(stderr, "brackwater: no installer written\n");
        return kExitFailed;
    }
    if (!quiet) std::printf("%s\n", outcome.summary.c_str());
    return kExitOk;
}

// The one installer that inspect, verify and extract take, and their flags.
struct InstallerArguments {
    std::string path;
    std::string output;
    bool json = false;
    bool quiet = false;
};

// Fills args from the arguments after the command name. Returns kExitOk when the command can go
// on, -1 when help was printed, or the usage exit code after a message, so any non-zero result
// means the caller must stop.
int ParseInstallerArguments(const char* command, int argc, char** argv, bool takesJson, bool takesOutput,
                            InstallerArguments& args) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (IsHelp(a)) {
            CommandHelp(*FindCommand(command));
            return -1;
        }
        if (takesJson && a == "--json") {
            args.json = true;
        } else if (!takesJson && IsQuiet(a)) {
            // takesJson also decides about --quiet: a command that offers --json does not take it,
            // so "inspect --quiet" ends up as an unknown option.
            args.quiet = true;
        } else if (takesOutput && (a == "-o" || a == "--output")) {
            if (i + 1 >= argc) return Usage(a + " needs a folder", command);
            args.output = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a + " for " + command, command);
        } else if (args.path.empty()) {
            args.path = a;
        } else {
            return Usage(std::string(command) + " takes one installer, not also " + a, command);
        }
    }
    if (args.path.empty()) return Usage(std::string(command) + " needs an installer", command);
    if (takesOutput && args.output.empty()) return Usage(std::string(command) + " needs -o DIR", command);
    return kExitOk;
}

// kExitOk to go on; -1 when help was shown (the command then ends with kExitOk); else the usage exit code.
int Finished(int parsed) { return parsed == -1 ? kExitOk : parsed; }

int Inspect(int argc, char** argv) {
    InstallerArguments args;
    // kExitOk is 0, so the branch is entered only when the command has to end here, either after
    // help or after a usage mistake.
    if (int parsed = ParseInstallerArguments("inspect", argc, argv, true, false, args)) return Finished(parsed);
    InstallerContents contents;
    std::string error;
    if (!ReadInstallerFile(args.path, contents, error)) {
        std::fprintf(stderr, "brackwater: %s\n", error.c_str());
        return kExitFailed;
    }
    // The report is written before the damage is tested, so whatever could be read from a damaged
    // installer still reaches standard output.
    std::string report = args.json ? InspectJson(args.path, contents) : InspectText(args.path, contents);
    // Written by length, not as a format string, so percent signs or zero bytes in the report come
    // out unchanged.
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (contents.code != 0 || !contents.problem.empty()) {
        std::fprintf(stderr, "brackwater: %s: %s\n", args.path.c_str(), contents.problem.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int Verify(int argc, char** argv) {
    InstallerArguments args;
    if (int parsed = ParseInstallerArguments("verify", argc, argv, false, false, args)) return Finished(parsed);
    InstallerContents contents;
    std::string problem;
    if (!VerifyInstallerFile(args.path, contents, problem)) {
        std::fprintf(stderr, "brackwater: %s\n", problem.c_str());
        return kExitFailed;
    }
    if (!args.quiet)
        std::printf("%s: ok, %d files in %d archive bytes\n", args.path.c_str(), contents.header.FileCount,
                    contents.header.ArchiveLength);
    return kExitOk;
}

int Extract(int argc, char** argv) {
    InstallerArguments args;
    if (int parsed = ParseInstallerArguments("extract", argc, argv, false, true, args)) return Finished(parsed);
    ExtractOutcome outcome = ExtractInstallerFile(args.path, args.output);
    if (!outcome.ok) {
        std::fprintf(stderr, "brackwater: %s\n", outcome.error.c_str());
        // A failure part way can leave files in the folder; the count tells the user how many.
        if (outcome.files > 0)
            std::fprintf(stderr, "brackwater: %d files were written to %s before the problem\n", outcome.files,
                         args.output.c_str());
        return kExitFailed;
    }
    if (!args.quiet)
        std::printf("%s: %d files (%llu bytes)\n", args.output.c_str(), outcome.files,
                    static_cast<unsigned long long>(outcome.bytes));
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    // The version and help words are tested before the table, so a table row named "help" or
    // "version" would not be reached.
    if (command == "--version" || command == "version") {
        std::printf("brackwater %s\n", BW_VERSION_TEXT);
        return kExitOk;
    }
    if (IsHelp(command) || command == "help") {
        // "help build" prints the same as "build --help". An unknown name after help is a usage
        // mistake, while help alone falls through to the general text.
        if (command == "help" && argc > 2) {
            if (const Command* c = FindCommand(argv[2])) return CommandHelp(*c);
            return Usage(std::string("no command '") + argv[2] + "'");
        }
        PrintUsage(stdout);
        return kExitOk;
    }
    if (const Command* c = FindCommand(command)) return c->run(argc, argv);
    return Usage("unknown command '" + command + "'");
}
