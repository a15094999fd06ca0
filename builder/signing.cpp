/*
 * Signs a file by running an external tool through the system's command interpreter and judging it
 * by its exit code. SignFile is the common core: it builds the command line, runs it with the
 * output kept in a log beside the signed file, and turns a failure into an error text that ends
 * with the tail of that log. SignInstaller adds a check of the result, while SignUninstallerImage
 * wraps bytes in memory in two temporary files around the same call. Temporary files have names
 * derived from the output path, so two runs for one output must not overlap.
 */
#include "builder/signing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "builder/verify_extract.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A log that cannot be opened reads as empty text. Of a log of 2500 bytes, the last 2000 remain
// behind "...".
std::string ReadLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kShown = 2000;  // the end says what went wrong
    if (text.size() > kShown) text = "..." + text.substr(text.size() - kShown);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Runs a command line with its output in `log`; its exit code, or -1 when it could not run or was ended.
int RunCommand(const std::string& command, const std::string& log) {
    // Grouped, so that the output of every part of a compound command goes to the log.
    const std::string line = "(" + command + ") >" + ShellWord(log) + " 2>&1";
    // Empties the buffers of the C output streams first, so text already printed does not wait
    // until the tool has ended.
    std::fflush(nullptr);
    int status = std::system(line.c_str());
#ifdef _WIN32
    return status;
#else
    // On POSIX the result of system() is a wait status, from which the exit code must be unpacked.
    // A process ended by a signal has no exit code and gives -1; a tool the shell cannot find
    // shows up as the shell's own code 127.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// The password in a file that only this user may read.
bool WritePasswordFile(const std::string& path, const std::string& password) {
#ifdef _WIN32
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << password;
    return static_cast<bool>(out);
#else
    // O_EXCL makes the call fail when the path already exists, so the caller removes a leftover
    // first. The mode applies from creation on, which leaves no moment with wider permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    const char* p = password.data();
    size_t left = password.size();
    bool ok = true;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        ok = n > 0;
        if (ok) p += n, left -= static_cast<size_t>(n);
    }
    // close() stands first so that it also runs after a failed write; an error it reports counts
    // as a failure too.
    return ::close(fd) == 0 && ok;
#endif
}

}  // namespace

std::string ShellWord(const std::string& text) {
#ifdef _WIN32
    // cmd.exe: double quotes; a path cannot hold one.
    return "\"" + text + "\"";
#else
    std::string word = "'";
    // Inside single quotes sh treats only the quote itself specially, so the word is closed, an
    // escaped quote added and the word reopened: it's becomes 'it'\''s'.
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
#endif
}

// Works through the template once, left to right, so a path that itself contains "{out}" is not
// expanded again. The quotes come from ShellWord; the template holds the placeholders bare.
std::string SigningCommand(const std::string& templateText, const std::string& in, const std::string& out) {
    std::string command;
    for (size_t i = 0; i < templateText.size();) {
        if (templateText.compare(i, 4, "{in}") == 0) {
            command += ShellWord(in);
            i += 4;
        } else if (templateText.compare(i, 5, "{out}") == 0) {
            command += ShellWord(out);
            i += 5;
        } else {
            command += templateText[i++];
        }
    }
    return command;
}

// Success here means exit code 0 and no more; whether a signature is really there is for
// SignInstaller to find out.
bool SignFile(const SigningSettings& s, const std::string& unsignedPath, const std::string& signedPath,
              std::string& error) {
    const std::string log = signedPath + ".log";
    std::error_code ec;
    int code;
    std::string what;
    if (!s.command.empty()) {
        // A template without {out} signs in place: the copy in `signedPath` is what it signs.
        std::string in = unsignedPath;
        if (s.command.find("{out}") == std::string::npos) {
            fs::copy_file(unsignedPath, signedPath, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "signing: cannot copy the installer for signing: " + ec.message();
                return false;
            }
            in = signedPath;
        }
        what = "the signing command";
        code = RunCommand(SigningCommand(s.command, in, signedPath), log);
    } else {
        const char* password = std::getenv(s.passwordEnv.c_str());
        if (password == nullptr) {
            error = "signing: the environment variable " + s.passwordEnv + " (password_env) is not set";
            return false;
        }
        const std::string passwordFile = signedPath + ".password";
        // A password file left by an interrupted run would make the exclusive creation fail.
        fs::remove(passwordFile, ec);
        if (!WritePasswordFile(passwordFile, password)) {
            // A failed write may have left part of the password on disk.
            fs::remove(passwordFile, ec);
            error = "signing: cannot write the password file beside the output";
            return false;
        }
        std::string command = "osslsigncode sign -pkcs12 " + ShellWord(s.pkcs12) + " -readpass " + ShellWord(passwordFile);
        if (!s.timestampUrl.empty()) command += " -t " + ShellWord(s.timestampUrl);
        command += " -in " + ShellWord(unsignedPath) + " -out " + ShellWord(signedPath);
        what = "osslsigncode";
        code = RunCommand(command, log);
        // Comes before the exit code is looked at, so success and failure both drop the password.
        fs::remove(passwordFile, ec);
    }
    if (code != 0) {
        // The log has to be read into the message before the next line deletes it.
        error = "signing: " + what + " failed (exit code " + std::to_string(code) + "): " + ReadLog(log);
        fs::remove(log, ec);
        // Removes a partial output, or the copy made for signing in place, so that no unsigned
        // file stays under the signed name.
        fs::remove(signedPath, ec);
        return false;
    }
    fs::remove(log, ec);
    return true;
}

bool SignInstaller(const SigningSettings& s, const std::string& unsignedPath, const std::string& signedPath,
                   std::string& error) {
    if (!SignFile(s, unsignedPath, signedPath, error)) return false;
    std::error_code ec;
    const std::string what = s.command.empty() ? "osslsigncode" : "the signing command";
    // The signed file must still be an installer that passes its own checks.
    InstallerContents contents;
    std::string problem;
    if (!VerifyInstallerFile(signedPath, contents, problem)) {
        error = "signing: the signed installer fails its own checks: " + problem;
        fs::remove(signedPath, ec);
        return false;
    }
    // A tool can exit with 0 without having signed. With an in-place command the output would then
    // be the plain copy, which passes the checks above.
    if (!contents.isSigned) {
        error = "signing: " + what + " left no signature in the installer";
        fs::remove(signedPath, ec);
        return false;
    }
    return true;
}

bool SignUninstallerImage(const SigningSettings& settings, const std::string& base, const std::vector<uint8_t>& image,
                          std::vector<uint8_t>& signedImage, std::string& error) {
    const std::string unsignedPath = base + ".exe", signedPath = base + ".signed.exe";
    std::error_code ec;
    auto clean = [&] {
        fs::remove(unsignedPath, ec);
        fs::remove(signedPath, ec);
    };
    // Leftovers of an earlier run go first, because SignFile expects that `signedPath` does not
    // exist.
    clean();
    {
        // The enclosing block closes the stream before SignFile runs; otherwise the tool could
        // miss bytes still in the buffer.
        std::ofstream out(unsignedPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out) {
            clean();
            error = "signing the uninstaller: cannot write \"" + unsignedPath + "\"";
            return false;
        }
    }
    if (!SignFile(settings, unsignedPath, signedPath, error)) {
        clean();
        error = "the uninstaller: " + error;
        return false;
    }
    std::ifstream in(signedPath, std::ios::binary);
    signedImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const bool read = !in.bad();
    clean();
    if (!read) error = "signing the uninstaller: cannot read the signed image";
    return read;
}
