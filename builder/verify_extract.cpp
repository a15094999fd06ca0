/*
 * Checks or unpacks an installer by letting ReadInstallerFile walk through it and call a visitor
 * with the file entries. Verification passes a visitor that accepts each entry, extraction one
 * that writes it to disk. Both then look at two levels of failure: the reader's return value, and
 * the code and problem left in the contents. For extraction, ExtractPathOf turns an entry's name,
 * destination and kind into a relative path, and UnixTimeOf turns its calendar fields into
 * seconds.
 */
#include "builder/verify_extract.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "builder/text_encoding.h"
#include "core/uninstaller_image.h"

namespace fs = std::filesystem;

namespace {

// The uninstaller image the installer makes of its own file when the product asks for one: the program part and
// whatever follows the payload section, with the section taken out of the headers.
bool UninstallerImageCanBeMade(const InstallerContents& c) {
    // These are file offsets. With the program part ending at 1000, a section of 500 bytes and
    // `unsignedEnd` at 1600, the image is bytes 0 to 999 followed by 1500 to 1599, 1100 bytes in
    // all. The offsets must lie inside `c.file`, so the reader has to have accepted the file
    // before.
    const uint64_t program = c.pointerToRawData;
    const uint64_t sectionEnd = program + c.sizeOfRawData;
    std::vector<uint8_t> image(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(program));
    if (sectionEnd < c.unsignedEnd)
        image.insert(image.end(), c.file.begin() + static_cast<std::ptrdiff_t>(sectionEnd),
                     c.file.begin() + static_cast<std::ptrdiff_t>(c.unsignedEnd));
    PayloadSectionPlace place;
    place.peHeader = c.peHeader;
    place.sectionIndex = c.sectionIndex;
    place.sizeOfRawData = c.sizeOfRawData;
    // Works on the local copy, which is then dropped; only whether it succeeded matters here.
    return MakeUninstallerImage(image.data(), image.size(), static_cast<size_t>(program), place);
}

// A nonzero code can come without a text, hence the general wording as a fallback.
std::string FirstProblem(const std::string& path, const InstallerContents& c) {
    return path + ": " + (c.problem.empty() ? "corrupt installer" : c.problem);
}

// Characters that no Windows file or folder name holds.
bool IsNameCharacter(unsigned char ch) {
    if (ch < 0x20) return false;
    // The list includes "/", which ExtractPathOf uses to join folders, and ":". Bytes from 0x80 up
    // pass, so UTF-8 names are accepted.
    for (char bad : std::string_view("<>:\"/\\|?*"))
        if (ch == static_cast<unsigned char>(bad)) return false;
    return true;
}

// Each %Name% of a destination becomes a root of its own, "{Name}"; %InstallDir% is the installation folder.
std::string MapVariables(const std::string& text) {
    // "%InstallDir%\docs" gives "\docs" and "%Data%\a.txt" gives "\{Data}\a.txt"; ExtractPathOf
    // later drops the leading backslash. A "%" without a partner, or directly followed by another,
    // is copied as it stands.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos || close == i + 1) {
            out += text[i++];
            continue;
        }
        std::string name = text.substr(i + 1, close - i - 1);
        // Three spellings count as the installation folder; another mix of case, such as
        // "installDir", becomes a root folder of that name.
        bool isInstallDir = name.size() == 10 && (name == "InstallDir" || name == "installdir" || name == "INSTALLDIR");
        out += isInstallDir ? std::string() : "\\{" + name + "}";
        i = close + 1;
    }
    return out;
}

