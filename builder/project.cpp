#include "builder/project.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "builder/default_messages.h"
#include "builder/project_checks.h"
#include "builder/text_encoding.h"
#include "builder/version_resource.h"
#include "core/csv.h"
#include "core/datetime.h"
#include "wizard/background_layout.h"

namespace fs = std::filesystem;

// GCC 12 reports a false overlap inside std::string's inlined copies at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// Whether a path has a "." or ".." part ("/" counts as a backslash).
bool LeavesItsFolder(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

// `size` bytes in one read, and the end of the file after them (a file that grew meanwhile is not taken).
bool ReadExactly(std::ifstream& in, size_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size && in.peek() == std::char_traits<char>::eof();
}

// ---------------------------------------------------------------------------------------------------------
// Diagnostics: every message names the project file, the line and the column.

struct Context {
    std::string path;  // as given, for messages
    fs::path folder;   // relative sources start here
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    const ProjectSettings* settings = nullptr;

    std::string Where(const toml::source_region& r) const {
        std::string w = path;
        if (r.begin.line != 0) w += ":" + std::to_string(r.begin.line) + ":" + std::to_string(r.begin.column);
        return w;
    }
    void Error(const toml::source_region& r, const std::string& message) {
        errors.push_back(Where(r) + ": " + message);
    }
    void Warning(const toml::source_region& r, const std::string& message) {
        warnings.push_back(Where(r) + ": warning: " + message);
    }
};

const char* TypeName(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date and time";
        case toml::node_type::array: return "an array";
        case toml::node_type::table: return "a table";
        default: return "nothing";
    }
}

// A table of the project file, read key by key. Every getter marks its key as known; Finish() reports the
// keys nobody asked for. A getter returns false when the key is absent or wrong (the latter is reported).
class Table {
public:
    Table(Context& ctx, const toml::table& table, std::string name) : ctx_(ctx), table_(table), name_(std::move(name)) {}

    const toml::source_region& Source() const { return table_.source(); }
    const std::string& Name() const { return name_; }
    bool Has(const char* key) const { return table_.contains(key); }

    const toml::node* Node(const char* key) {
        known_.insert(key);
        return table_.get(key);
    }
    const toml::source_region& SourceOf(const char* key) {
        const toml::node* n = table_.get(key);
        return n ? n->source() : table_.source();
    }
    std::string Key(const char* key) const { return name_.empty() ? key : name_ + "." + key; }

    void WrongType(const toml::node& n, const char* key, const char* expected) {
        ctx_.Error(n.source(), Key(key) + " must be " + expected + ", not " + TypeName(n));
    }

    // UTF-8 as written.
    bool Utf8(const char* key, std::string& out) {
        const toml::node* n = Node(key);
        if (!n) return false;
        if (!n->is_string()) {
            WrongType(*n, key, "a string");
            return false;
        }
        out = n->as_string()->get();
        return true;
    }
    // Converted to code page 1252, the installer's 8-bit texts.
    bool Text(const char* key, std::string& out) {
        std::string utf8;
        if (!Utf8(key, utf8)) return false;
        return Convert(*Node(key), key, utf8, out);
    }
    bool Text(const char* key, String& out) {
        std::string s;
        if (!Text(key, s)) return false;
        out.Assign(s.data(), static_cast<int>(s.size()));
        return true;
    }
    // A multi-line text: line ends become CR LF.
    bool Lines(const char* key, String& out) {
        std::string s;
        if (!Text(key, s)) return false;
        s = ToCrLf(s);
        out.Assign(s.data(), static_cast<int>(s.size()));
        return true;
    }
    // A message text: code page 1252 where it fits; a text with characters that code page lacks is stored as
    // UTF-8 after a byte-order mark, which the installer's pages and boxes show as such.
    bool MessageText(const char* key, std::string& out) {
        std::string utf8;
        if (!Utf8(key, utf8)) return false;
        if (!Utf8ToCp1252(utf8, out, nullptr)) out = "\xEF\xBB\xBF" + utf8;
        return true;
    }
    bool Convert(const toml::node& n, const std::string& what, const std::string& utf8, std::string& out) {
        size_t bad = 0;
        if (Utf8ToCp1252(utf8, out, &bad)) return true;
        ctx_.Error(n.source(), Key(what.c_str()) + " holds a character that the installer cannot show (byte " +
                                   std::to_string(bad) + " of the text); texts must fit code page 1252");
        return false;
    }
    bool Bool(const char* key, bool& out) {
        const toml::node* n = Node(key);
        if (!n) return false;
        if (!n->is_boolean()) {
            WrongType(*n, key, "true or false");
            return false;
        }
        out = n->as_boolean()->get();
        return true;
    }
    bool Int(const char* key, int64_t& out, int64_t min, int64_t max) {
        const toml::node* n = Node(key);
        if (!n) return false;
        if (!n->is_integer()) {
            WrongType(*n, key, "an integer");
            return false;
        }
        int64_t v = n->as_integer()->get();
        if (v < min || v > max) {
            ctx_.Error(n->source(), Key(key) + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                                        ", not " + std::to_string(v));
            return false;
        }
        out = v;
        return true;
    }
    template <class T>
    bool IntAs(const char* key, T& out, int64_t min, int64_t max) {
        int64_t v;
        if (!Int(key, v, min, max)) return false;
        out = static_cast<T>(v);
        return true;
    }
    bool Number(const char* key, double& out, double min, double max) {
        const toml::node* n = Node(key);
        if (!n) return false;
        double v;
        if (n->is_floating_point()) v = n->as_floating_point()->get();
        else if (n->is_integer()) v = static_cast<double>(n->as_integer()->get());
        else {
            WrongType(*n, key, "a number");
            return false;
        }
        if (!(v >= min && v <= max)) {
            std::ostringstream s;
            s << Key(key) << " must be from " << min << " to " << max;
            ctx_.Error(n->source(), s.str());
            return false;
        }
        out = v;
        return true;
    }
    // One of the named choices, or (when allowed) a number for the raw stored value.
    template <class T>
    bool Choice(const char* key, T& out, std::initializer_list<std::pair<const char*, int64_t>> choices,
                int64_t rawMin = 1, int64_t rawMax = 0) {
        const toml::node* n = Node(key);
        if (!n) return false;
        if (n->is_integer() && rawMin <= rawMax) {
            int64_t v = n->as_integer()->get();
            if (v < rawMin || v > rawMax) {
                ctx_.Error(n->source(), Key(key) + " must be from " + std::to_string(rawMin) + " to " +
                                            std::to_string(rawMax) + ", not " + std::to_string(v));
                return false;
            }
            out = static_cast<T>(v);
            return true;
        }
        std::string names;
        for (auto& c : choices) names += std::string(names.empty() ? "" : ", ") + "\"" + c.first + "\"";
        if (!n->is_string()) {
            WrongType(*n, key, (std::string("one of ") + names + (rawMin <= rawMax ? " or a number" : "")).c_str());
            return false;
        }
        const std::string& s = n->as_string()->get();
        for (auto& c : choices)
            if (s == c.first) {
                out = static_cast<T>(c.second);
                return true;
            }
        ctx_.Error(n->source(), Key(key) + ": \"" + s + "\" is not one of " + names);
        return false;
    }
    // A string or an array of strings (UTF-8).
    bool Strings(const char* key, std::vector<std::string>& out) {
        const toml::node* n = Node(key);
        if (!n) return false;
        out.clear();
        if (n->is_string()) {
            out.push_back(n->as_string()->get());
            return true;
        }
        if (const toml::array* a = n->as_array()) {
            for (const toml::node& item : *a) {
                if (!item.is_string()) {
                    ctx_.Error(item.source(), Key(key) + " must hold strings only, not " + TypeName(item));
                    return false;
                }
                out.push_back(item.as_string()->get());
            }
            return true;
        }
        WrongType(*n, key, "a string or an array of strings");
        return false;
    }
    // "#RRGGBB" as the system's colour layout (red in the lowest byte), or an integer stored as it is.
    bool Color(const char* key, uint32_t& out) {
        const toml::node* n = Node(key);
        if (!n) return false;
        if (n->is_integer()) {
            int64_t v = n->as_integer()->get();
            if (v < -1 || v > 0xFFFFFFFFll) {
                ctx_.Error(n->source(), Key(key) + " must be a 32-bit value");
                return false;
            }
            out = static_cast<uint32_t>(v);
            return true;
        }
        if (n->is_string()) {
            const std::string& s = n->as_string()->get();
            if (s.size() == 7 && s[0] == '#' &&
                std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
                uint32_t rgb = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
                out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
                return true;
            }
            ctx_.Error(n->source(), Key(key) + ": \"" + s + "\" is not a colour; write it as \"#RRGGBB\"");
            return false;
        }
        WrongType(*n, key, "a colour \"#RRGGBB\"");
        return false;
    }
    // A TOML date, time of day or both; a date alone has no time (hour -1), a time alone no date (month 0).
    bool Time(const char* key, FileTimestamp& out) {
        const toml::node* n = Node(key);
        if (!n) return false;
        out = FileTimestamp();
        auto setDate = [&](const toml::date& d) {
            out.Year = d.year;
            out.Month = d.month;
            out.Day = d.day;
        };
        auto setTime = [&](const toml::time& t) {
            out.Hour = t.hour;
            out.Minute = t.minute;
            out.Second = t.second;
        };
        if (auto* d = n->as_date()) setDate(d->get());
        else if (auto* t = n->as_time()) setTime(t->get());
        else if (auto* dt = n->as_date_time()) {
            setDate(dt->get().date);
            setTime(dt->get().time);
            if (dt->get().offset && dt->get().offset->minutes != 0)
                ctx_.Warning(n->source(), Key(key) + ": the offset is ignored; time stamps carry no time zone");
        } else {
            WrongType(*n, key, "a date, a time or both (1979-05-27T07:32:00)");
            return false;
        }
        return true;
    }
    // A file's bytes, the path relative to the project file.
    bool FileBytes(const char* key, std::string& out) {
        std::string rel;
        if (!Utf8(key, rel)) return false;
        return ReadSource(*Node(key), key, rel, out);
    }
    bool ReadSource(const toml::node& n, const std::string& what, const std::string& rel, std::string& out) {
        fs::path p = ctx_.folder / fs::path(rel);
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            ctx_.Error(n.source(), Key(what.c_str()) + ": cannot read \"" + p.string() + "\"");
            return false;
        }
        std::ostringstream s;
        s << in.rdbuf();
        out = s.str();
        return true;
    }
    const toml::table* SubTable(const char* key) {
        const toml::node* n = Node(key);
        if (!n) return nullptr;
        if (!n->is_table()) {
            WrongType(*n, key, "a table");
            return nullptr;
        }
        return n->as_table();
    }
    // [[key]]: an array of tables.
    std::vector<const toml::table*> Tables(const char* key) {
        std::vector<const toml::table*> out;
        const toml::node* n = Node(key);
        if (!n) return out;
        const toml::array* a = n->as_array();
        if (!a) {
            ctx_.Error(n->source(), Key(key) + " must be written as [[" + Key(key) + "]] tables");
            return out;
        }
        for (const toml::node& item : *a) {
            if (!item.is_table()) {
                ctx_.Error(item.source(), Key(key) + " must be written as [[" + Key(key) + "]] tables");
                continue;
            }
            out.push_back(item.as_table());
        }
        return out;
    }
    void Require(const char* key) {
        if (!Has(key)) ctx_.Error(table_.source(), (name_.empty() ? std::string("the file") : "[" + name_ + "]") +
                                                      " needs " + key);
    }
    // Keys nobody asked for are mistakes: a typo must not silently leave a setting at its default.
    void Finish() {
        for (auto&& [k, v] : table_) {
            if (known_.count(std::string(k.str()))) continue;
            ctx_.Error(k.source(), "unknown key " + Key(std::string(k.str()).c_str()) +
                                       (name_.empty() ? "" : " in [" + name_ + "]"));
        }
    }

    Context& ctx_;

