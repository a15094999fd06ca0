/*
 * Drives Windows programs under wine on the host and turns what they leave behind into data a test
 * can compare. The session is built once from an environment file, and its methods map C: paths to
 * host files, spawn wine64 in a child process group with a time limit, and collect output files.
 * Dialog runs go through a watcher program whose tab-separated record is parsed into a log, and
 * registry checks go through an exported .reg text parsed into keys and values. Failures come back
 * as empty results or flags, so callers have to look at them. File names combine process id and a
 * shared counter.
 */
#include "tests/e2e/wine_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef BW_DEFAULT_WINE_SESSION
// The build may define this path; the constructor uses it only when the environment variable
// BW_WINE_SESSION is unset or empty.
#define BW_DEFAULT_WINE_SESSION ""
#endif
#ifndef BW_DEFAULT_BIN_DIR
#define BW_DEFAULT_BIN_DIR ""
#endif

// POSIX leaves this declaration to the program; Spawn copies the inherited variables from it.
extern char** environ;

namespace bwtest {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Only ASCII letters change, whatever the locale, so names that differ in the case of an accented
// letter stay different in every comparison built on this.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// Asks `done` every `interval` until it holds; false once `seconds` have passed without it.
template <typename Done>
bool WaitUntil(Done done, int seconds, std::chrono::milliseconds interval) {
    // The steady clock keeps the limit immune to changes of the system time. The condition is
    // asked before the deadline is looked at, so even a limit of 0 seconds tests it once, and a
    // slow condition can overrun the limit.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// A line with n tabs gives n + 1 fields, empty ones included, and an empty line gives one empty
// field, so f[0] is always there for the caller. The fields are views into the line and live no
// longer than its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Accepts digits only: no sign, blank or prefix, and not the empty string. The output is written
// only on success, so a caller's default survives a failed parse.
bool ParseUnsigned(std::string_view s, uint64_t& out, int base = 10) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tests for overflow before multiplying. In base 10 the text 18446744073709551615 still
        // passes, while a final 6 lowers the bound to 1844674407370955160, one below the value
        // reached so far, and is refused.
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

// A decimal number with an optional minus sign (screen coordinates may be negative).
bool ParseLong(std::string_view s, long& out) {
    const bool negative = !s.empty() && s[0] == '-';
    uint64_t v = 0;
    // The bound is the same for both signs, so -2147483648 is refused although a 32-bit integer
    // could hold it. A lone minus sign fails because the rest is empty.
    if (!ParseUnsigned(negative ? s.substr(1) : s, v) || v > 0x7FFFFFFF) return false;
    out = negative ? -static_cast<long>(v) : static_cast<long>(v);
    return true;
}

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. Surrogate values are not
// checked here; Utf16LeToUtf8 pairs or replaces them before it calls this.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An empty file gives an empty string and only a file that cannot be opened gives nullopt.
// HoldFile builds on that difference, as the mere existence of its ready file is the signal.
std::optional<std::string> ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parses DIR/env: lines "export NAME='value'" where a quote inside the value is written '\''.
std::map<std::string, std::string> ParseEnvFile(const std::string& text) {
    std::map<std::string, std::string> env;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The 7 is the length of "export ", so the name is what stands between that and the first
        // equals sign; later equals signs belong to the value.
        std::string name = line.substr(7, eq - 7);
        std::string value;
        bool quoted = false;
        // Follows shell quoting: for 'it'\''s' the first quote opens, the second closes after it,
        // the backslash then takes the next quote literally, and the last pair encloses s, giving
        // it's. Inside quotes a backslash is an ordinary character.
        for (size_t i = eq + 1; i < line.size(); ++i) {
            char c = line[i];
            if (quoted) {
                if (c == '\'') quoted = false;
                else value += c;
            } else if (c == '\'') {
                quoted = true;
            } else if (c == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else {
                value += c;
            }
        }
        // When a name is exported twice, the later line wins.
        env[name] = value;
    }
    return env;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A child process in its own process group, so a timeout ends it with everything it started.
struct Child {
    // Stays at or below 0 when fork failed; Poll then reports the child as over and Kill does
    // nothing, so callers need no separate case.
    pid_t pid = -1;
    int status = -1;  // exit status once ended, -1 if killed or never started
    bool ended = false;

    // Checks without blocking and reaps the child when it has ended. After that the pid may belong
    // to another process, so the ended flag keeps later calls of Poll and Kill away from it.
    bool Poll() {
        if (ended || pid <= 0) return true;
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            ended = true;
            // A normal exit yields only the low 8 bits of the program's exit code; death by a
            // signal is recorded as -1.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        } else if (r < 0 && errno != EINTR) {
            // Any error but an interruption means there is no child left to wait for. Without this
            // Wait would go on polling until its deadline; the status stays -1.
            ended = true;
        }
        return ended;
    }

    // Waits up to `seconds`; false on timeout (the child is then still running).
    bool Wait(double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!Poll()) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void Kill() {
        if (pid > 0 && !ended) {
            // The negative pid addresses the whole process group. The second call reaches the
            // child itself should the group not exist.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            int raw = 0;
            // This wait blocks, which is acceptable because SIGKILL cannot be caught; it reaps the
            // child so that no zombie remains.
            waitpid(pid, &raw, 0);
            ended = true;
            status = -1;
        }
    }
};

Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& workDir, const std::string& outputPath) {
    // Everything the child needs is prepared before fork: only async-signal-safe calls follow it.
    std::vector<std::string> envStrings;
    // An inherited variable is left out when the session sets the same name. Otherwise the child
    // would see the name twice, and which entry counts would depend on the program reading it.
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::string name(entry.substr(0, entry.find('=')));
        if (env.count(name) == 0) envStrings.emplace_back(entry);
    }
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    // These pointers refer into the strings of envStrings, so that vector must be complete before
    // they are taken: growing it afterwards could move the strings. The same holds for args and
    // argp, and both arrays need the closing null for execve.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        // The child and the parent both set the group, because either may run first after fork.
        // Whichever call comes first creates it.
        setpgid(0, 0);
        // Truncates an earlier file of that name. Standard output and standard error share this
        // one descriptor, so their texts land in one file in the order written.
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        // Uses _exit rather than exit, so the copied process does not flush the test's buffered
        // output a second time or run its exit handlers.
        if (out < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // No descriptor of the test process (a pipe to ctest, say) may outlive it in wine's helpers.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        // execve makes no PATH search, so the first argument has to be a path to the program.
        execve(argp[0], argp.data(), envp.data());
        // Reached only when execve failed. As with the shell, 127 then means the program could not
        // be started, and 126 above a failure while preparing it; a test sees these as ordinary
        // exit codes.
        _exit(127);
    }
    if (child.pid > 0) setpgid(child.pid, child.pid);  // also from the parent, so a kill cannot miss
    return child;
}

