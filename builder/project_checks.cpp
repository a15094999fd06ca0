#include "builder/project_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "builder/project.h"

#include "services/folder_variable_rules.h"

// GCC 12 reports a false overlap inside std::string's inlined copies at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Windows sets these for every process; the installer expands them after its own folder variables.
const char* const kEnvironmentVariables[] = {
    "SystemRoot", "SystemDrive", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
    "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432", "ProgramData", "ALLUSERSPROFILE",
    "APPDATA", "LOCALAPPDATA", "USERPROFILE", "USERNAME", "USERDOMAIN", "PUBLIC", "TEMP", "TMP", "HOMEDRIVE",
    "HOMEPATH", "COMPUTERNAME",
};

bool IsKnownVariable(std::string_view name) {
    for (int i = 0; i < FolderVariableCount; ++i) {
        std::string_view full = FolderVariableName(static_cast<FolderVariable>(i));  // "%Name%"
        if (EqualNoCase(full.substr(1, full.size() - 2), name)) return true;
    }
    for (const char* v : kEnvironmentVariables)
        if (EqualNoCase(v, name)) return true;
    return false;
}

bool IsVariableCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '(' || c == ')';
}

// Texts that are not paths: batch scripts (their %...% are the script's own variables), message texts (printf
// placeholders), registry data (read by the product itself), addresses and the password.
bool IsPathLike(const std::string& table, std::string_view key) {
    if (table == "batches" || table == "messages" || table == "registry") return false;
    if (key == "password") return false;
    return key.size() < 4 || key.substr(key.size() - 4) != "_url";
}

// Keys whose value is one folder or file name, and keys whose value is a path of folder names.
struct NameKey {
    const char* table;
    const char* key;
    bool path;
};
const NameKey kNameKeys[] = {
    {"product", "name", false},        {"product", "install_dir", true},  {"product", "start_menu", true},
    {"product", "shared_dir", true},   {"product", "desktop_folder", false}, {"uninstall", "folder", true},
    {"uninstall", "program", false},   {"files", "dir", true},            {"files", "name", false},
};
const char* const kVersionKeys[][2] = {
    {"product", "version"}, {"wizard", "upgrade_confirm_version"}, {"wizard", "must_uninstall_version"},
    {"files", "version"},
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The folder names of a path as the installer reads it: a drive, a folder variable or the master product's
// folder at its start stands for folders given by the system; a registry value names none.
std::string PathProblem(std::string_view path) {
    if (path.rfind("HKLM\\", 0) == 0 || path.rfind("HKCU\\", 0) == 0 || path.rfind("\\HK", 0) == 0) return {};
    if (path == "<master>") return {};
    size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);  // the builder takes "/" for a backslash
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        const bool drive = first && part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
        const bool variable = part.size() > 2 && part.front() == '%' && part.back() == '%';
        const bool empty = part.empty() && (first || start > path.size());  // a leading or trailing backslash
        first = false;
        if (drive || variable || empty) continue;
        // A name may hold a variable ("%ProductName% Data"): its text is the product's.
        std::string plain;
        for (size_t i = 0; i < part.size(); ++i) {
            size_t close = part[i] == '%' ? part.find('%', i + 1) : std::string_view::npos;
            if (close != std::string_view::npos) {
                plain += 'x';
                i = close;
            } else {
                plain += part[i];
            }
        }
        if (std::string why = WindowsNameProblem(plain); !why.empty()) return Quoted(part) + " " + why;
    }
    return {};
}

class Checker {
public:
    explicit Checker(std::vector<ProjectProblem>& problems) : problems_(problems) {}

    void Table(const toml::table& t, const std::string& top, const std::string& name) {
        for (const auto& [key, node] : t) Node(node, top.empty() ? std::string(key.str()) : top, name, key.str());
    }

private:
    void Node(const toml::node& n, const std::string& top, const std::string& table, std::string_view key) {
        const std::string inner = table.empty() ? std::string(key) : table + "." + std::string(key);
        if (const toml::table* t = n.as_table()) return Table(*t, top, inner);
        if (const toml::array* a = n.as_array()) {
            // [[files]] tables are each "files"; a list of texts is each the key's text.
            for (const toml::node& item : *a) {
                if (const toml::table* t = item.as_table()) Table(*t, top, inner);
                else Node(item, top, table, key);
            }
            return;
        }
        if (const toml::value<std::string>* s = n.as_string()) Text(n, top, table, key, s->get());
    }

