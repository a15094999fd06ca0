// Reading the project file: the pieces that the readers of its sections share (the diagnostics, the table
// reader) and the reader itself, whose sections are defined one file each in builder/project/. Used only by the
// builder's project loading (builder/project.h is the interface).
#pragma once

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
#include "builder/project.h"
#include "builder/project_checks.h"
#include "builder/text_encoding.h"
#include "builder/version_resource.h"
#include "core/csv.h"
#include "core/datetime.h"
#include "services/background_layout.h"

// GCC 12 reports a false overlap inside std::string's inlined copies at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace project_file {

namespace fs = std::filesystem;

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

inline const char* TypeName(const toml::node& n) {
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

// The keys the readers accept, by table ("" the file itself, "files", "wizard.styles", "messages.English"):
// collected only while a test has set a recorder, to compare them with docs/project-file.schema.json.
using KeyRecorder = std::map<std::string, std::set<std::string>>;
inline KeyRecorder*& ActiveKeyRecorder() {
    static KeyRecorder* recorder = nullptr;
    return recorder;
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
        if (KeyRecorder* recorder = ActiveKeyRecorder()) (*recorder)[name_].insert(key);
        known_.insert(key);
        return table_.get(key);
    }
    // A key the project file must not hold (reported by the caller): known, so not reported again as unknown.
    const toml::node* Refused(const char* key) {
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
    // A path or a name that becomes part of one: code page 1252 when it fits, else "|" and the UTF-8 text, the
    // installer's wide path form, so that any name reaches the file system.
    bool PathText(const char* key, String& out) {
        std::string utf8, converted;
        if (!Utf8(key, utf8)) return false;
        if (!Utf8ToCp1252(utf8, converted)) converted = "|" + utf8;
        out.Assign(converted.data(), static_cast<int>(converted.size()));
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
    bool MessageText(const char* key, String& out) {
        std::string s;
        if (!MessageText(key, s)) return false;
        out.Assign(s.data(), static_cast<int>(s.size()));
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

// The reader of a whole project file into a Project; each section's reader is in builder/project/<section>.cpp.
class ProjectReader {
public:
    ProjectReader(Context& ctx, Project& project) : ctx_(ctx), p_(project), d_(project.data) {}

    void Read(const toml::table& root);

private:
    // builder/project/reader.cpp
    void CheckLimits(const toml::table& root);

    // builder/project/product.cpp
    void Product(const toml::table& table);
    void Options(const toml::table& table);
    // Options whose default follows from other settings.
    void Derived();

    // builder/project/wizard.cpp
    void Wizard(const toml::table& table);
    // Licence and readme documents: files shown as they are, except that bare LF line ends become CR LF (the
    // document box breaks lines only at CR LF) and UTF-8 text without a byte-order mark gets one, so that it
    // is not shown as code page 1252.
    void Documents(Table& t, const char* key, Array<String>& out);
    void Background(const toml::table& table);

    // builder/project/uninstall.cpp
    void Uninstall(const toml::table& table);
    void Batches(const toml::table& table);
    // The value is written in the form the installer reads: a date "M/D/YYYY", a date and time "M/D/YYYY
    // HH:MM:SS" (with " +HHMM" when the TOML value carries an offset: the installer compares in UTC), or the
    // size in decimal. The installer stops with a corrupt-installer error on a date it cannot read, so dates are
    // checked here.
    void ConditionalDelete(const toml::table& table);
    void AutoClose(const toml::table& table);
    void UninstallValue(const toml::table& table);

    // builder/project/files.cpp
    void File(const toml::table& table);

    // builder/project/shortcuts.cpp
    void Shortcut(const toml::table& table);
    void Association(const toml::table& table);

    // builder/project/registry.cpp
    // One line of the registry-entry text: a key alone, or key, value name, type, data, install flag and
    // uninstall flag, as comma-separated fields.
    void RegistryLine(const toml::table& table, std::string& text);

    // builder/project/firewall.cpp
    // One line of the firewall text: target;name;protocols;keep.
    void FirewallLine(const toml::table& table, std::string& text);

    // builder/project/signing.cpp
    void Signing(const toml::table& table);

    // builder/project/installer.cpp
    void Installer(const toml::table& table);

    // builder/project/messages.cpp
    // The message table: for every language, its built-in texts (English in the builder, others from its
    // language files), then a file the project names, then the texts the project gives.
    void Messages(const toml::table* messages, const toml::table& root);
    static int MessageNumber(const std::string& key);
    static bool CheckPlaceholders(Context& ctx, int id, const std::string& text, const toml::source_region& where,
                                  const std::string& key);
    // A language file: message numbers as keys, texts as values (UTF-8).
    void LanguageFile(const std::string& text, const std::string& name, std::map<int, std::string>& table);

    Context& ctx_;
    Project& p_;
    InstallationData& d_;
    std::vector<std::string> languages_;
    toml::source_region languagesSource_;
    std::set<std::string> explicitOptions_;
    bool masterGiven_ = false;
    toml::source_region masterSource_;
};

}  // namespace project_file