// Shared by all names of temporary, run and log files. With the process id in the name, test
// processes running in parallel on one session do not collide, nor do threads within one process.
std::atomic<int> g_counter{0};

}  // namespace

// ---- watcher records --------------------------------------------------------------------------------------

std::string UnescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // A backslash at the very end of the field has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= field.size()) {
            out += c;
            continue;
        }
        char e = field[++i];
        switch (e) {
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                uint64_t v = 0;
                // Two hex digits must follow: \x41 becomes the letter A and both digits are
                // skipped. With fewer or other characters the text \x is kept and reading goes on
                // right after it.
                if (i + 2 < field.size() && ParseUnsigned(field.substr(i + 1, 2), v, 16)) {
                    out += static_cast<char>(v);
                    i += 2;
                } else {
                    out += "\\x";
                }
                break;
            }
            default:
                // An unknown escape keeps its backslash, so nothing of the record is lost from the
                // text a test prints.
                out += '\\';
                out += e;
        }
    }
    return out;
}

// Keeps the order of the records and leaves out empty texts, while Buttons also returns buttons
// without a text.
std::vector<std::string> DialogRecord::StaticTexts() const {
    std::vector<std::string> texts;
    for (const auto& c : controls)
        if (EqualNoCase(c.className, "Static") && !c.text.empty()) texts.push_back(c.text);
    return texts;
}

std::vector<std::string> DialogRecord::Buttons() const {
    std::vector<std::string> texts;
    for (const auto& c : controls)
        if (EqualNoCase(c.className, "Button")) texts.push_back(c.text);
    return texts;
}

// Takes the first Static control with the id 0xFFFF, even if its text is empty. A dialog without
// such a control also gives an empty string, so an empty result does not tell the two apart.
std::string DialogRecord::MessageText() const {
    for (const auto& c : controls)
        if (EqualNoCase(c.className, "Static") && c.id == 0xFFFF) return c.text;
    return {};
}