    void Text(const toml::node& n, const std::string& top, const std::string& table, std::string_view key,
              const std::string& text) {
        const std::string dotted = (table.empty() ? std::string() : table + ".") + std::string(key);
        if (IsPathLike(top, key))
            for (const std::string& v : UnknownVariables(text))
                Add(n, dotted + ": %" + v + "% is no folder variable (see docs/project-file.md for the list) and no "
                                           "Windows environment variable");
        for (const NameKey& k : kNameKeys) {
            if (table != k.table || key != k.key) continue;
            std::string why = k.path ? PathProblem(text) : WindowsNameProblem(text);
            if (!why.empty())
                Add(n, dotted + ": " + (k.path ? why : Quoted(text) + " " + why) + ", so it cannot be a Windows " +
                           (k.path ? "folder" : std::string(key) == "program" ? "file name" : "folder name"));
        }
        for (const auto& k : kVersionKeys)
            if (table == k[0] && key == k[1] && !IsVersionText(text))
                Add(n, dotted + ": " + Quoted(text) + " is not a version (numbers with dots, such as \"1.2.0\" or \"2.0b\")");
    }

    void Add(const toml::node& n, std::string message) { problems_.push_back({n.source(), std::move(message)}); }

    std::vector<ProjectProblem>& problems_;
};

}  // namespace

namespace {

// The same file, also through another spelling of its path or a link; a file that does not exist yet is
// compared by its path.
bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

void CheckOutputIsNoInput(const Project& project, const std::string& projectPath, const std::string& outputPath,
                          std::vector<std::string>& errors) {
    if (SameFile(projectPath, outputPath))
        errors.push_back(projectPath + ": the output " + Quoted(outputPath) + " is the project file itself");
    for (const ProjectFile& f : project.files)
        if (SameFile(f.source, outputPath))
            errors.push_back(projectPath + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) +
                             ": files.source: " + Quoted(f.source) + " is the output " + Quoted(outputPath) +
                             " of this build");
}

std::vector<std::string> UnknownVariables(std::string_view text) {
    std::vector<std::string> unknown;
    size_t i = 0;
    while ((i = text.find('%', i)) != std::string_view::npos) {
        size_t end = i + 1;
        while (end < text.size() && IsVariableCharacter(text[end])) ++end;
        if (end < text.size() && text[end] == '%' && end > i + 1) {
            std::string_view name = text.substr(i + 1, end - i - 1);
            if (!IsKnownVariable(name)) unknown.emplace_back(name);
            i = end + 1;
        } else {
            i = end;  // a lone percent sign ("100%") is text
        }
    }
    return unknown;
}

std::string WindowsNameProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    for (unsigned char c : name) {
        if (c < 0x20) return "holds a control character";
        if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return std::string("holds the character ") + static_cast<char>(c);
    }
    if (name.back() == '.' || name.back() == ' ') return "ends with a dot or a blank";
    // Device names, also with an extension ("NUL.txt"), name devices rather than files.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (EqualNoCase(stem, device)) return "is a device name";
    if (stem.size() == 4 && (EqualNoCase(stem.substr(0, 3), "COM") || EqualNoCase(stem.substr(0, 3), "LPT")) &&
        stem[3] >= '1' && stem[3] <= '9')
        return "is a device name";
    return {};
}

bool IsVersionText(std::string_view text) {
    const size_t first = !text.empty() && text[0] == '.' ? 1 : 0;  // ".5" is 0.5
    if (first >= text.size() || !std::isdigit(static_cast<unsigned char>(text[first]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view(".,-+_ ").find(c) == std::string_view::npos)
            return false;
    return true;
}

void CheckProjectTexts(const toml::table& root, std::vector<ProjectProblem>& problems) {
    Checker(problems).Table(root, "", "");
}
