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
#include "builder/installer_reader.h"

namespace {

const char kUsage[] =
    "Usage: brackwater <command> [options]\n"
    "\n"
    "Commands:\n"
    "  build PROJECT.toml -o setup.exe [--stub PATH] [--arch x86|x64]\n"
    "        [--level fast|default|dense] [--block-size N]\n"
    "      Build an installer from a project file (see docs/project-file.md). The stub is\n"
    "      brackwater-stub.exe (x86, the default) or brackwater-stub64.exe (x64) beside this\n"
    "      program unless --stub names one. SOURCE_DATE_EPOCH, when set, is the time stamp of\n"
    "      every file the project does not date itself.\n"
    "  inspect setup.exe [--json]\n"
    "      Show what an installer holds: the payload header, every installation-data field and\n"
    "      the file entries.\n"
    "  --version   print the version\n"
    "  --help      print this text\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "brackwater: %s\n\n%s", problem.c_str(), kUsage);
    return 2;
}

bool ParseNumber(const char* text, long long min, long long max, long long& out) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

int Build(int argc, char** argv) {
    BuildOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "-o" || a == "--output") {
            const char* v = value("a file name");
            if (!v) return Usage(a + " needs a file name");
            options.output = v;
        } else if (a == "--stub") {
            const char* v = value("a path");
            if (!v) return Usage("--stub needs a path");
            options.stub = v;
        } else if (a == "--arch") {
            const char* v = value("x86 or x64");
            if (!v || (std::strcmp(v, "x86") != 0 && std::strcmp(v, "x64") != 0))
                return Usage("--arch takes x86 or x64");
            options.x64 = std::strcmp(v, "x64") == 0;
        } else if (a == "--level") {
            const char* v = value("a level");
            if (v && std::strcmp(v, "fast") == 0) options.level = 0;
            else if (v && std::strcmp(v, "default") == 0) options.level = 1;
            else if (v && std::strcmp(v, "dense") == 0) options.level = 2;
            else return Usage("--level takes fast, default or dense");
        } else if (a == "--block-size") {
            const char* v = value("a size");
            long long n;
            if (!v || !ParseNumber(v, kMinArchiveBlockSize, 64ll << 20, n))
                return Usage("--block-size takes a number of bytes from " + std::to_string(kMinArchiveBlockSize) +
                             " to " + std::to_string(64 << 20));
            options.blockSize = static_cast<int>(n);
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a + " for build");
        } else if (options.project.empty()) {
            options.project = a;
        } else {
            return Usage("build takes one project file, not also " + a);
        }
    }
    if (options.project.empty()) return Usage("build needs a project file");
    if (options.output.empty()) return Usage("build needs -o setup.exe");
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        long long n;
        if (!ParseNumber(epoch, 0, 253402300799ll, n)) {
            std::fprintf(stderr, "brackwater: SOURCE_DATE_EPOCH must be a number of seconds, not \"%s\"\n", epoch);
            return 1;
        }
        options.sourceDateEpoch = n;
    }
    BuildOutcome outcome = RunBuild(options);
    for (const std::string& w : outcome.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    for (const std::string& e : outcome.errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!outcome.ok) {
        std::fprintf(stderr, "brackwater: no installer written\n");
        return 1;
    }
    std::printf("%s\n", outcome.summary.c_str());
    return 0;
}

int Inspect(int argc, char** argv) {
    std::string path;
    bool json = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") json = true;
        else if (!a.empty() && a[0] == '-') return Usage("unknown option " + a + " for inspect");
        else if (path.empty()) path = a;
        else return Usage("inspect takes one installer, not also " + a);
    }
    if (path.empty()) return Usage("inspect needs an installer");
    InstallerContents contents;
    std::string error;
    if (!ReadInstallerFile(path, contents, error)) {
        std::fprintf(stderr, "brackwater: %s\n", error.c_str());
        return 1;
    }
    std::string report = json ? InspectJson(path, contents) : InspectText(path, contents);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (contents.code != 0 || !contents.problem.empty()) {
        std::fprintf(stderr, "brackwater: %s: %s\n", path.c_str(), contents.problem.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    if (command == "--version" || command == "version") {
        std::printf("brackwater %s\n", BW_VERSION_TEXT);
        return 0;
    }
    if (command == "--help" || command == "help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "build") return Build(argc, argv);
    if (command == "inspect") return Inspect(argc, argv);
    return Usage("unknown command '" + command + "'");
}