// Reads the record line by line. Each kind has a fixed number of fields, counting the kind itself,
// and a line that does not fit goes to the malformed list without ending the parse, so a record
// cut short by a timeout still yields what came before.
WatcherLog ParseWatcherLog(std::string_view text) {
    WatcherLog log;
    // Finds the dialog that an earlier "dialog" line introduced; a line about an unknown number
    // counts as malformed. The pointer goes into log.dialogs and holds only until the next
    // push_back, so each branch fetches it anew.
    auto dialog = [&log](std::string_view numberField) -> DialogRecord* {
        uint64_t n = 0;
        if (!ParseUnsigned(numberField, n)) return nullptr;
        for (auto& d : log.dialogs)
            if (d.number == static_cast<int>(n)) return &d;
        return nullptr;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> f = SplitTabs(line);
        const std::string_view kind = f[0];
        bool good = true;
        if (kind == "dialog" && f.size() == 5) {
            DialogRecord d;
            uint64_t n = 0;
            good = ParseUnsigned(f[1], n);
            d.number = static_cast<int>(n);
            d.hwnd = std::string(f[2]);
            d.className = UnescapeField(f[3]);
            d.process = UnescapeField(f[4]);
            if (good) log.dialogs.push_back(std::move(d));
        } else if (kind == "caption" && f.size() == 3) {
            DialogRecord* d = dialog(f[1]);
            if ((good = d != nullptr)) d->caption = UnescapeField(f[2]);
        } else if (kind == "control" && f.size() == 6) {
            DialogRecord* d = dialog(f[1]);
            uint64_t id = 0;
            good = d != nullptr && ParseUnsigned(f[3], id);
            if (good) {
                DialogControl c;
                c.className = UnescapeField(f[2]);
                c.id = static_cast<unsigned>(id);
                // The flag field is a set of letters in any order: v for visible and e for
                // enabled, and a missing letter means false.
                c.visible = f[4].find('v') != std::string_view::npos;
                c.enabled = f[4].find('e') != std::string_view::npos;
                c.text = UnescapeField(f[5]);
                d->controls.push_back(std::move(c));
            }
        } else if (kind == "page" && f.size() == 15) {
            DialogRecord* d = dialog(f[1]);
            long v[13] = {};
            // All 13 numbers, fields 2 to 14, are parsed before anything is stored, so a bad line
            // leaves the dialog unchanged. The first is the dpi, then come four numbers each for
            // window, client and work area.
            for (size_t i = 0; i < 13 && good; ++i) good = ParseLong(f[2 + i], v[i]);
            good = good && d != nullptr;
            if (good) {
                d->dpi = static_cast<int>(v[0]);
                d->window = {v[1], v[2], v[3], v[4]};
                d->client = {v[5], v[6], v[7], v[8]};
                d->workArea = {v[9], v[10], v[11], v[12]};
            }
        } else if (kind == "measure" && f.size() == 14) {
            DialogRecord* d = dialog(f[1]);
            long v[10] = {};
            uint64_t id = 0;
            good = d != nullptr && ParseUnsigned(f[2], id);
            // The nine numbers start at field 5, after the dialog number, id, class and flags:
            // four for the rectangle, then available width and height, needed width and height,
            // and the line count.
            for (size_t i = 0; i < 9 && good; ++i) good = ParseLong(f[5 + i], v[i]);
            if (good) {
                ControlMeasure m;
                m.id = static_cast<unsigned>(id);
                m.className = UnescapeField(f[3]);
                m.visible = f[4].find('v') != std::string_view::npos;
                m.label = f[4].find('t') != std::string_view::npos;
                m.mnemonic = f[4].find('p') != std::string_view::npos;
                m.underlined = f[4].find('u') != std::string_view::npos;
                m.rect = {v[0], v[1], v[2], v[3]};
                m.availableWidth = v[4];
                m.availableHeight = v[5];
                m.neededWidth = v[6];
                m.neededHeight = v[7];
                m.lines = static_cast<int>(v[8]);
                d->measures.push_back(std::move(m));
            }
        } else if (kind == "pressed" && f.size() == 4) {
            DialogRecord* d = dialog(f[1]);
            uint64_t id = 0;
            good = d != nullptr && ParseUnsigned(f[2], id);
            if (good) {
                d->pressed = true;
                d->pressedId = static_cast<unsigned>(id);
                d->pressedText = UnescapeField(f[3]);
            }
        } else if (kind == "closed" && f.size() == 2) {
            DialogRecord* d = dialog(f[1]);
            if ((good = d != nullptr)) d->closedBeforePress = true;
        } else if (kind == "started" && f.size() == 2) {
        } else if (kind == "exit" && f.size() == 2) {
            uint64_t code = 0;
            // Larger numbers are malformed rather than cut to 32 bits. Without a valid exit line
            // log.exitCode is not set here, which lets tests tell an unknown exit code from 0.
            good = ParseUnsigned(f[1], code) && code <= UINT32_MAX;
            if (good) log.exitCode = static_cast<uint32_t>(code);
        } else if (kind == "error" && f.size() == 2) {
            log.errors.push_back(UnescapeField(f[1]));
        } else if (kind == "timeout" && f.size() == 1) {
            log.timedOut = true;
        } else if (kind == "done" && f.size() == 1) {
            log.done = true;
        } else {
            good = false;
        }
        // Keeps the raw line, still escaped, so that a failure message can show exactly what was
        // written.
        if (!good) log.malformed.emplace_back(line);
    }
    return log;
}

// ---- registry export ------------------------------------------------------------------------------------