private:
    const toml::table& table_;
    std::string name_;
    std::set<std::string> known_;
};

// ---------------------------------------------------------------------------------------------------------
// Times

// ---------------------------------------------------------------------------------------------------------
// Globs

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

struct Match {
    fs::path path;
    std::string relative;  // the part from the first wildcard component on, "/"-separated
};

std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

void Expand(const std::vector<std::string>& parts, size_t i, const fs::path& base, const std::string& rel,
            bool started, std::vector<Match>& out) {
    std::error_code ec;
    if (i == parts.size()) {
        if (fs::is_regular_file(base, ec)) out.push_back({base, rel});
        return;
    }
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == "**") {
        Expand(parts, i + 1, base, rel, true, out);
        for (const fs::path& e : SortedEntries(base)) {
            std::string name = e.filename().string();
            if (name.empty() || name[0] == '.') continue;
            if (fs::is_directory(fs::symlink_status(e, ec))) Expand(parts, i, e, rel + name + "/", true, out);
        }
        return;
    }
    if (HasWildcard(part)) {
        for (const fs::path& e : SortedEntries(base)) {
            std::string name = e.filename().string();
            if (name.empty() || name[0] == '.' || !WildcardMatch(part, name)) continue;
            Expand(parts, i + 1, e, rel + name + (last ? "" : "/"), true, out);
        }
        return;
    }
    Expand(parts, i + 1, base / part, started ? rel + part + (last ? "" : "/") : (last ? part : rel), started, out);
}

// ---------------------------------------------------------------------------------------------------------
// The reader

class ProjectReader {
public:
    ProjectReader(Context& ctx, Project& project) : ctx_(ctx), p_(project), d_(project.data) {}

