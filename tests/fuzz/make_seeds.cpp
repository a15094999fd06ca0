// Writes the fuzz targets' seed inputs, made from the test fixtures: the example product built over the unit
// tests' synthetic stub (whole installer, archive, installation data stream, compressed blocks), Uninstall.DAT
// files as the installation writes them, record lines, dates, project files and the HTTP replies of the HTTP
// client's tests.
// Usage: bw_fuzz_seeds SOURCE_DIR OUT_DIR (one folder per target under OUT_DIR).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builder/build_command.h"
#include "builder/lz_encode.h"
#include "builder/payload_writer.h"
#include "builder/project.h"
#include "core/csv.h"
#include "operations/uninstall_data.h"
#include "tests/unit/stub_fixture.h"

namespace fs = std::filesystem;

namespace {

// Set once in main, before the first Write; the seed functions below take no folder argument and
// reach it only through Write.
fs::path gOut;

// Creates only the target's folder, so a name must be a plain file name without folders in it. A
// second seed with the same target and name replaces the first.
void Write(const std::string& target, const std::string& name, const void* bytes, size_t size) {
    fs::create_directories(gOut / target);
    std::ofstream out(gOut / target / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}
void Write(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    Write(target, name, bytes.data(), bytes.size());
}
void Write(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, text.data(), text.size());
}
// Puts in front of the input the byte that fuzz::TakeOptions removes again in the target. The
// braces matter: they make a vector of one element with the value of options, where parentheses
// would make that many zero bytes. With size 0 the seed is the option byte alone.
std::vector<uint8_t> WithOptions(uint8_t options, const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> v{options};
    v.insert(v.end(), bytes, bytes + size);
    return v;
}
// Binary mode keeps the line ends as they are on disk. A file that can't be opened gives an empty
// text, not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the seeds that need a built product: install_data, payload, archive, lz and project. On
// failure it prints the reason and returns false; seeds written up to then stay on disk.
bool Installers(const fs::path& source) {
    const fs::path hello = source / "examples/hello/hello.toml";
    ProjectSettings settings;
    settings.sourceDateEpoch = 0;
    Project project;
    std::vector<std::string> errors;
    if (!LoadProject(hello.string(), settings, project, errors)) {
        for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
        return false;
    }
    PayloadInput input;
    std::string error;
    if (!MakePayloadInput(project, input, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Write("install_data", "hello", input.installationData);
    Write("install_data", "empty", std::string());

    const std::vector<uint8_t> stub = stubfixture::MakeStub();
    for (bool compressed : {true, false}) {
        for (int blockSize : {kMinArchiveBlockSize, 4096}) {
            // Each round changes its own copy. input must keep the project's own
            // compressedArchive, because the choice of the payload seeds below compares against
            // it.
            PayloadInput variant = input;
            variant.compressedArchive = compressed;
            variant.blockSize = blockSize;
            variant.threads = 1;
            PayloadResult r = WritePayload(stub, variant);
            if (!r.ok) {
                std::fprintf(stderr, "%s\n", r.error.c_str());
                return false;
            }
            const std::string name = std::string(compressed ? "compressed-" : "stored-") + std::to_string(blockSize);
            // With the installation data flag changed only in the archive's own seed: the installer seed keeps
            // the payload as the project describes it.
            if (compressed == input.compressedArchive) Write("payload", name, r.installer);
            // Points into r.installer, so it holds only for this round; WithOptions copies the
            // bytes out.
            const uint8_t* archive = r.installer.data() + r.layout.archiveFileOffset;
            const size_t length = static_cast<size_t>(r.layout.archiveLength);
            // The shift binds tighter than the bitwise or. Bit 1 is always set, so the target
            // opens these archives with block checksums. Compressed with choice 3 gives 1 | 2 | 12
            // = 15, where the target passes a file size one above the entry's length; stored with
            // choice 0 gives 2, with file size 0.
            for (uint8_t dataLengthChoice = 0; dataLengthChoice < 4; ++dataLengthChoice)
                Write("archive", name + "-" + std::to_string(dataLengthChoice),
                      WithOptions(static_cast<uint8_t>((compressed ? 1 : 0) | 2 | dataLengthChoice << 2), archive,
                                  length));
        }
    }
    Write("payload", "stub-only", stub);

    for (const ProjectFile& f : project.files) {
        std::ifstream in(f.source, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. These iterators skip no white space, so every byte of the file
        // arrives.
        const std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> block;
        lz::Compress(content.data(), content.size(), lz::Level::Default, &block);
        Write("lz", fs::path(f.source).filename().string(), block);
    }
    // Shared by the three blocks that follow; each is written out before the next call uses the
    // vector again.
    std::vector<uint8_t> block;
    lz::Compress(input.installationData.data(), input.installationData.size(), lz::Level::Dense, &block);
    Write("lz", "installation-data", block);
    // 3000 equal bytes, so the data repeats at distance 1 throughout.
    const std::string repeated(3000, 'a');
    lz::Compress(reinterpret_cast<const uint8_t*>(repeated.data()), repeated.size(), lz::Level::Fast, &block);
    Write("lz", "repeated", block);
    lz::Compress(nullptr, 0, lz::Level::Default, &block);
    Write("lz", "empty", block);

    // fuzz_project.cpp loads this text as if it lay in a folder that does not exist, so the
    // relative file names that resolve here match nothing there.
    Write("project", "hello.toml", ReadText(hello));
    return true;
}

// Writes two files through BuildUninstallDataText, the function fuzz_uninstall_data.cpp also uses
// for its rewrite: one with records of several kinds, one from an untouched UninstallRecords. The
// paths are only text; nothing is looked up on disk.
void UninstallDataFiles() {
    UninstallRecords records;
    records.removal.Record("C:\\Program Files\\Hello\\README.txt", RemovalKind::File);
    records.removal.Record("C:\\Program Files\\Hello\\docs\\a b.txt", RemovalKind::File);
    records.removal.Record("C:\\Program Files\\Hello\\docs", RemovalKind::Folder);
    records.removal.Record("C:\\Program Files\\Hello", RemovalKind::Folder);
    for (int n : kUninstallMessageNumbers) records.SetMessage(n, String("Message text"));
    records.headerText = "Hello Uninstall";
    records.RecordAssociation(".hello", "Hello.Document", "open");
    records.RecordFirewall("Hello,C:\\Program Files\\Hello\\hello.exe,1");
    records.RecordDriver("C:\\Program Files\\Hello\\driver.inf");
    records.RecordPackage("C:\\Program Files\\Hello\\package.msi", 2);
    records.RecordRegistryValue("HKEY_LOCAL_MACHINE\\Software\\Hello", "Path");
    // Assigned as finished text, so the quotes, commas and the closing CRLF have to be written out
    // here.
    records.registryEntries = "\"HKLM\",\"Software\\Hello\",\"Name\",\"Value\"\r\n";
    String text = BuildUninstallDataText(records);
    Write("uninstall_data", "full", text.Text(), static_cast<size_t>(text.Length()));
    UninstallRecords empty;
    text = BuildUninstallDataText(empty);
    Write("uninstall_data", "empty-records", text.Text(), static_cast<size_t>(text.Length()));
}

// Writes each line under option bytes 0 to 3, which covers both settings of the escape option (bit
// 0) with both separator sets (bit 1), and once more as UTF-16. Six lines give 6 * 5 = 30 seeds.
void Records() {
    const char* lines[] = {
        "a,b,c",
        "\"HKLM\",\"Software\\Brackwater\",\"Name\",\"a \"\"quoted\"\" value\"",
        "  spaced , \"kept \" ,'apostrophe,",
        "x;y|z,\"a,b\"",
        "esc\\,aped,\\n\\r\\\\,\"q\\\"uote\"",
        "",
    };
    int i = 0;
    for (const char* line : lines) {
        const std::string text(line);
        for (uint8_t options = 0; options < 4; ++options)
            Write("csv", std::to_string(i) + "-" + std::to_string(options),
                  WithOptions(options, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        // Widens char by char, which is right only while the lines above stay ASCII. "a,b,c"
        // becomes 5 units, so 10 bytes after the option byte, and the target's size / 2 gives the
        // 5 units back.
        std::u16string wide(text.begin(), text.end());
        Write("csv", std::to_string(i) + "-wide",
              WithOptions(0, reinterpret_cast<const uint8_t*>(wide.data()), wide.size() * 2));
        ++i;
    }
}

// These seeds have no option byte, since the target tries both day orders itself. It splits at the
// first LF: "1/1/1\ndd-MMM-yyyy w q" parses 1/1/1 and formats with the rest, and the text that
// starts with LF tests a format on an empty date.
void Dates() {
    const char* texts[] = {
        "12/16/26 1:09:09a", "1.2.2026", "2026-12-16", "16 December 2026 13:45:00 +0130",
        "10/4/1582, 23:59:59 -1200", "2/29/2000:12:00:00pm", "\nm/d/yy HH:ii:ss ap", "1/1/1\ndd-MMM-yyyy w q",
    };
    int i = 0;
    for (const char* t : texts) Write("date", std::to_string(i++), std::string(t));
}

// The replies of the HTTP client's tests (the unit tests' table and the local test server's answers), each
// whole, in small pieces, as the answer to a HEAD request and cut off by a failed connection.
void HttpResponses() {
    // The lengths are meant to fit the bodies: "caf\xc3\xa9" is 5 bytes, and the chunk size A is
    // hexadecimal for 10. Some replies stop early on purpose, such as the one that announces 10
    // bytes and sends 4, so that the parser is still waiting when the input ends.
    const char* replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
        "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;x=1\r\n, world\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n",
        "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it",
        "HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno",
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\ncaf\xc3\xa9",
        "HTTP/1.1 302 Found\r\nLOCATION: \t /next \r\nX-Empty:\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:8080/length\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: length\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf",
        "HTTP/1.1\r\n\r\n",
    };
    // In order: whole; HEAD; pieces of 3 bytes (value 12); single bytes with a failing connection
    // (value 6). The file names carry the decimal value, as in "0-12".
    const uint8_t options[] = {0, 1, 3 << 2, (1 << 2) | 2};
    int i = 0;
    for (const char* reply : replies) {
        const std::string text(reply);
        for (uint8_t o : options)
            Write("http_response", std::to_string(i) + "-" + std::to_string(o),
                  WithOptions(o, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        ++i;
    }
}

}  // namespace

// Returns 2 for wrong usage and 1 when the example product can't be built. Installers runs first,
// so in that case none of the later seeds are written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bw_fuzz_seeds SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    gOut = argv[2];
    std::error_code ec;
    // Deletes everything under OUT_DIR, so that seeds from an earlier run don't linger; the folder
    // must hold nothing else. With ec the call reports an error there instead of throwing, and a
    // folder that does not exist yet is no error.
    fs::remove_all(gOut, ec);
    if (!Installers(argv[1])) return 1;
    UninstallDataFiles();
    Records();
    Dates();
    HttpResponses();
    return 0;
}