std::string Utf16Le(const std::u16string& text) {
    // Starts with the byte order mark and then writes each unit low byte first: U+20AC becomes AC
    // 20. Surrogate pairs need no care, as the input is already in UTF-16 units.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Accepts text with or without a byte order mark, since an exported file starts with one and the
// bytes of a hex value usually do not. An odd last byte is ignored.
std::string Utf16LeToUtf8(std::string_view bytes) {
    size_t i = 0;
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) i = 2;
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8);
    };
    for (; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step below skips the low half, in addition to the loop's own
                // step.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Half of a pair standing alone has no valid UTF-8 form and becomes the replacement
        // character U+FFFD.
        AppendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

// An empty name finds the key's default value, because ParseRegText stores the @ entry under an
// empty name. The pointer goes into this key and must not outlive the export it came from.
const RegValue* RegKey::Find(std::string_view name) const {
    for (const auto& [n, v] : values)
        if (EqualNoCase(n, name)) return &v;
    return nullptr;
}

// Compares the whole path, so the root must be spelled as in the export, HKEY_LOCAL_MACHINE and
// not HKLM. Subkeys are separate entries and are not searched under their parent.
const RegKey* RegExport::Find(std::string_view path) const {
    for (const auto& k : keys)
        if (EqualNoCase(k.path, path)) return &k;
    return nullptr;
}

namespace {

// Reads a quoted .reg string starting at text[pos] == '"'; pos ends after the closing quote.
bool ReadRegString(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    // Appends to the output as it goes, so after a failure the output may hold part of the string;
    // callers then drop it. A string without a closing quote fails.
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < text.size()) {
            char e = text[++pos];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case '0': out += '\0'; break;
                default: out += e;  // \\ and \"
            }
        } else {
            out += c;
        }
    }
    return false;
}

// Reads pairs of hex digits with commas and blanks between them: 41,00 gives the bytes 0x41 and
// 0x00. Empty text is a valid value with no bytes, and a single digit is an error.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& out) {
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',')) ++pos;
        if (pos >= text.size()) break;
        uint64_t v = 0;
        if (pos + 2 > text.size() || !ParseUnsigned(text.substr(pos, 2), v, 16)) return false;
        out.push_back(static_cast<uint8_t>(v));
        pos += 2;
    }
    return true;
}

std::string Utf16BytesToUtf8(const std::vector<uint8_t>& data) {
    return Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Handles the three notations of a .reg value: a quoted string, dword: and hex with an optional
// type. On failure the value may be partly filled, and ParseRegText discards it.
bool ParseRegValue(std::string_view data, RegValue& value) {
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        value.type = static_cast<uint32_t>(RegType::Sz);
        // Anything after the closing quote makes the value malformed instead of being silently
        // dropped.
        return ReadRegString(data, pos, value.text) && pos == data.size();
    }
    if (data.rfind("dword:", 0) == 0) {
        value.type = static_cast<uint32_t>(RegType::Dword);
        // Exactly eight hex digits must follow the six characters of the prefix, hence 14.
        if (data.size() != 14 || !ParseUnsigned(data.substr(6), value.number, 16)) return false;
        // Fills the bytes as the registry stores them, low byte first: dword:00000003 gives 03 00
        // 00 00. A test can then compare data whichever notation the export used.
        for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(value.number >> (8 * i)));
        return true;
    }
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view kind = data.substr(0, colon);
    // Plain hex: means binary. Otherwise the type stands in parentheses as a hex number: hex(b)
    // gives 11. The minimum length of 6 asks for at least one digit there.
    uint64_t type = static_cast<uint64_t>(RegType::Binary);
    if (kind != "hex") {
        if (kind.size() < 6 || kind.substr(0, 4) != "hex(" || kind.back() != ')' ||
            !ParseUnsigned(kind.substr(4, kind.size() - 5), type, 16) || type > UINT32_MAX)
            return false;
    }
    value.type = static_cast<uint32_t>(type);
    if (!ParseHexBytes(data.substr(colon + 1), value.data)) return false;
    switch (static_cast<RegType>(value.type)) {
        case RegType::Sz:
        case RegType::ExpandSz: {
            // The stored bytes normally include the terminating NUL; it is trimmed from the text
            // so that comparisons with ordinary strings work, while data keeps it.
            value.text = Utf16BytesToUtf8(value.data);
            while (!value.text.empty() && value.text.back() == '\0') value.text.pop_back();
            break;
        }
        case RegType::MultiSz: {
            std::string all = Utf16BytesToUtf8(value.data);
            // Strings end with NUL each; the list ends with an empty string.
            size_t start = 0;
            while (start < all.size()) {
                size_t nul = all.find('\0', start);
                if (nul == std::string::npos) nul = all.size();
                // An empty string marks the end of the list, so whatever follows it is ignored. A
                // last string without its NUL is still taken.
                if (nul == start) break;
                value.texts.push_back(all.substr(start, nul - start));
                start = nul + 1;
            }
            break;
        }
        case RegType::Dword:
        case RegType::Qword:
            // Stops after eight bytes: a further one would shift by 64 or more, which is undefined
            // for a 64-bit number.
            for (size_t i = 0; i < value.data.size() && i < 8; ++i)
                value.number |= static_cast<uint64_t>(value.data[i]) << (8 * i);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

// Works in two passes, first joining continued lines and then reading headers and values.
// Unreadable lines are collected in the malformed list and do not stop the parse.
RegExport ParseRegText(std::string_view text) {
    RegExport result;
    // Logical lines: a trailing backslash continues a hex list on the next line.
    std::vector<std::string> lines;
    std::string current;
    bool continuing = false;
    size_t pos = 0;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;
    // The comparison includes the end position, so a last line without a newline is handled like
    // the others; text ending in a newline gives one empty line more, which the second pass skips.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (continuing) {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        }
        current += line;
        continuing = !current.empty() && current.back() == '\\' && current.find("=hex") != std::string::npos;
        if (continuing) {
            current.pop_back();
            // If the text ends right after a continuation backslash, the line is still passed on
            // without it.
            if (pos <= text.size()) continue;
        }
        lines.push_back(std::move(current));
        current.clear();
    }

    // Null until the first header and again after a broken one. Values are malformed in that
    // state, so they are never credited to the preceding key.
    RegKey* key = nullptr;
    for (const std::string& line : lines) {
        std::string_view l = line;
        if (l.empty() || l[0] == ';') continue;
        if (l == "Windows Registry Editor Version 5.00" || l == "REGEDIT4") continue;
        if (l.front() == '[') {
            if (l.back() != ']') {
                result.malformed.push_back(line);
                key = nullptr;
                continue;
            }
            result.keys.push_back(RegKey{std::string(l.substr(1, l.size() - 2)), {}});
            // Adding a key may move the earlier ones in memory, so the pointer is taken anew after
            // every header.
            key = &result.keys.back();
            continue;
        }
        std::string name;
        size_t p = 0;
        bool good = key != nullptr;
        // The @ stands for the default value, and the name stays empty.
        if (good && l[0] == '@') {
            p = 1;
        } else if (good) {
            good = ReadRegString(l, p, name);
        }
        good = good && p < l.size() && l[p] == '=';
        RegValue value;
        good = good && ParseRegValue(l.substr(p + 1), value);
        if (good) key->values.emplace_back(std::move(name), std::move(value));
        else result.malformed.push_back(line);
    }
    return result;
}