    void Read(const toml::table& root) {
        Table t(ctx_, root, "");
        if (const toml::table* product = t.SubTable("product")) Product(*product);
        else ctx_.Error(root.source(), "the project needs a [product] table with at least the product's name");
        if (const toml::table* options = t.SubTable("options")) Options(*options);
        else Options(toml::table{});
        Derived();
        // Looks that need no configuration: the product's name in the taskbar and in the dialog headers, a
        // blue gradient with the title at the top left.
        d_.TaskbarText = d_.ProductName;
        d_.HeaderText = "<product>";
        d_.TitlePosition = 1;
        d_.TopColor = 0x793E1F;     // #1F3E79
        d_.BottomColor = 0x331A0A;  // #0A1A33
        for (int page = 1; page < kDialogStyleCount; ++page) d_.DialogStyles[page] = 1;
        // Pages look as users of current installers expect: the progress page centred like every other page,
        // the side picture without a frame, and no window over the whole screen unless the project asks for
        // one with a [background] table (or the option).
        d_.ProgressPosition = 3 | 24;
        d_.DialogBitmapBorder = 0;
        if (const toml::table* wizard = t.SubTable("wizard")) Wizard(*wizard);
        if (const toml::table* background = t.SubTable("background")) Background(*background);
        else if (!explicitOptions_.count("NoBackground")) d_.ProductFlags |= FlagMask(ProductFlag::NoBackground);
        if (const toml::table* uninstall = t.SubTable("uninstall")) Uninstall(*uninstall);
        else Uninstall(toml::table{});
        if (const toml::table* batches = t.SubTable("batches")) Batches(*batches);
        for (const toml::table* f : t.Tables("files")) File(*f);
        for (const toml::table* s : t.Tables("shortcuts")) Shortcut(*s);
        for (const toml::table* a : t.Tables("associations")) Association(*a);
        std::string registry;
        for (const toml::table* r : t.Tables("registry")) RegistryLine(*r, registry);
        d_.RegistryEntries.Assign(registry.data(), static_cast<int>(registry.size()));
        std::string firewall;
        for (const toml::table* f : t.Tables("firewall")) FirewallLine(*f, firewall);
        d_.FirewallExceptions.Assign(firewall.data(), static_cast<int>(firewall.size()));
        for (const toml::table* c : t.Tables("conditional_delete")) ConditionalDelete(*c);
        for (const toml::table* a : t.Tables("autoclose")) AutoClose(*a);
        for (const toml::table* u : t.Tables("uninstall_values")) UninstallValue(*u);
        if (const toml::table* signing = t.SubTable("signing")) Signing(*signing);
        Messages(t.SubTable("messages"), root);
        t.Finish();
        CheckLimits(root);
    }

private:
    void Product(const toml::table& table) {
        Table t(ctx_, table, "product");
        t.Require("name");
        t.Text("name", d_.ProductName);
        t.Text("description", d_.ProductDescription);
        t.Text("version", d_.ProductVersion);
        t.Text("publisher", d_.Publisher);
        t.Text("registry_key", d_.ProductRegistry);
        t.Text("install_dir", d_.DefaultInstallDir);
        t.Text("install_dir_registry_value", d_.InstallDirRegistryValue);
        t.Text("start_menu", d_.ProductStartMenu);
        t.Text("shared_dir", d_.SharedPath);
        t.Choice("shared_base", d_.SharedBase,
                 {{"common_files", SharedBaseValue::CommonFiles}, {"common_app_data", SharedBaseValue::CommonAppData}});
        t.Choice("admin", d_.AdminRequirement,
                 {{"none", AdminRequirementValue::None},
                  {"required", AdminRequirementValue::Required},
                  {"recommended", AdminRequirementValue::Recommended}},
                 0, 255);
        std::vector<std::string> excluded;
        if (t.Strings("excluded_systems", excluded)) {
            static const std::pair<const char*, uint32_t> kSystems[] = {
                {"other", 0x1},      {"win32s", 0x2},      {"windows95", 0x4},     {"windows98", 0x8},
                {"windows_me", 0x10}, {"nt3", 0x20},       {"nt4", 0x40},          {"windows2000", 0x80},
                {"windows_xp", 0x100}, {"server2003", 0x200}, {"windows_vista", 0x400}, {"server2008", 0x800},
                {"windows7", 0x1000}, {"windows8", 0x2000}, {"server2012", 0x4000}, {"windows10", 0x8000}};
            for (const std::string& name : excluded) {
                bool found = false;
                for (auto& [n, bit] : kSystems)
                    if (name == n) {
                        d_.ExcludedSystems |= bit;
                        found = true;
                    }
                if (!found) {
                    std::string all;
                    for (auto& s : kSystems) all += std::string(all.empty() ? "" : ", ") + s.first;
                    ctx_.Error(t.SourceOf("excluded_systems"),
                               "product.excluded_systems: unknown system \"" + name + "\" (known: " + all + ")");
                }
            }
        }
        t.IntAs("extra_space", d_.ExtraSpace, INT32_MIN, INT32_MAX);
        masterGiven_ = t.Text("master_key", d_.MasterKeyName) | t.Text("master_name", d_.MasterProductName);
        masterSource_ = t.Source();
        bool allUsers = false;
        if (t.Bool("shortcuts_for_all_users", allUsers)) d_.ShortcutMode = allUsers ? 1 : 0;
        t.Text("desktop_folder", d_.DesktopFolder);
        std::string icon;
        if (t.FileBytes("desktop_folder_icon", icon)) d_.DesktopIcon.Assign(icon.data(), static_cast<int>(icon.size()));
        t.Text("root_shortcut_name", d_.RootShortcutName);
        t.Text("root_shortcut_target", d_.RootShortcutTarget);
        t.Text("notify_url", d_.NotifyURL);
        t.Text("new_install_url", d_.NewInstallURL);
        t.Text("upgrade_url", d_.UpgradeURL);
        t.Text("downgrade_url", d_.DowngradeURL);
        t.Text("reinstall_url", d_.ReinstallURL);
        languages_.clear();
        std::vector<std::string> names;
        if (t.Strings("languages", names)) {
            languagesSource_ = t.SourceOf("languages");
            for (const std::string& n : names) {
                std::string converted;
                if (!t.Convert(*t.Node("languages"), "languages", n, converted)) continue;
                if (converted.empty()) ctx_.Error(languagesSource_, "product.languages: a language needs a name");
                if (std::find(languages_.begin(), languages_.end(), n) != languages_.end())
                    ctx_.Error(languagesSource_, "product.languages: \"" + n + "\" is listed twice");
                languages_.push_back(n);
            }
            if (names.empty()) ctx_.Error(languagesSource_, "product.languages must name at least one language");
        } else {
            languages_ = {"English"};
            languagesSource_ = t.Source();
        }
        t.Finish();
    }

    void Options(const toml::table& table) {
        Table t(ctx_, table, "options");
        // Defaults: an installer that can be uninstalled, asks for its folder, shows its progress and checks
        // its own bytes.
        for (int bit : {ProductFlag::Uninstallable, ProductFlag::CompressedArchive, ProductFlag::AskInstallDir,
                        ProductFlag::ShowProgressDialog, ProductFlag::VerifyChecksums,
                        ProductFlag::UninstallerStartMenuShortcut, ProductFlag::DialogIcon})
            d_.ProductFlags |= FlagMask(bit);
        d_.InstallOptions = 1u << InstallOption::BuildUninstallerImage;
        for (int i = 0; i < kProductFlagNameCount; ++i) {
            std::string key = OptionKey(kProductFlagNames[i].name);
            bool on;
            if (!t.Bool(key.c_str(), on)) continue;
            explicitOptions_.insert(kProductFlagNames[i].name);
            if (on) d_.ProductFlags |= FlagMask(kProductFlagNames[i].bit);
            else d_.ProductFlags &= ~FlagMask(kProductFlagNames[i].bit);
        }
        for (int i = 0; i < kInstallOptionNameCount; ++i) {
            std::string key = OptionKey(kInstallOptionNames[i].name);
            bool on;
            if (!t.Bool(key.c_str(), on)) continue;
            uint32_t mask = 1u << kInstallOptionNames[i].bit;
            d_.InstallOptions = on ? (d_.InstallOptions | mask) : (d_.InstallOptions & ~mask);
        }
        bool inFile = false;
        if (t.Bool("archive_in_file", inFile)) d_.ArchiveInFile = inFile ? 1 : 0;
        t.Finish();
    }

    // Options whose default follows from other settings.
    void Derived() {
        if (masterGiven_ && !explicitOptions_.count("MasterProduct")) d_.ProductFlags |= FlagMask(ProductFlag::MasterProduct);
        if (masterGiven_ && !d_.Has(ProductFlag::MasterProduct))
            ctx_.Error(masterSource_, "product.master_key and master_name need options.master_product = true");
    }

    void Wizard(const toml::table& table) {
        Table t(ctx_, table, "wizard");
        t.Choice("automatic", d_.AutomaticModeSetting,
                 {{"command_line", AutomaticModeValue::FromCommandLine},
                  {"always", AutomaticModeValue::On},
                  {"never", AutomaticModeValue::Off}});
        t.Text("header_text", d_.HeaderText);
        t.Text("password", d_.Password);
        Documents(t, "license", d_.LicenseDocuments);
        Documents(t, "readme", d_.ReadmeDocuments);
        if (const toml::table* styles = t.SubTable("styles")) {
            Table s(ctx_, *styles, "wizard.styles");
            static const char* const kPages[] = {"", "greeting", "language", "license", "readme",
                                                 "choose_folder", "start_menu", "progress", "summary"};
            for (int page = 1; page < kDialogStyleCount; ++page)
                s.Choice(kPages[page], d_.DialogStyles[page], {{"plain", 0}, {"side_picture", 1}, {"header", 2}},
                         INT32_MIN, INT32_MAX);
            s.Finish();
        }
        t.Choice("picture_border", d_.DialogBitmapBorder, {{"none", 0}, {"sunken", 1}, {"thin", 2}}, 0, 255);
        if (const toml::node* n = t.Node("progress_position")) {
            if (n->is_integer()) {
                t.IntAs("progress_position", d_.ProgressPosition, 0, 0xFFFFFFFFll);
            } else if (const toml::table* pos = n->as_table()) {
                Table s(ctx_, *pos, "wizard.progress_position");
                uint32_t h = d_.ProgressPosition & 3, v = d_.ProgressPosition & 24;
                s.Choice("horizontal", h, {{"unchanged", 0}, {"left", 1}, {"right", 2}, {"center", 3}});
                s.Choice("vertical", v, {{"unchanged", 0}, {"top", 8}, {"bottom", 16}, {"center", 24}});
                d_.ProgressPosition = h | v;
                s.Finish();
            } else {
                t.WrongType(*n, "progress_position", "a table { horizontal = ..., vertical = ... } or a number");
            }
        }
        t.IntAs("status_delay", d_.StatusDelay, 0, kMaxStatusDelay);
        t.Text("upgrade_confirm_version", d_.UpgradeConfirmVersion);
        t.Text("must_uninstall_version", d_.MustUninstallVersion);
        t.Text("finish_program", d_.FinishProgram);
        t.Text("finish_file1", d_.FinishFile1);
        t.Text("finish_file2", d_.FinishFile2);
        t.Finish();
    }

