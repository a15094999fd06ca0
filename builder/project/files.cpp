// The [[files]] entries: sources (with wildcards), destinations, kinds and time stamps.
#include "builder/project/reader.h"

namespace project_file {

namespace {

// Whether a path has a "." or ".." part ("/" counts as a backslash).
bool LeavesItsFolder(const std::string& path) {
    size_t start = 0;
    // The "<=" lets the empty part after a trailing separator be looked at before start passes the
    // size. Only whole parts count: "a\..\b" is found, "a..b" is not.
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
    // The peek after a full read must meet the end of the file, so a file that became longer fails
    // just like one that became shorter. An empty file with size 0 passes.
    return static_cast<size_t>(in.gcount()) == size && in.peek() == std::char_traits<char>::eof();
}

// ---------------------------------------------------------------------------------------------------------
// Globs

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Matches without recursion by remembering the last "*" in star and, in mark, where the text
    // it covers currently ends. For "*ab" and "aab" the star first covers nothing, "a" matches,
    // then "b" fails against the second "a"; the star grows to one character, and "ab" matches the
    // rest. The comparison is by bytes and respects case, and "?" takes one byte.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Goes back to just after the star and lets it cover one more character. Earlier stars
            // need no second try, because the latest one can absorb whatever they could.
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

// The system lists a folder in no fixed order; sorting makes the matches, and so the file entries,
// come in the same order each time. A folder that cannot be listed gives no message here: it just
// adds no matches, which File reports if the source ends up with none.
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
        // "**" may stand for no folder at all, so the remaining parts are tried here first. Each
        // subfolder is then entered with the same index i, which keeps "**" in force at any depth.
        Expand(parts, i + 1, base, rel, true, out);
        for (const fs::path& e : SortedEntries(base)) {
            std::string name = e.filename().string();
            // Wildcards pass over names that begin with a dot, such as ".git". A part written out
            // in full can still name them.
            if (name.empty() || name[0] == '.') continue;
            // symlink_status looks at the link itself, so "**" does not descend into linked
            // folders and cannot run in circles through a link to a parent.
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

}  // namespace

// Reads one [[files]] table into a template entry, expands its sources to matches and adds one
// ProjectFile for each match that can be used. Errors do not end the method, so the other keys and
// files are still checked.
void ProjectReader::File(const toml::table& table) {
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
    // The replace mode sits in the upper part of the flags. It is assigned first because the
    // single flags below are added to it with OR.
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
        // A given list replaces the entry's default attributes instead of adding to them:
        // read_only with hidden gives exactly 0x3.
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
    // An entry has one text field, whose meaning depends on the kind: a version, a font name, an
    // applet name or a shortcut title. At most one of these keys applies to a kind, so an accepted
    // entry never has one overwrite another; a key that does not apply is reported.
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
    // UTF-8 here: the installed name is converted as a whole below.
    t.Utf8("dir", folder);
    t.Utf8("name", rename);
    // The folder ends up with backslashes and none at its end, since the join below adds one:
    // "data/" becomes "data" and then "data\app.cfg".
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
        // Relative sources start at the project file's folder, whatever the current folder is. For
        // an absolute one the walk starts at the root, and the parts are cut again from the path
        // without its root, so that a drive name is not taken for a folder.
        fs::path base = given.is_absolute() ? given.root_path() : ctx_.folder;
        if (given.is_absolute()) {
            parts.clear();
            std::stringstream rs(given.relative_path().generic_string());
            for (std::string part; std::getline(rs, part, '/');)
                if (!part.empty() && part != ".") parts.push_back(part);
        }
        Expand(parts, 0, base, "", false, matches);
        // The count is compared for each source, so one that finds nothing is reported even when
        // the others found files.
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
        // Each match starts from a copy of the template, so all files of the table share its kind,
        // flags and shortcut settings. Only name, size, time and a version read from the file
        // differ.
        f.entry = e;
        f.entry.text = text;
        std::string relative = m.relative;
        std::replace(relative.begin(), relative.end(), '/', '\\');
        // The new name replaces the whole relative part, including folders a wildcard added; dir
        // still goes in front.
        if (!rename.empty()) relative = rename;
        std::string name = folder.empty() ? relative : folder + "\\" + relative;
        // Code page 1252 where the name fits, otherwise the installer's "|" form (UTF-8), so any file name installs.
        std::string converted;
        if (!Utf8ToCp1252(name, converted)) converted = "|" + name;
        f.entry.name.Assign(converted.data(), static_cast<int>(converted.size()));
        // The size is checked before a byte is read: a file too large is never loaded.
        std::error_code sizeError;
        // On failure file_size returns the largest possible number, which would pass for a file
        // over the limit. Testing sizeError first leaves that case to the "cannot read" message
        // below.
        const uintmax_t size = fs::file_size(m.path, sizeError);
        if (!sizeError && size > static_cast<uintmax_t>(kMaxFileDataLength)) {
            ctx_.Error(t.SourceOf("source"), "files.source: \"" + f.source + "\" is larger than 1 GiB");
            continue;
        }
        // Only opened here: the data is read while the archive blocks are cut, never held whole.
        std::ifstream in(m.path, std::ios::binary);
        if (!in || sizeError) {
            ctx_.Error(t.SourceOf("source"), "files.source: cannot read \"" + f.source + "\"");
            continue;
        }
        f.size = static_cast<uint64_t>(size);
        // A time in the project wins over the source date epoch, and that over the file's own
        // last-write time. If even that cannot be read, the entry keeps its default time stamp.
        if (timeGiven) f.entry.timestamp = time;
        else if (ctx_.settings->sourceDateEpoch) f.entry.timestamp = TimestampFromUnixTime(*ctx_.settings->sourceDateEpoch);
        else if (auto stamp = FileModificationTimestamp(f.source)) f.entry.timestamp = *stamp;
        if (versioned && !t.Has("version")) {
            // The one case where a file's content is held whole: a version is compared at
            // installation, so it is taken from the file when the project gives none. The buffer
            // is released before the next match.
            std::vector<uint8_t> content;
            std::optional<std::string> v;
            if (ReadExactly(in, static_cast<size_t>(size), content)) v = ReadVersionText(content);
            if (v) f.entry.text.Assign(v->data(), static_cast<int>(v->size()));
            else
                ctx_.Warning(t.SourceOf("source"), "\"" + f.source +
                                                       "\" has no version resource: it is installed by date only "
                                                       "(give version = \"...\" to compare versions)");
        }
        p_.files.push_back(std::move(f));
    }
    t.Finish();
}

}  // namespace project_file
