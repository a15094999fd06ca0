// brackwater: the setup builder's command line.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: brackwater <command> [options]\n"
    "\n"
    "Commands:\n"
    "  build PROJECT.toml -o setup.exe [--stub PATH] [--arch x86|x64]   build an installer (coming)\n"
    "  inspect setup.exe                                               show what an installer holds (coming)\n"
    "  --version                                                       print the version\n"
    "  --help                                                          print this text\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0)) {
        std::printf("brackwater %s\n", BW_VERSION_TEXT);
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0 ||
                      std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2) std::fprintf(stderr, "brackwater: unknown command '%s'\n\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
}