// ---- the session ----------------------------------------------------------------------------------------

WineSession& WineSession::Get() {
    // Built on first use and only once per process, even when several threads ask at the same
    // time. An error found then stays for the rest of the process.
    static WineSession session;
    return session;
}

// Does not throw for a session that was not prepared: it stores the reason in error_ and returns,
// and tests print that text. The environment variables take precedence over the built-in defaults.
WineSession::WineSession() {
    const char* dir = std::getenv("BW_WINE_SESSION");
    dir_ = (dir != nullptr && *dir != '\0') ? dir : BW_DEFAULT_WINE_SESSION;
    const char* bin = std::getenv("BW_BIN_DIR");
    binDir_ = (bin != nullptr && *bin != '\0') ? bin : BW_DEFAULT_BIN_DIR;
    if (dir_.empty()) {
        error_ = "no wine session: set BW_WINE_SESSION to a directory prepared by tests/harness/wine-session.sh start";
        return;
    }
    std::optional<std::string> envText = ReadHostFile(dir_ + "/env");
    if (!envText) {
        error_ = "no wine session in " + dir_ + " (run tests/harness/wine-session.sh start " + dir_ + ")";
        return;
    }
    env_ = ParseEnvFile(*envText);
    // Checked up front so that a wrongly prepared session is named here and later lookups such as
    // env_.at("WINE64") cannot throw.
    for (const char* needed : {"WINEPREFIX", "DISPLAY", "WINE64", "WINE", "BW_DRIVE_C"}) {
        if (env_.count(needed) == 0) {
            error_ = dir_ + "/env lacks " + std::string(needed);
            return;
        }
    }
    // Must be set before Install is called below, because HostPath builds every path from it.
    driveC_ = env_["BW_DRIVE_C"];
    std::error_code ec;
    fs::create_directories(dir_ + "/logs", ec);
    fs::create_directories(driveC_ + "/bw-runs", ec);
    const std::string watcherHost = binDir_ + "/tests/bw-dialog-watcher.exe";
    if (!fs::exists(watcherHost)) {
        error_ = "the dialog watcher is not built: " + watcherHost + " (build the win64 preset)";
        return;
    }
    watcher_ = Install(watcherHost, "C:\\bw\\tests");
    if (watcher_.empty()) error_ = "cannot copy the dialog watcher into " + driveC_;
    // The watcher's measuring library, loaded by the programs it measures.
    const std::string measureHost = binDir_ + "/tests/bw-measure-hook.dll";
    // The library is optional: neither its absence nor a failed copy makes the session unusable.
    if (fs::exists(measureHost)) Install(measureHost, "C:\\bw\\tests");
}

std::string WineSession::env(const std::string& name) const {
    auto it = env_.find(name);
    return it == env_.end() ? std::string() : it->second;
}