    // Licence and readme documents: files shown as they are, except that bare LF line ends become CR LF (the
    // document box breaks lines only at CR LF) and UTF-8 text without a byte-order mark gets one, so that it
    // is not shown as code page 1252.
    void Documents(Table& t, const char* key, Array<String>& out) {
        std::vector<std::string> paths;
        if (!t.Strings(key, paths)) return;
        if (paths.size() > static_cast<size_t>(kMaxDocuments)) {
            ctx_.Error(t.SourceOf(key), t.Key(key) + ": at most 20 documents");
            return;
        }
        for (const std::string& path : paths) {
            std::string bytes;
            if (!t.ReadSource(*t.Node(key), key, path, bytes)) continue;
            bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                               (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
            if (!utf16) {
                bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
                bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
                // Text that is valid UTF-8 gets the mark; anything else is 8-bit text and stays as it is.
                if (!bom && !ascii && IsValidUtf8(bytes)) bytes.insert(0, "\xEF\xBB\xBF");
                bytes = ToCrLf(bytes);
            }
            out.Append(String(bytes.data(), static_cast<int>(bytes.size())));
        }
    }

    void Background(const toml::table& table) {
        Table t(ctx_, table, "background");
        t.Text("taskbar_text", d_.TaskbarText);
        t.Text("title", d_.DisplayTitle);
        t.Number("title_size", d_.TitleSize, 0.1, 20.0);
        t.Color("title_color", d_.TitleColor);
        t.IntAs("title_shadow", d_.TitleShadow, 0, 255);
        static const std::initializer_list<std::pair<const char*, int64_t>> kPositions = {
            {"none", 0}, {"top_left", 1}, {"top_center", 2}, {"top_right", 3},
            {"bottom_left", 4}, {"bottom_center", 5}, {"bottom_right", 6}};
        t.Choice("title_position", d_.TitlePosition, kPositions, 0, 255);
        t.Text("title_font", d_.TitleFont);
        t.Color("top_color", d_.TopColor);
        t.Color("bottom_color", d_.BottomColor);
        std::string picture;
        BitmapFileView view;
        bool pictureReadable = false;
        if (t.FileBytes("picture", picture)) {
            // The installer draws the file from memory as it is: anything it could not draw is refused here.
            const char* problem = nullptr;
            if (picture.empty()) ctx_.Error(t.SourceOf("picture"), "background.picture: the file is empty");
            else if (picture.rfind("BM", 0) != 0)
                ctx_.Error(t.SourceOf("picture"), "background.picture must be a Windows bitmap (.bmp) file");
            else if (!(pictureReadable = ParseBitmapFile(reinterpret_cast<const unsigned char*>(picture.data()),
                                                         static_cast<int>(picture.size()), view, &problem)))
                ctx_.Error(t.SourceOf("picture"), std::string("background.picture: ") + problem);
            d_.BackgroundBitmap.Assign(picture.data(), static_cast<int>(picture.size()));
            if (!explicitOptions_.count("UseBitmap")) d_.ProductFlags |= FlagMask(ProductFlag::UseBitmap);
            // A picture is meant to be seen: the whole window unless told otherwise.
            d_.BitmapSize = kMaxBitmapSize;
        }
        t.IntAs("picture_size", d_.BitmapSize, 0, kMaxBitmapSize);
        t.Choice("picture_stretch", d_.StretchMode, {{"stretch", 0}, {"fit", 1}, {"multiple", 2}, {"tile", 3}},
                 INT32_MIN, INT32_MAX);
        if (t.IntAs("picture_transparent_index", d_.BitmapTPI, -1, 255)) {
            if (picture.empty())
                ctx_.Warning(t.SourceOf("picture_transparent_index"),
                             "background.picture_transparent_index has no effect without a picture");
            else if (pictureReadable && d_.BitmapTPI != -1 && !SupportsTransparentIndex(view, d_.BitmapTPI))
                ctx_.Error(t.SourceOf("picture_transparent_index"),
                           view.paletteCount == 0 || view.compression != 0
                               ? "background.picture_transparent_index needs an uncompressed picture with a palette "
                                 "(1, 4 or 8 bits per pixel)"
                               : "background.picture_transparent_index: the picture's palette has only " +
                                     std::to_string(view.paletteCount) + " entries");
        }
        t.Text("text", d_.CopyrightText);
        t.Text("text_font", d_.CopyrightFont);
        t.Number("text_size", d_.CopyrightSize, 0.1, 20.0);
        t.Color("text_color", d_.CopyrightColor);
        bool positioned = t.Choice("text_position", d_.CopyrightPos, kPositions, 0, 255);
        // A second text without a position would never be stored: place it bottom right unless told.
        if (!positioned && !d_.CopyrightText.IsEmpty()) d_.CopyrightPos = 6;
        t.Finish();
    }

    void Signing(const toml::table& table) {
        Table t(ctx_, table, "signing");
        SigningSettings& s = p_.signing;
        s.declared = true;
        t.Utf8("command", s.command);
        std::string pkcs12;
        if (t.Utf8("pkcs12", pkcs12)) s.pkcs12 = (ctx_.folder / fs::path(pkcs12)).string();
        t.Utf8("password_env", s.passwordEnv);
        t.Utf8("timestamp_url", s.timestampUrl);
        // A password written here would travel with the sources: it comes from the environment only.
        if (const toml::node* n = t.Node("password"))
            ctx_.Error(n->source(), "signing.password: the password is never written in the project file; name the "
                                    "environment variable that holds it with password_env");
        if (s.command.empty() == s.pkcs12.empty())
            ctx_.Error(t.Source(), "[signing] needs either command (a template with {in} and {out}) or pkcs12");
        else if (!s.command.empty() && s.command.find("{in}") == std::string::npos)
            ctx_.Error(t.SourceOf("command"), "signing.command must name the unsigned installer as {in}");
        else if (!s.command.empty() && (!s.passwordEnv.empty() || !s.timestampUrl.empty()))
            ctx_.Error(t.Source(), "signing.password_env and timestamp_url go with pkcs12; a command passes its own");
        else if (!s.pkcs12.empty() && !fs::is_regular_file(s.pkcs12))
            ctx_.Error(t.SourceOf("pkcs12"), "signing.pkcs12: no file \"" + s.pkcs12 + "\"");
        else if (!s.pkcs12.empty() && s.passwordEnv.empty())
            ctx_.Error(t.Source(), "signing.pkcs12 needs password_env, the environment variable with its password");
        t.Finish();
    }

    void Uninstall(const toml::table& table) {
        Table t(ctx_, table, "uninstall");
        d_.UninstallSubdir = "Uninstall";
        d_.UninstallerFileName = "Uninstall.exe";
        t.Text("folder", d_.UninstallSubdir);
        t.Text("program", d_.UninstallerFileName);
        t.Text("key", d_.UninstallKeyName);
        std::string icon;
        if (t.FileBytes("icon", icon)) {
            d_.UninstallerIcons.Assign(icon.data(), static_cast<int>(icon.size()));
            if (!d_.Has(ProductFlag::Uninstallable))
                ctx_.Error(t.SourceOf("icon"), "uninstall.icon needs options.uninstallable = true");
        }
        if (!t.Time("time", d_.UninstallerTime)) {
            const ProjectSettings& s = *ctx_.settings;
            d_.UninstallerTime = s.sourceDateEpoch ? TimestampFromUnixTime(*s.sourceDateEpoch) : s.defaultUninstallerTime;
        }
        t.Finish();
    }

    void Batches(const toml::table& table) {
        Table t(ctx_, table, "batches");
        t.Lines("pre_install", d_.PreInstallBatch);
        t.Lines("post_install", d_.PostInstallBatch);
        t.Lines("install_exit", d_.InstallExitBatch);
        t.Lines("uninstall1", d_.UninstallBatch1);
        t.Lines("uninstall2", d_.UninstallBatch2);
        t.Lines("upgrade", d_.UpgradeBatch);
        t.Lines("reinstall", d_.ReinstallBatch);
        t.Finish();
    }

    void File(const toml::table& table) {
        Table t(ctx_, table, "files");
        t.Require("source");
        std::vector<std::string> sources;
        t.Strings("source", sources);
        FileEntry e;
        t.Choice("kind", e.kind,
                 {{"program", FileKind::Program},
                  {"shared", FileKind::Shared},
                  {"font", FileKind::Font},
                  {"startup", FileKind::Startup},
                  {"system", FileKind::System},
                  {"system_com", FileKind::SystemCom},
                  {"system_typelib", FileKind::SystemTypeLib},
                  {"versioned", FileKind::Versioned},
                  {"driver", FileKind::Driver},
                  {"msi", FileKind::MsiPackage},
                  {"control_panel_applet", FileKind::ControlPanelApplet}});
        uint32_t replace = ReplaceMode::Always;
        t.Choice("replace", replace,
                 {{"always", ReplaceMode::Always},
                  {"never", ReplaceMode::Never},
                  {"if_present", ReplaceMode::IfPresent},
                  {"if_absent", ReplaceMode::IfAbsent},
                  {"unless_newer", ReplaceMode::UnlessNewer}});
        e.flags = replace << kReplaceModeShift;
        auto flag = [&](const char* key, uint32_t bit) {
            bool on = false;
            if (t.Bool(key, on) && on) e.flags |= bit;
        };
        flag("desktop_shortcut", FileEntryFlag::DesktopShortcut);
        flag("start_menu_shortcut", FileEntryFlag::StartMenuShortcut);
        flag("permanent", FileEntryFlag::Permanent);
        flag("to_uninstall_folder", FileEntryFlag::ToUninstallDataDir);
        flag("uninstall_package", FileEntryFlag::UninstallPackage);
        if ((e.flags & FileEntryFlag::UninstallPackage) && e.kind != FileKind::MsiPackage)
            ctx_.Error(t.SourceOf("uninstall_package"), "files.uninstall_package applies to kind = \"msi\" only");
        if ((e.flags & (FileEntryFlag::DesktopShortcut | FileEntryFlag::StartMenuShortcut)) &&
            e.kind != FileKind::Program)
            ctx_.Error(t.Source(), "files: desktop_shortcut and start_menu_shortcut apply to kind = \"program\" "
                                   "(a \"startup\" file always gets its Startup shortcut)");
        std::vector<std::string> attributes;
        if (t.Strings("attributes", attributes)) {
            e.attributes = 0;
            static const std::pair<const char*, uint32_t> kAttributes[] = {
                {"read_only", 0x1}, {"hidden", 0x2}, {"system", 0x4}, {"archive", 0x20}, {"temporary", 0x100},
                {"offline", 0x1000}};
            for (const std::string& a : attributes) {
                bool found = false;
                for (auto& [name, bit] : kAttributes)
                    if (a == name) {
                        e.attributes |= bit;
                        found = true;
                    }
                if (!found)
                    ctx_.Error(t.SourceOf("attributes"), "files.attributes: unknown attribute \"" + a +
                                                             "\" (known: read_only, hidden, system, archive, "
                                                             "temporary, offline)");
            }
        }
        String text;
        auto textFor = [&](const char* key, bool applies, const char* kinds) {
            if (!t.Has(key)) return;
            if (!applies) ctx_.Error(t.SourceOf(key), std::string("files.") + key + " applies to " + kinds + " only");
            t.Text(key, text);
        };
        bool versioned = IsVersionedFileKind(e.kind);
        textFor("version", versioned, "kinds system, system_com, system_typelib and versioned");
        textFor("font_name", e.kind == FileKind::Font, "kind = \"font\"");
        textFor("applet_name", e.kind == FileKind::ControlPanelApplet, "kind = \"control_panel_applet\"");
        textFor("shortcut_title", e.kind == FileKind::Program || e.kind == FileKind::Startup,
                "kinds program and startup");
        if (e.kind == FileKind::Font && !t.Has("font_name"))
            ctx_.Error(t.Source(), "files: a font needs font_name, the face name it is registered under");
        if (versioned && t.Has("version")) {
            std::string v = NormalizeVersionText(std::string(text.Text(), text.Length()));
            text.Assign(v.data(), static_cast<int>(v.size()));
        }
        t.Text("shortcut_icon", e.icon);
        if (!e.icon.IsEmpty() && !e.HasIcon())
            ctx_.Warning(t.SourceOf("shortcut_icon"), "files.shortcut_icon is stored only with desktop_shortcut or "
                                                      "start_menu_shortcut");
        t.Text("shortcut_arguments", e.arguments);
        t.Text("shortcut_working_dir", e.workingDir);
        t.Text("destination", e.destination);
        // The installer registers these where the product installs them; "." and ".." would name another place
        // than the one the product's file list shows.
        if ((e.kind == FileKind::SystemCom || e.kind == FileKind::SystemTypeLib || e.kind == FileKind::Driver) &&
            LeavesItsFolder(std::string(e.destination.Text(), static_cast<size_t>(e.destination.Length()))))
            ctx_.Error(t.SourceOf("destination"),
                       "files.destination: a COM server, type library or driver is registered where the product "
                       "installs it, and \".\" or \"..\" would register a file outside the product's installed files");
        if (t.Has("msi_ui_level")) {
            if (e.kind != FileKind::MsiPackage)
                ctx_.Error(t.SourceOf("msi_ui_level"), "files.msi_ui_level applies to kind = \"msi\" only");
            t.Choice("msi_ui_level", e.msiUiLevel,
                     {{"default", 1}, {"none", 2}, {"basic", 3}, {"reduced", 4}, {"full", 5}}, 0, 0xFFFFFFFFll);
        } else if (e.kind == FileKind::MsiPackage) {
            e.msiUiLevel = 3;  // basic: a progress bar, no questions
        }
        FileTimestamp time;
        bool timeGiven = t.Time("time", time);
        std::string folder, rename;
        t.Text("dir", folder);
        t.Text("name", rename);
        std::replace(folder.begin(), folder.end(), '/', '\\');
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();

        std::vector<Match> matches;
        for (std::string source : sources) {
            std::replace(source.begin(), source.end(), '\\', '/');
            std::vector<std::string> parts;
            std::stringstream ss(source);
            for (std::string part; std::getline(ss, part, '/');)
                if (!part.empty() && part != ".") parts.push_back(part);
            size_t before = matches.size();
            fs::path given(source);
            fs::path base = given.is_absolute() ? given.root_path() : ctx_.folder;
            if (given.is_absolute()) {
                parts.clear();
                std::stringstream rs(given.relative_path().generic_string());
                for (std::string part; std::getline(rs, part, '/');)
                    if (!part.empty() && part != ".") parts.push_back(part);
            }
            Expand(parts, 0, base, "", false, matches);
            if (matches.size() == before)
                ctx_.Error(t.SourceOf("source"), HasWildcard(source)
                                                     ? "files.source: \"" + source + "\" matches no file"
                                                     : "files.source: no file \"" + (ctx_.folder / source).string() + "\"");
        }
        if (!rename.empty() && matches.size() > 1)
            ctx_.Error(t.SourceOf("name"), "files.name renames one file, but source gives " +
                                               std::to_string(matches.size()));
        for (const Match& m : matches) {
            ProjectFile f;
            f.source = m.path.string();
            f.line = static_cast<int>(t.Source().begin.line);
            f.column = static_cast<int>(t.Source().begin.column);
            f.entry = e;
            f.entry.text = text;
            std::string relative = m.relative;
            std::replace(relative.begin(), relative.end(), '/', '\\');
            if (!rename.empty()) relative = rename;
            std::string name = folder.empty() ? relative : folder + "\\" + relative;
            std::string converted;
            if (!t.Convert(*t.Node("source"), "source", name, converted)) continue;
            f.entry.name.Assign(converted.data(), static_cast<int>(converted.size()));
            // The size is checked before a byte is read: a file too large is never loaded.
            std::error_code sizeError;
            const uintmax_t size = fs::file_size(m.path, sizeError);
            if (!sizeError && size > static_cast<uintmax_t>(kMaxFileDataLength)) {
                ctx_.Error(t.SourceOf("source"), "files.source: \"" + f.source + "\" is larger than 1 GiB");
                continue;
            }
            std::ifstream in(m.path, std::ios::binary);
            if (!in || sizeError || !ReadExactly(in, static_cast<size_t>(size), f.content)) {
                ctx_.Error(t.SourceOf("source"), "files.source: cannot read \"" + f.source + "\"");
                continue;
            }
            if (timeGiven) f.entry.timestamp = time;
            else if (ctx_.settings->sourceDateEpoch) f.entry.timestamp = TimestampFromUnixTime(*ctx_.settings->sourceDateEpoch);
            else if (auto stamp = FileModificationTimestamp(f.source)) f.entry.timestamp = *stamp;
            if (versioned && !t.Has("version")) {
                if (auto v = ReadVersionText(f.content)) f.entry.text.Assign(v->data(), static_cast<int>(v->size()));
                else
                    ctx_.Warning(t.SourceOf("source"), "\"" + f.source +
                                                           "\" has no version resource: it is installed by date only "
                                                           "(give version = \"...\" to compare versions)");
            }
            p_.files.push_back(std::move(f));
        }
        t.Finish();
    }

    void Shortcut(const toml::table& table) {
        Table t(ctx_, table, "shortcuts");
        ShortcutRecord& r = d_.ShortcutRecords.AppendNew();
        t.Require("target");
        t.Text("target", r.target);
        t.Text("title", r.title);
        t.Text("icon", r.icon);
        t.Text("arguments", r.arguments);
        t.Text("working_dir", r.workingDir);
        t.Text("folder", r.folder);
        auto byte = [&](const char* key, uint8_t& out) {
            bool on = false;
            if (t.Bool(key, on)) out = on ? 1 : 0;
        };
        byte("desktop", r.desktop);
        byte("start_menu", r.startMenu);
        byte("startup", r.startup);
        byte("permanent", r.permanent);
        t.Choice("show", r.showMode, {{"normal", 0}, {"minimized", 1}, {"maximized", 2}});
        if (!r.desktop && !r.startMenu && !r.startup && r.folder.IsEmpty())
            ctx_.Warning(t.Source(), "this shortcut is placed nowhere: set desktop, start_menu, startup or folder");
        t.Finish();
    }

    void Association(const toml::table& table) {
        Table t(ctx_, table, "associations");
        FileAssociation& a = d_.Associations.AppendNew();
        t.Require("extension");
        t.Require("command");
        t.Text("extension", a.extension);
        if (!a.extension.IsEmpty()) a.extension.PrependChar('.');  // the stored form the installer reads back
        t.Text("file_type", a.fileType);
        t.Text("description", a.description);
        a.verb = "open";
        t.Text("verb", a.verb);
        t.Text("verb_label", a.verbLabel);
        t.Text("command", a.command);
        t.Text("language", a.language);
        t.Text("icon", a.icon);
        bool defaultVerb = true;
        t.Bool("default_verb", defaultVerb);
        a.options = defaultVerb ? 1 : 0;
        if (!a.language.IsEmpty() &&
            std::find(languages_.begin(), languages_.end(), std::string(Cp1252ToUtf8(a.language.Text()))) ==
                languages_.end())
            ctx_.Warning(t.SourceOf("language"), "associations.language names a language the product does not have");
        t.Finish();
    }

    // One line of the registry-entry text: a key alone, or key, value name, type, data, install flag and
    // uninstall flag, as comma-separated fields.
    void RegistryLine(const toml::table& table, std::string& text) {
        Table t(ctx_, table, "registry");
        t.Require("key");
        std::string key, name, data;
        t.Text("key", key);
        bool isValue = t.Has("name") || t.Has("value") || t.Has("type");
        t.Text("name", name);
        int64_t type = 1;
        if (t.Has("type"))
            t.Choice("type", type,
                     {{"string", 1}, {"expand_string", 2}, {"binary", 3}, {"dword", 4}, {"multi_string", 7},
                      {"qword", 11}},
                     0, 0xFFFF);
        if (const toml::node* v = t.Node("value")) {
            if (v->is_integer()) {
                if (type != 4 && type != 11)
                    ctx_.Error(v->source(), "registry.value: a number needs type = \"dword\" or \"qword\"");
                data = std::to_string(v->as_integer()->get());
            } else {
                t.Text("value", data);
            }
        }
        bool skip = false, remove = true;
        t.Bool("skip_at_install", skip);
        t.Bool("remove_at_uninstall", remove);
        if (!isValue && (t.Has("skip_at_install") || t.Has("remove_at_uninstall")))
            ctx_.Error(t.Source(), "registry: skip_at_install and remove_at_uninstall apply to values (give a name "
                                   "or a value)");
        Array<String> fields;
        fields.Append(String(key.data(), static_cast<int>(key.size())));
        if (isValue) {
            fields.Append(String(name.data(), static_cast<int>(name.size())));
            fields.Append(String(std::to_string(type).c_str()));
            fields.Append(String(data.data(), static_cast<int>(data.size())));
            fields.Append(String(skip ? "1" : ""));
            fields.Append(String(remove ? "1" : ""));
        }
        String record = CsvRecord(fields);
        text.append(record.Text(), static_cast<size_t>(record.Length()));
        t.Finish();
    }

    // One line of the firewall text: target;name;protocols;keep.
    void FirewallLine(const toml::table& table, std::string& text) {
        Table t(ctx_, table, "firewall");
        std::string target, name;
        int64_t port = -1;
        bool hasProgram = t.Text("program", target);
        bool hasPort = t.Int("port", port, 0, 65535);
        if (hasProgram == hasPort) ctx_.Error(t.Source(), "[[firewall]] needs either program or port");
        if (hasPort) target = std::to_string(port);
        t.Require("name");
        t.Text("name", name);
        bool tcp = true, udp = false, keep = false;
        t.Bool("tcp", tcp);
        t.Bool("udp", udp);
        t.Bool("keep", keep);
        for (const std::string* s : {&target, &name})
            if (s->find_first_of(";\r\n") != std::string::npos)
                ctx_.Error(t.Source(), "firewall: program and name cannot hold ';' or line breaks");
        int protocols = hasPort ? (tcp ? 1 : 0) | (udp ? 2 : 0) : 0;
        if (hasPort && protocols == 0) ctx_.Error(t.Source(), "firewall: a port needs tcp or udp (or both)");
        if (hasProgram && (t.Has("tcp") || t.Has("udp")))
            ctx_.Error(t.Source(), "firewall: tcp and udp apply to a port only");
        text += target + ";" + name + ";" + std::to_string(protocols) + ";" + (keep ? "1" : "0") + "\r\n";
        t.Finish();
    }

    // The value is written in the form the installer reads: a date "M/D/YYYY", a date and time "M/D/YYYY
    // HH:MM:SS" (with " +HHMM" when the TOML value carries an offset: the installer compares in UTC), or the
    // size in decimal. The installer stops with a corrupt-installer error on a date it cannot read, so dates are
    // checked here.
    void ConditionalDelete(const toml::table& table) {
        Table t(ctx_, table, "conditional_delete");
        FileDeletion& r = d_.ConditionalDeletes.AppendNew();
        t.Require("pattern");
        t.Text("pattern", r.pattern);
        t.Choice("condition", r.kind,
                 {{"always", 0}, {"date_equal", 1}, {"date_not_before", 2}, {"date_not_after", 3},
                  {"size_equal", 4}, {"size_at_least", 5}, {"size_at_most", 6}},
                 0, 255);
        bool dateKind = r.kind >= 1 && r.kind <= 3, sizeKind = r.kind >= 4 && r.kind <= 6;
        if (const toml::node* v = t.Node("value")) {
            if (v->is_integer()) {
                int64_t n = v->as_integer()->get();
                if (dateKind)
                    ctx_.Error(v->source(), "conditional_delete.value: a date condition needs a date (2019-07-08)");
                else if (sizeKind && (n < 0 || n > INT32_MAX))
                    ctx_.Error(v->source(), "conditional_delete.value: a size must lie between 0 and 2147483647 bytes");
                r.value = std::to_string(n).c_str();
            } else if (v->is_date() || v->is_date_time()) {
                toml::date date = v->is_date() ? v->as_date()->get() : v->as_date_time()->get().date;
                std::string text = std::to_string(date.month) + "/" + std::to_string(date.day) + "/" +
                                   std::to_string(date.year);
                if (sizeKind)
                    ctx_.Error(v->source(), "conditional_delete.value: a size condition needs a number of bytes");
                // The installer reads a year of 100 or less as a two-digit year.
                if (date.year <= 100)
                    ctx_.Error(v->source(), "conditional_delete.value: the year must be later than 100");
                if (v->is_date_time()) {
                    const toml::date_time& dt = v->as_date_time()->get();
                    char hms[64];
                    std::snprintf(hms, sizeof hms, " %02d:%02d:%02d", int{dt.time.hour}, int{dt.time.minute},
                                  int{dt.time.second});
                    text += hms;
                    if (dt.offset) {
                        int minutes = dt.offset->minutes, magnitude = minutes < 0 ? -minutes : minutes;
                        std::snprintf(hms, sizeof hms, " %c%02d%02d", minutes < 0 ? '-' : '+', magnitude / 60,
                                      magnitude % 60);
                        text += hms;
                    }
                }
                r.value = text.c_str();
            } else if (t.Text("value", r.value)) {
                if (dateKind) {
                    // What the installer accepts: a valid date, optionally a time of day and a zone.
                    DateTime parsed;
                    String trimmed = r.value;
                    trimmed.Trim();
                    parsed.ParseDateTimeToUtc(trimmed.Text());
                    if (!parsed.IsDateValid())
                        ctx_.Error(v->source(), "conditional_delete.value: \"" + std::string(r.value.Text()) +
                                                    "\" is not a date; write it as 2019-07-08 or 7/8/2019 10:30:00");
                } else if (sizeKind) {
                    std::string digits(r.value.Text());
                    bool ok = !digits.empty() && digits.size() <= 10 &&
                              digits.find_first_not_of("0123456789") == std::string::npos &&
                              std::stoll(digits) <= INT32_MAX;
                    if (!ok)
                        ctx_.Error(v->source(), "conditional_delete.value: \"" + digits +
                                                    "\" is not a size; give a number of bytes up to 2147483647");
                }
            }
        }
        if (r.kind >= 1 && r.kind <= 6 && !t.Has("value"))
            ctx_.Error(t.Source(), "conditional_delete: this condition needs a value to compare with");
        bool install = true, uninstall = false, restart = false;
        t.Bool("install", install);
        t.Bool("uninstall", uninstall);
        t.Bool("at_restart_if_locked", restart);
        r.flags = static_cast<uint8_t>((restart ? 2 : 0) | (install ? 4 : 0) | (uninstall ? 8 : 0));
        if (!install && !uninstall) ctx_.Warning(t.Source(), "this conditional deletion applies neither at install "
                                                             "nor at uninstall");
        t.Finish();
    }

    void AutoClose(const toml::table& table) {
        Table t(ctx_, table, "autoclose");
        AutoCloseEntry& r = d_.AutoCloseList.AppendNew();
        t.Text("window_class", r.windowClass);
        t.Text("window_title", r.windowTitle);
        if (r.windowClass.IsEmpty() && r.windowTitle.IsEmpty())
            ctx_.Error(t.Source(), "autoclose needs window_class or window_title (an entry with neither matches "
                                   "no window)");
        t.Text("application", r.applicationName);
        t.Choice("action", r.action, {{"close", 0}, {"quit", 1}, {"ask", 2}}, 0, 255);
        bool install = true, uninstall = true, afterConfirm = false;
        t.Bool("install", install);
        t.Bool("uninstall", uninstall);
        t.Bool("uninstall_after_confirm", afterConfirm);
        r.phaseMask = static_cast<uint8_t>((install ? 1 : 0) | (uninstall ? 2 : 0) | (afterConfirm ? 4 : 0));
        t.Finish();
    }

    void UninstallValue(const toml::table& table) {
        Table t(ctx_, table, "uninstall_values");
        UninstallData& r = d_.UninstallValues.AppendNew();
        t.Require("name");
        t.Text("name", r.name);
        r.kind = 1;
        t.Choice("type", r.kind, {{"string", 1}, {"expand_string", 2}, {"number", 4}}, 0, 255);
        if (const toml::node* v = t.Node("value")) {
            if (v->is_integer()) r.value = std::to_string(v->as_integer()->get()).c_str();
            else t.Text("value", r.value);
        }
        t.Finish();
    }

    // The message table: for every language, its built-in texts (English in the builder, others from its
    // language files), then a file the project names, then the texts the project gives.
    void Messages(const toml::table* messages, const toml::table& root) {
        std::map<std::string, const toml::table*> given;
        std::optional<Table> all;
        if (messages) {
            all.emplace(ctx_, *messages, "messages");
            for (auto&& [k, v] : *messages) {
                std::string name(k.str());
                if (std::find(languages_.begin(), languages_.end(), name) == languages_.end()) {
                    all->Node(name.c_str());  // reported here, not again as an unknown key
                    ctx_.Error(k.source(), "[messages." + name + "]: \"" + name +
                                               "\" is not in product.languages");
                    continue;
                }
                if (const toml::table* t = all->SubTable(name.c_str())) given[name] = t;
            }
        }
        int count = kDefaultMessageCount;
        std::vector<std::map<int, std::string>> texts(languages_.size());
        for (size_t l = 0; l < languages_.size(); ++l) {
            const std::string& language = languages_[l];
            std::map<int, std::string>& table = texts[l];
            if (language != "English") {
                if (const BuiltInLanguage* built = FindBuiltInLanguage(language)) {
                    LanguageFile(built->toml, std::string("builtin:") + built->name, table);
                } else if (!given.count(language)) {
                    ctx_.Warning(languagesSource_, "no texts for \"" + language +
                                                       "\": it shows the English texts (give [messages." + language +
                                                       "] or a language file)");
                }
            }
            auto it = given.find(language);
            if (it == given.end()) continue;
            Table t(ctx_, *it->second, "messages." + language);
            std::string file;
            if (t.Utf8("file", file)) {
                fs::path p = ctx_.folder / file;
                std::ifstream in(p, std::ios::binary);
                if (!in) {
                    ctx_.Error(t.SourceOf("file"), t.Key("file") + ": cannot read \"" + p.string() + "\"");
                } else {
                    std::ostringstream s;
                    s << in.rdbuf();
                    LanguageFile(s.str(), p.string(), table);
                }
            }
            for (auto&& [k, v] : *it->second) {
                std::string key(k.str());
                if (key == "file") continue;
                int id = MessageNumber(key);
                t.Node(key.c_str());  // known: a wrong key is reported once, here
                if (id < 0) {
                    ctx_.Error(k.source(), "[messages." + language + "]: \"" + key +
                                               "\" is not a message number (0 to 9999)");
                    continue;
                }
                t.Node(key.c_str());
                std::string text;
                if (t.MessageText(key.c_str(), text) && CheckPlaceholders(ctx_, id, text, v.source(), t.Key(key.c_str())))
                    table[id] = ToCrLf(text);
            }
            t.Finish();
        }
        for (auto& table : texts)
            if (!table.empty()) count = std::max(count, table.rbegin()->first + 1);

        d_.LanguageNames.Clear();
        for (const std::string& name : languages_) {
            std::string converted;
            Utf8ToCp1252(name, converted, nullptr);
            d_.LanguageNames.Append(String(converted.data(), static_cast<int>(converted.size())));
        }
        d_.MessageCount = count;
        d_.MessageTexts.Clear();
        d_.MessageTexts.Reserve(count * static_cast<int>(languages_.size()));
        for (int id = 0; id < count; ++id)
            for (size_t l = 0; l < languages_.size(); ++l) {
                auto it = texts[l].find(id);
                const char* fallback = DefaultMessageText(id);
                std::string text = it != texts[l].end() ? it->second : ToCrLf(fallback ? fallback : "");
                d_.MessageTexts.Append(String(text.data(), static_cast<int>(text.size())));
            }
        if (all) all->Finish();
        (void)root;
    }

    static int MessageNumber(const std::string& key) {
        if (key.empty() || key.size() > 4 ||
            !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::stoi(key);
    }

    static bool CheckPlaceholders(Context& ctx, int id, const std::string& text, const toml::source_region& where,
                                  const std::string& key) {
        const char* expected = MessageFormatSignature(id);
        std::string actual = PlaceholderSignature(text);
        if (expected == nullptr || actual == expected) return true;
        auto describe = [](const std::string& s) {
            if (s.empty()) return std::string("none");
            std::string out;
            for (char c : s) out += std::string(out.empty() ? "" : ", ") + "%" + c;
            return out;
        };
        ctx.Error(where, key + ": message " + std::to_string(id) + " is shown with the placeholders " +
                              describe(expected) + " in this order, but the text has " + describe(actual));
        return false;
    }

    // A language file: message numbers as keys, texts as values (UTF-8).
    void LanguageFile(const std::string& text, const std::string& name, std::map<int, std::string>& table) {
        Context inner;
        inner.path = name;
        inner.folder = ctx_.folder;
        inner.settings = ctx_.settings;
        toml::table root;
        try {
            root = toml::parse(text, name);
        } catch (const toml::parse_error& e) {
            ctx_.errors.push_back(inner.Where(e.source()) + ": " + std::string(e.description()));
            return;
        }
        Table t(inner, root, "");
        for (auto&& [k, v] : root) {
            std::string key(k.str());
            int id = MessageNumber(key);
            t.Node(key.c_str());  // known: a wrong key is reported once, here
            if (id < 0) {
                inner.Error(k.source(), "\"" + key + "\" is not a message number (0 to 9999)");
                continue;
            }
            t.Node(key.c_str());
            std::string converted;
            if (t.MessageText(key.c_str(), converted) && CheckPlaceholders(inner, id, converted, v.source(), key))
                table[id] = ToCrLf(converted);
        }
        t.Finish();
        for (auto& e : inner.errors) ctx_.errors.push_back(e);
        for (auto& w : inner.warnings) ctx_.warnings.push_back(w);
    }

    void CheckLimits(const toml::table& root) {
        struct Limit {
            int count;
            int max;
            const char* what;
        } limits[] = {
            {d_.ConditionalDeletes.Count(), kMaxConditionalDeletes, "[[conditional_delete]] entries"},
            {d_.Associations.Count(), kMaxAssociations, "[[associations]]"},
            {d_.ShortcutRecords.Count(), kMaxShortcutRecords, "[[shortcuts]]"},
            {d_.UninstallValues.Count(), kMaxUninstallValues, "[[uninstall_values]]"},
            {d_.AutoCloseList.Count(), kMaxAutoCloseEntries, "[[autoclose]] entries"},
            {static_cast<int>(languages_.size()), kMaxLanguages, "languages"},
        };
        for (const Limit& l : limits)
            if (l.count > l.max)
                ctx_.Error(root.source(), "at most " + std::to_string(l.max) + " " + l.what + " (the project has " +
                                              std::to_string(l.count) + ")");
        for (const FileDeletion& r : d_.ConditionalDeletes)
            if (r.pattern.Equals(kConditionalDeletesEnd))
                ctx_.Error(root.source(), "conditional_delete: the pattern \"~~THE END~~\" is reserved");
        for (const AutoCloseEntry& r : d_.AutoCloseList)
            if (r.windowClass.Equals(kAutoCloseListEnd))
                ctx_.Error(root.source(), "autoclose: the window class \"~~THE~END~~\" is reserved");
        std::set<std::string> names;
        for (const ProjectFile& f : p_.files) {
            std::string key = std::to_string(f.entry.kind) + "|" + std::string(f.entry.destination.Text()) + "|" +
                              std::string(f.entry.name.Text());
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!names.insert(key).second) {
                toml::source_region where;
                where.begin = {static_cast<toml::source_index>(f.line), static_cast<toml::source_index>(f.column)};
                ctx_.Error(where, "two files install as \"" + Cp1252ToUtf8(f.entry.name.Text()) +
                                      "\" (the second from \"" + f.source + "\")");
            }
        }
    }

    Context& ctx_;
    Project& p_;
    InstallationData& d_;
    std::vector<std::string> languages_;
    toml::source_region languagesSource_;
    std::set<std::string> explicitOptions_;
    bool masterGiven_ = false;
    toml::source_region masterSource_;
};

}  // namespace