std::string FileNamePartOf(const std::string& name) {
    size_t cut = name.find_last_of("\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// An entry's text in UTF-8: the "|" form is UTF-8 already, everything else is code page 1252.
std::string Utf8Text(const String& text) {
    std::string s(text.Text(), static_cast<size_t>(text.Length()));
    if (!s.empty() && s[0] == '|') return s.substr(1);
    return Cp1252ToUtf8(s);
}

std::string Refusal(const FileEntry& e, const char* why, const std::string& path) {
    std::string text = "\"";
    text.append(Utf8Text(e.name)).append("\" ").append(why).append(" (\"").append(path).append("\")");
    return text;
}

}  // namespace

bool VerifyInstallerFile(const std::string& path, InstallerContents& c, std::string& problem) {
    std::string error;
    // The entries are checked one by one and not kept.
    EntryVisitor checkOnly = [](int, const FileEntry&, std::string&) { return true; };
    // False means the reading itself failed; a read that returns true can still leave a code or
    // problem in `c`, tested next.
    if (!ReadInstallerFile(path, c, error, checkOnly)) {
        problem = error;
        return false;
    }
    if (c.code != 0 || !c.problem.empty()) {
        problem = FirstProblem(path, c);
        return false;
    }
    // Must follow the checks above, because building the image cuts the file at offsets taken from
    // `c`.
    if (HasFlag(c.data.InstallOptions, InstallOption::BuildUninstallerImage) && !UninstallerImageCanBeMade(c)) {
        problem = path + ": corrupt installer, code 35: the uninstaller image cannot be made from the headers";
        return false;
    }
    return true;
}

// Works in two stages: first `full` is put together with backslashes and a root, then it is split,
// checked and joined with "/". A destination "%InstallDir%\docs\" with the name "a.txt" becomes
// "\docs\", then "\docs\a.txt", and finally "docs/a.txt".
bool ExtractPathOf(const FileEntry& e, std::string& path, std::string& error) {
    std::string name = Utf8Text(e.name);
    std::string destination = Utf8Text(e.destination);
    // A destination without a backslash only renames the file within its kind's folder.
    if (!destination.empty() && destination.find('\\') == std::string::npos) {
        name = destination;
        destination.clear();
    }
    std::string full;
    if (!destination.empty()) {
        std::string d = MapVariables(destination);
        // One of two closing backslashes is dropped; otherwise the file name would follow an empty
        // folder name, which the check below refuses.
        if (d.size() >= 2 && d.compare(d.size() - 2, 2, "\\\\") == 0) d.pop_back();
        // A closing backslash means a folder, so the file keeps the last part of its own name.
        if (!d.empty() && d.back() == '\\') d += FileNamePartOf(name);
        if (d.size() >= 2 && d[0] == '\\' && d[1] == '\\') {
            full = "{UNC}" + d.substr(1);
        } else if (d.size() >= 2 && d[1] == ':' && ((d[0] | 0x20) >= 'a' && (d[0] | 0x20) <= 'z')) {
            // Appended piece by piece: GCC 12 warns falsely about chains of std::string's operator+ at -O3.
            const char drive[4] = {'{', static_cast<char>(d[0] & ~0x20), '}', '\\'};
            // The letter is put in upper case, and a missing backslash after the colon is made up
            // for: "c:\bin\a.exe" gives "{C}\bin\a.exe" and "c:a.exe" gives "{C}\a.exe".
            full.assign(drive, sizeof drive);
            full.append(d, d.size() > 2 && d[2] == '\\' ? 3 : 2, std::string::npos);
        } else {
            full = (e.kind == FileKind::Shared ? "{shared}\\" : "") + d;
        }
    } else if (e.flags & FileEntryFlag::ToUninstallDataDir) {
        full = "{uninstall}\\" + name;
    } else {
        switch (e.kind) {
            case FileKind::Shared: full = "{shared}\\" + name; break;
            case FileKind::Font: full = "{fonts}\\" + name; break;
            case FileKind::System:
            case FileKind::SystemCom:
            case FileKind::SystemTypeLib: full = "{system}\\" + name; break;
            default: full = name; break;
        }
    }
    // Folder by folder: nothing may climb out of the output folder or be read as a root.
    path.clear();
    size_t start = 0;
    // The comparison includes the end, so a path that closes with a backslash yields one last
    // empty part and is refused.
    while (start <= full.size()) {
        size_t end = full.find('\\', start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        start = end + 1;
        if (part.empty() && path.empty()) continue;  // a leading backslash: the root of the folder
        // Windows drops dots and spaces at the end of a name, so such a part would there stand for
        // a different name.
        if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') {
            error = Refusal(e, "has a destination that is no file path below the folder", full);
            return false;
        }
        for (unsigned char ch : part)
            if (!IsNameCharacter(ch)) {
                error = Refusal(e, "has a character no Windows file name holds", full);
                return false;
            }
        if (!path.empty()) path += '/';
        path += part;
    }
    if (path.empty()) {
        error = "an entry has no file name";
        return false;
    }
    return true;
}

bool UnixTimeOf(const FileTimestamp& t, int64_t& seconds) {
    // `seconds` is left untouched here; callers must test the result before using it.
    if (!t.HasDate()) return false;
    // Days since 1970-01-01 from the civil date (proleptic Gregorian).
    const int64_t y = int64_t{t.Year} - (t.Month <= 2);
    // The year is counted from March, which puts the leap day last, and 400 years always have
    // 146097 days. Taking off 399 makes the division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = t.Month;
    // Days before the month in a year that starts in March: April is month 1 and gives (153 + 2) /
    // 5 = 31.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.Day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2000-03-01, `era` is 5 and
    // `doe` is 0, so the result is 730485 - 719468 = 11017 days.
    const int64_t days = era * 146097 + doe - 719468;
    seconds = days * 86400;
    if (t.HasTime()) seconds += int64_t{t.Hour} * 3600 + int64_t{t.Minute} * 60 + t.Second;
    return true;
}

ExtractOutcome ExtractInstallerFile(const std::string& path, const std::string& folder) {
    ExtractOutcome out;
    const fs::path root = fs::path(folder);
    std::error_code ec;
    if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
        out.error = folder + ": the folder is not empty (extract writes into a new or empty folder)";
        return out;
    }
    fs::create_directories(root, ec);
    if (ec) {
        out.error = folder + ": cannot create the folder: " + ec.message();
        return out;
    }
    InstallerContents contents;
    // Runs inside ReadInstallerFile, entry by entry, so files written before a failure stay in the
    // folder and in the counts.
    EntryVisitor write = [&](int, const FileEntry& e, std::string& error) {
        std::string relative;
        if (!ExtractPathOf(e, relative, error)) return false;
        // The path is UTF-8. A std::u8string says so to fs::path, whereas Windows would read a
        // plain std::string in the active code page.
        const fs::path target = root / fs::path(std::u8string(relative.begin(), relative.end()));
        std::error_code failed;
        fs::create_directories(target.parent_path(), failed);
        if (failed) {
            error = target.parent_path().string() + ": cannot create the folder: " + failed.message();
            return false;
        }
        {
            std::ofstream file(target, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(e.data), e.dataLength);
            // Closing by hand brings out errors of the last flush before the test, and ends the
            // writing before the time stamp is set, which a later write would change.
            file.close();
            if (!file) {
                error = target.string() + ": cannot write the file";
                return false;
            }
        }
        int64_t seconds;
        // Without a date the file keeps the time at which it was written.
        if (UnixTimeOf(e.timestamp, seconds)) {
            auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
            fs::last_write_time(target, when, failed);
            if (failed) {
                error = target.string() + ": cannot set the time stamp: " + failed.message();
                return false;
            }
        }
        ++out.files;
        out.bytes += static_cast<uint64_t>(e.dataLength);
        return true;
    };
    std::string error;
    if (!ReadInstallerFile(path, contents, error, write)) {
        out.error = error;
        return out;
    }
    // The same second level of failure as in VerifyInstallerFile; by now files may already have
    // been written.
    if (contents.code != 0 || !contents.problem.empty()) {
        out.error = FirstProblem(path, contents);
        return out;
    }
    out.ok = true;
    return out;
}
