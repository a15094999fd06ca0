// The [messages] table: every language's message texts, from the builder's own, a language file and the
// project.
#include "builder/project/reader.h"

namespace project_file {

// The message table: for every language, its built-in texts (English in the builder, others from its
// language files), then a file the project names, then the texts the project gives.
void ProjectReader::Messages(const toml::table* messages, const toml::table& root) {
    // Holds the tables of listed languages only, as pointers into the parsed project file. The
    // check against languages_ needs the list that Product fills, so Product has to run first.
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
            // SubTable reports a value that is not a table; the language then stays out of given
            // and keeps its other texts.
            if (const toml::table* t = all->SubTable(name.c_str())) given[name] = t;
        }
    }
    int count = kDefaultMessageCount;
    // One map per language, at the same index as in languages_. Later writes to a number replace
    // earlier ones, so the order built-in texts, named file, project texts decides which one wins.
    std::vector<std::map<int, std::string>> texts(languages_.size());
    for (size_t l = 0; l < languages_.size(); ++l) {
        const std::string& language = languages_[l];
        std::map<int, std::string>& table = texts[l];
        // English needs no entries here: a number missing from the map gets the builder's default
        // text when the table is written below.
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
                // An unreadable file is an error, but the texts given in the project are still
                // read, so their mistakes show in the same run.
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
            // A refused text leaves the entry from the language file or the built-in texts as it
            // was.
            if (t.MessageText(key.c_str(), text) && CheckPlaceholders(ctx_, id, text, v.source(), t.Key(key.c_str())))
                table[id] = ToCrLf(text);
        }
        t.Finish();
    }
    // Numbers start at 0, so the highest one plus 1 is the count needed: a text for message 9999
    // in one language makes it 10000 for all of them.
    for (auto& table : texts)
        if (!table.empty()) count = std::max(count, table.rbegin()->first + 1);

    d_.LanguageNames.Clear();
    for (const std::string& name : languages_) {
        std::string converted;
        // The result is not checked, because Product already left out names that code page 1252
        // cannot hold.
        Utf8ToCp1252(name, converted, nullptr);
        d_.LanguageNames.Append(String(converted.data(), static_cast<int>(converted.size())));
    }
    d_.MessageCount = count;
    d_.MessageTexts.Clear();
    d_.MessageTexts.Reserve(count * static_cast<int>(languages_.size()));
    // The texts lie message by message, with the languages side by side in the order of
    // LanguageNames: entry id * languages + l. With two languages, message 3 in the second one is
    // entry 7.
    for (int id = 0; id < count; ++id)
        for (size_t l = 0; l < languages_.size(); ++l) {
            auto it = texts[l].find(id);
            const char* fallback = DefaultMessageText(id);
            // Even a number without any text gets an empty entry; skipping it would shift all
            // entries after it.
            std::string text = it != texts[l].end() ? it->second : ToCrLf(fallback ? fallback : "");
            d_.MessageTexts.Append(String(text.data(), static_cast<int>(text.size())));
        }
    if (all) all->Finish();
    (void)root;
}

// Returns -1 for anything but one to four digits, so "", "-1" and "12345" are refused and stoi
// cannot overflow. Leading zeros are accepted: "0012" and "12" both mean message 12.
int ProjectReader::MessageNumber(const std::string& key) {
    if (key.empty() || key.size() > 4 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(key);
}

// Compares the placeholder letters of the text, in order, with those the message is shown with. If
// "sd" is expected and the text yields "ds", the error lists "%s, %d" against "%d, %s". A null
// signature means nothing is known to compare with, and any text passes. The caller passes the
// context, so that the error names the right file.
bool ProjectReader::CheckPlaceholders(Context& ctx, int id, const std::string& text, const toml::source_region& where,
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
void ProjectReader::LanguageFile(const std::string& text, const std::string& name, std::map<int, std::string>& table) {
    // A context of its own makes the diagnostics name the language file and its lines instead of
    // the project file.
    Context inner;
    inner.path = name;
    inner.folder = ctx_.folder;
    inner.settings = ctx_.settings;
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        // Goes straight to ctx_, since this return skips the copying of inner's messages at the
        // end.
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
    // These already carry their file and position; passing them through ctx_.Error would put the
    // project's path in front.
    for (auto& e : inner.errors) ctx_.errors.push_back(e);
    for (auto& w : inner.warnings) ctx_.warnings.push_back(w);
}

}  // namespace project_file