std::string OptionKey(std::string_view designName) {
    if (designName == "Install64Bit") return "install_64bit";
    std::string key;
    for (size_t i = 0; i < designName.size(); ++i) {
        char c = designName[i];
        bool upper = c >= 'A' && c <= 'Z';
        if (upper && i > 0) {
            char prev = designName[i - 1];
            if ((prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9')) key += '_';
        }
        key += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

FileTimestamp TimestampFromUnixTime(int64_t seconds) {
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    FileTimestamp t;
    t.Year = static_cast<int32_t>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    t.Month = static_cast<int32_t>(m);
    t.Day = static_cast<int32_t>(d);
    t.Hour = static_cast<int32_t>(rest / 3600);
    t.Minute = static_cast<int32_t>(rest % 3600 / 60);
    t.Second = static_cast<int32_t>(rest % 60);
    return t;
}

std::optional<FileTimestamp> FileModificationTimestamp(const std::string& path) {
    std::error_code ec;
    auto written = fs::last_write_time(fs::path(path), ec);
    if (ec) return std::nullopt;
    auto system = std::chrono::file_clock::to_sys(written);
    int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    // A sub-second part before 1970 rounds toward the earlier second, like the time itself.
    if (system.time_since_epoch() < std::chrono::duration_cast<decltype(system.time_since_epoch())>(std::chrono::seconds(seconds)))
        --seconds;
    return TimestampFromUnixTime(seconds);
}

bool LoadProjectText(std::string_view text, const std::string& path, const ProjectSettings& settings,
                     Project& project, std::vector<std::string>& errors) {
    Context ctx;
    ctx.path = path;
    ctx.folder = fs::path(path).parent_path();
    if (ctx.folder.empty()) ctx.folder = ".";
    ctx.settings = &settings;
    project = Project();
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        errors.push_back(ctx.Where(e.source()) + ": " + std::string(e.description()));
        return false;
    }
    ProjectReader reader(ctx, project);
    reader.Read(root);
    std::vector<ProjectProblem> problems;
    CheckProjectTexts(root, problems);
    for (const ProjectProblem& p : problems) ctx.Error(p.where, p.message);
    if (!settings.outputPath.empty()) CheckOutputIsNoInput(project, path, settings.outputPath, ctx.errors);
    // In file order, as an author reads them; messages about other files keep their place after these.
    auto position = [&](const std::string& e) {
        if (e.rfind(path + ":", 0) != 0) return std::pair<long, long>(LONG_MAX, LONG_MAX);
        long line = 0, column = 0;
        std::sscanf(e.c_str() + path.size(), ":%ld:%ld", &line, &column);
        return std::pair<long, long>(line, column);
    };
    auto byPosition = [&](const std::string& a, const std::string& b) { return position(a) < position(b); };
    std::stable_sort(ctx.errors.begin(), ctx.errors.end(), byPosition);
    std::stable_sort(ctx.warnings.begin(), ctx.warnings.end(), byPosition);
    project.warnings = ctx.warnings;
    errors = ctx.errors;
    return errors.empty();
}

bool LoadProject(const std::string& path, const ProjectSettings& settings, Project& project,
                 std::vector<std::string>& errors) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) {
        errors = {path + ": cannot read the project file"};
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return LoadProjectText(s.str(), path, settings, project, errors);
}