std::string WineSession::HostPath(std::string_view windowsPath) const {
    // Only drive C is mapped. Other paths give an empty string, which ReadFile, WriteFile and
    // Install treat as a failure.
    if (windowsPath.size() < 2 || (windowsPath[0] != 'C' && windowsPath[0] != 'c') || windowsPath[1] != ':')
        return {};
    std::string rest(windowsPath.substr(2));
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (!rest.empty() && rest[0] != '/') rest.insert(rest.begin(), '/');
    // Wine matches names without regard to letter case; on the host the first existing match wins.
    std::string host = driveC_;
    // The remaining path starts with a slash, so the first part begins at index 1. Doubled
    // separators give empty parts, which are skipped.
    size_t start = 1;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        std::string part = rest.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        // A part that exists nowhere keeps the spelling it was given, so the result also serves
        // for files about to be created.
        std::string chosen = part;
        std::error_code ec;
        // An exact match avoids the directory scan. Otherwise c:\WINDOWS\Temp finds an existing
        // folder named windows, and the next part is looked up inside that folder.
        if (!fs::exists(host + "/" + part, ec) && fs::is_directory(host, ec)) {
            for (const auto& entry : fs::directory_iterator(host, ec)) {
                std::string name = entry.path().filename().string();
                if (EqualNoCase(name, part)) {
                    chosen = name;
                    break;
                }
            }
        }
        host += "/" + chosen;
    }
    return host;
}

std::optional<std::string> WineSession::ReadFile(std::string_view windowsPath) const {
    std::string host = HostPath(windowsPath);
    if (host.empty()) return std::nullopt;
    return ReadHostFile(host);
}

bool WineSession::WriteFile(std::string_view windowsPath, std::string_view bytes) const {
    std::string host = HostPath(windowsPath);
    if (host.empty()) return false;
    std::error_code ec;
    // Creates missing parent folders. If that fails, the error is not looked at here, but the file
    // then cannot be opened and the result is false.
    fs::create_directories(fs::path(host).parent_path(), ec);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string WineSession::Install(const std::string& hostFile, std::string_view windowsDir) {
    std::string dirHost = HostPath(windowsDir);
    if (dirHost.empty()) return {};
    std::error_code ec;
    fs::create_directories(dirHost, ec);
    const std::string name = fs::path(hostFile).filename().string();
    // The copy goes to a unique name in the target folder first. Being in the same folder, it can
    // replace the final name in one rename, so a parallel test never starts a half-written
    // program, and one already running keeps its old file.
    const std::string temp =
        dirHost + "/." + name + "." + std::to_string(getpid()) + "." + std::to_string(g_counter++);
    fs::copy_file(hostFile, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) return {};
    fs::rename(temp, dirHost + "/" + name, ec);
    if (ec) {
        fs::remove(temp, ec);
        return {};
    }
    // Returns the path in the form the caller gave the folder, ready to be passed to Run.
    std::string windows(windowsDir);
    if (!windows.empty() && windows.back() != '\\') windows += '\\';
    return windows + name;
}

std::string WineSession::NewRunFile(std::string_view stem, std::string_view extension) {
    // Only makes up a name; the file does not exist until somebody writes it, which is why callers
    // can use its appearance as a signal.
    return "C:\\bw-runs\\" + std::string(stem) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(g_counter++) + std::string(extension);
}

bool WineSession::WaitForSelfRemoval(const std::string& program, int seconds) const {
    // Looks for delunins.bat in the Windows temp folder and in the Temp folder of each user, since
    // the batch may run from either.
    auto batchLeft = [&]() {
        std::vector<fs::path> temps = {fs::path(driveC_) / "windows" / "temp"};
        std::error_code ec;
        for (const auto& user : fs::directory_iterator(fs::path(driveC_) / "users", ec))
            temps.push_back(user.path() / "Temp");
        for (const fs::path& temp : temps)
            if (fs::exists(temp / "delunins.bat", ec)) return true;
        return false;
    };
    // Both conditions are needed: the program file can be gone while the batch that deleted it is
    // still there. An empty program name waits for the batch alone.
    auto over = [&]() { return (program.empty() || !ReadFile(program).has_value()) && !batchLeft(); };
    return WaitUntil(over, seconds, std::chrono::milliseconds(100));
}

bool WineSession::WaitForEmulatedProcesses(int seconds) const {
    // A 32-bit ELF program runs through the emulator that binfmt_misc names: the process's executable is the
    // emulator, and its environment names this session's prefix.
    const std::string prefix = "WINEPREFIX=" + env("WINEPREFIX");
    auto emulatedLeft = [&]() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            // Only the entries of /proc that are numbers are processes.
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string exe = fs::read_symlink(entry.path() / "exe", ec).filename().string();
            // The link cannot be read for a process that has just ended or belongs to another
            // user; such entries are skipped.
            if (ec || exe.rfind("qemu-", 0) != 0) continue;
            std::ifstream in(entry.path() / "environ", std::ios::binary);
            std::string variable;
            // The variables in environ are separated by NUL bytes, not newlines. The whole entry
            // is compared, so a prefix whose path merely begins the same does not match.
            while (std::getline(in, variable, '\0'))
                if (variable == prefix) return true;
        }
        return false;
    };
    return WaitUntil([&]() { return !emulatedLeft(); }, seconds, std::chrono::milliseconds(500));
}

