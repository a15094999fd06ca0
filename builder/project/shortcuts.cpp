// The [[shortcuts]] and [[associations]] entries.
#include "builder/project/reader.h"

namespace project_file {

// Fills a shortcut record in place in d_.ShortcutRecords, so the record is already in the list
// when a later key turns out to be wrong.
void ProjectReader::Shortcut(const toml::table& table) {
    Table t(ctx_, table, "shortcuts");
    ShortcutRecord& r = d_.ShortcutRecords.AppendNew();
    t.Require("target");
    t.PathText("target", r.target);
    t.PathText("title", r.title);
    t.PathText("icon", r.icon);
    t.PathText("arguments", r.arguments);
    t.PathText("working_dir", r.workingDir);
    t.PathText("folder", r.folder);
    // The field is written only when the key was read, so an absent key leaves the value the new
    // record started with.
    auto byte = [&](const char* key, uint8_t& out) {
        bool on = false;
        if (t.Bool(key, on)) out = on ? 1 : 0;
    };
    byte("desktop", r.desktop);
    byte("start_menu", r.startMenu);
    byte("startup", r.startup);
    byte("permanent", r.permanent);
    t.Choice("show", r.showMode, {{"normal", 0}, {"minimized", 1}, {"maximized", 2}});
    // Must come after the three placement flags and folder have been read. "permanent" does not
    // count as a place, so a shortcut with only that still gets the warning.
    if (!r.desktop && !r.startMenu && !r.startup && r.folder.IsEmpty())
        ctx_.Warning(t.Source(), "this shortcut is placed nowhere: set desktop, start_menu, startup or folder");
    t.Finish();
}

void ProjectReader::Association(const toml::table& table) {
    Table t(ctx_, table, "associations");
    FileAssociation& a = d_.Associations.AppendNew();
    t.Require("extension");
    t.Require("command");
    t.Text("extension", a.extension);
    // "txt" becomes ".txt"; an empty text stays empty rather than turning into a lone dot.
    if (!a.extension.IsEmpty()) a.extension.PrependChar('.');  // the stored form the installer reads back
    t.Text("file_type", a.fileType);
    t.Text("description", a.description);
    // Set before the read, so that "open" remains when the table gives no verb.
    a.verb = "open";
    t.Text("verb", a.verb);
    t.Text("verb_label", a.verbLabel);
    t.Text("command", a.command);
    t.Text("language", a.language);
    t.Text("icon", a.icon);
    bool defaultVerb = true;
    t.Bool("default_verb", defaultVerb);
    a.options = defaultVerb ? 1 : 0;
    // languages_ has to be filled before this runs. The stored text is converted from code page
    // 1252 to UTF-8 first, because a name with accented letters would otherwise not compare equal.
    if (!a.language.IsEmpty() &&
        std::find(languages_.begin(), languages_.end(), std::string(Cp1252ToUtf8(a.language.Text()))) ==
            languages_.end())
        ctx_.Warning(t.SourceOf("language"), "associations.language names a language the product does not have");
    t.Finish();
}

}  // namespace project_file