bool WineSession::HoldFile(const std::string& windowsPath, int seconds) {
    const std::string holder = Install(binDir_ + "/tests/bw-hold-file.exe", "C:\\bw\\tests");
    if (holder.empty()) return false;
    const std::string ready = NewRunFile("held", ".txt");
    // Goes through start so that cmd returns while the holder keeps running. The holder gets the
    // path of the ready file as its last argument, and the loop below waits about 10 seconds for
    // that file.
    Run("C:\\windows\\system32\\cmd.exe", {"/c", "start", holder, windowsPath, std::to_string(seconds), ready});
    for (int i = 0; i < 100; ++i) {
        if (ReadFile(ready)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string WineSession::LogPath(std::string_view stem) {
    return dir_ + "/logs/" + std::string(stem) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(g_counter++) + ".log";
}

double LoadFactor() {
    std::ifstream in("/proc/loadavg");
    double oneMinute = 0, fiveMinutes = 0;
    in >> oneMinute >> fiveMinutes;
    // The standard allows hardware_concurrency to return 0 when the number is unknown; the minimum
    // of 1 avoids a division by zero.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // The busier of the two averages counts, and the factor never falls below 1. With 8 processors
    // and averages of 12 and 20 it is 2.5, so LoadScaledSeconds turns 10 seconds into 25.
    return std::max(1.0, std::max(oneMinute, fiveMinutes) / processors);
}

int LoadScaledSeconds(int idleSeconds) { return static_cast<int>(idleSeconds * LoadFactor() + 0.5); }

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
    auto quoted = [](const std::string& arg) {
        // An empty argument must be quoted, or it would vanish from the command line.
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
        // Backslashes are literal except before a quote: there each is doubled, and the quote escaped.
        std::string out = "\"";
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Two backslashes before a quote become five and then the quote: four stand for the
            // two, the fifth escapes the quote. Before any other character they are written
            // unchanged.
            out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            out += c;
        }
        out.append(2 * backslashes, '\\');
        return out + "\"";
    };
    std::string line = quoted(program);
    for (const std::string& arg : args) {
        line += ' ';
        line += quoted(arg);  // appended apart: GCC 12 warns falsely (-Wrestrict) on " " + string
    }
    return line;
}

RunResult WineSession::Run(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds,
                           bool use32BitLoader) {
    RunResult result;
    if (!ok()) return result;
    if (use32BitLoader) {
        // Recorded dialogs are not expected here: a run that shows one waits for nobody and times out.
        DialogOptions options;
        options.count = 0;
        options.timeoutSeconds = timeoutSeconds;
        DialogRun run = RunWithDialogs(WindowsCommandLine(program, args), options);
        result.timedOut = run.timedOut;
        // Cuts the code to its low byte, which is all the wait status yields on the other path, so
        // a test expects the same number with either loader.
        if (run.exitCode && !run.timedOut) result.exitCode = static_cast<int>(*run.exitCode & 0xFF);
        result.seconds = run.seconds;
        result.outputPath = run.recordPath;
        return result;
    }
    // The arguments are passed as separate strings without quoting; the loader builds the Windows
    // command line from them.
    std::vector<std::string> argv{env_.at("WINE64"), program};
    argv.insert(argv.end(), args.begin(), args.end());
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so a bare name such as
    // reg is kept whole. A full path to bw_win_tests.exe gives the log name stem run-bw_win_tests.
    std::string stem = program.substr(program.find_last_of("\\/") + 1);
    stem = stem.substr(0, stem.rfind('.'));
    result.outputPath = LogPath("run-" + stem);
    auto start = Clock::now();
    Child child = Spawn(argv, env_, driveC_, result.outputPath);
    if (child.pid < 0) return result;
    if (!child.Wait(timeoutSeconds)) {
        result.timedOut = true;
        child.Kill();
    }
    // After a timeout Kill has set this to -1, so a run that was cut off cannot look like a
    // success.
    result.exitCode = child.status;
    result.seconds = SecondsSince(start);
    return result;
}

namespace {

std::vector<std::string> WatcherArgs(const std::string& record, const DialogOptions& options) {
    std::vector<std::string> args{"--out", record, "--count", std::to_string(options.count), "--timeout",
                                  std::to_string(options.timeoutSeconds)};
    // Each entry becomes its own --press option, in the given order.
    for (const auto& p : options.press) {
        args.push_back("--press");
        args.push_back(p);
    }
    if (options.measure) args.push_back("--measure");
    if (!options.snap.empty()) {
        args.push_back("--snap");
        args.push_back(options.snap);
    }
    return args;
}

}  // namespace

DialogRun WineSession::RunWithDialogs(const std::string& commandLine, const DialogOptions& options) {
    DialogRun run;
    if (!ok()) return run;
    const std::string record = NewRunFile("dialogs", ".txt");
    run.recordPath = HostPath(record);
    run.outputPath = LogPath("watcher");
    std::vector<std::string> argv{env_.at("WINE64"), watcher_};
    for (auto& a : WatcherArgs(record, options)) argv.push_back(std::move(a));
    argv.push_back("--run");
    argv.push_back(commandLine);
    if (!options.application.empty()) {
        argv.push_back("--app");
        argv.push_back(options.application);
    }
    auto start = Clock::now();
    Child watcher = Spawn(argv, env_, driveC_, run.outputPath);
    // The watcher ends the program itself at its timeout; the margin covers its own start and exit.
    if (!watcher.Wait(options.timeoutSeconds + 30.0)) {
        run.timedOut = true;
        watcher.Kill();
    }
    run.seconds = SecondsSince(start);
    run.watcherStatus = watcher.status;
    // The record is read after a timeout too, so the dialogs seen until then are available for the
    // failure message. A missing file is parsed as empty text.
    run.log = ParseWatcherLog(ReadHostFile(run.recordPath).value_or(""));
    run.exitCode = run.log.exitCode;
    run.timedOut = run.timedOut || run.log.timedOut;
    return run;
}

// Starts the watcher and the program separately, unlike RunWithDialogs, where the watcher starts
// the program. The order is watcher, ready file, program, and then waiting for the watcher, whose
// record is complete only once it has ended.
DialogRun WineSession::RunBesideWatcher(const std::string& program, const std::vector<std::string>& args,
                                        const DialogOptions& options, bool use32BitLoader) {
    DialogRun run;
    if (!ok()) return run;
    const std::string record = NewRunFile("dialogs", ".txt");
    const std::string ready = NewRunFile("ready", ".flag");
    run.recordPath = HostPath(record);
    run.outputPath = LogPath("watcher");
    std::vector<std::string> argv{env_.at("WINE64"), watcher_};
    for (auto& a : WatcherArgs(record, options)) argv.push_back(std::move(a));
    std::string image = program.substr(program.find_last_of("\\/") + 1);
    argv.insert(argv.end(), {"--ready", ready, "--image", image});
    auto start = Clock::now();
    Child watcher = Spawn(argv, env_, driveC_, run.outputPath);
    // The program may start only once the watcher has scanned the windows.
    const std::string readyHost = HostPath(ready);
    auto readyDeadline = Clock::now() + std::chrono::seconds(60);
    // Polling the watcher as well ends the loop at once if it dies early or never started, instead
    // of waiting out the 60 seconds.
    while (!fs::exists(readyHost) && !watcher.Poll() && Clock::now() < readyDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(readyHost)) {
        watcher.Kill();
        run.log.errors.push_back("the dialog watcher did not get ready; see " + run.outputPath);
        return run;
    }
    RunResult program_run = Run(program, args, options.timeoutSeconds, use32BitLoader);
    if (!program_run.timedOut) run.exitCode = static_cast<uint32_t>(program_run.exitCode);
    // After a program timeout the watcher gets only a short grace period, as its own limit has
    // been running for longer. If it does not end it is killed, and whatever it recorded is still
    // read.
    if (!watcher.Wait(program_run.timedOut ? 5.0 : options.timeoutSeconds + 30.0)) watcher.Kill();
    run.timedOut = program_run.timedOut;
    run.seconds = SecondsSince(start);
    run.watcherStatus = watcher.status;
    run.log = ParseWatcherLog(ReadHostFile(run.recordPath).value_or(""));
    run.timedOut = run.timedOut || run.log.timedOut;
    return run;
}

bool WineSession::Screenshot(const std::string& hostPngPath) {
    if (!ok()) return false;
    // Captures the root window of the display named in the session's environment, so everything
    // visible there is in the picture. A capture killed after 30 seconds has status -1 and gives
    // false.
    Child child = Spawn({"/usr/bin/import", "-window", "root", hostPngPath}, env_, driveC_, LogPath("import"));
    if (child.pid < 0) return false;
    if (!child.Wait(30)) child.Kill();
    return child.status == 0;
}

std::optional<RegExport> WineSession::ExportRegistry(const std::string& key) {
    if (!ok()) return std::nullopt;
    const std::string file = NewRunFile("export", ".reg");
    // /y overwrites without asking, since nobody could answer a question here. A key that does not
    // exist makes reg exit with an error, so nullopt is how tests see that a key is gone; a
    // timeout or a session that is not ok gives nullopt too.
    RunResult r = Run("reg", {"export", key, file, "/y"}, 60);
    if (r.exitCode != 0) return std::nullopt;
    std::optional<std::string> bytes = ReadFile(file);
    if (!bytes) return std::nullopt;
    std::error_code ec;
    // The bytes are already in memory, so the export file can go; failing to delete it does not
    // affect the result.
    fs::remove(HostPath(file), ec);
    return ParseRegText(Utf16LeToUtf8(*bytes));
}

}  // namespace bwtest
