/*
 * Turns a project's TOML text into installation data, file entries and messages. LoadProject reads
 * the bytes and hands them to LoadProjectText, which parses them, lets ProjectReader::Read walk
 * the tables and then runs the checks that need the whole project. Problems are gathered in one
 * Context instead of ending the load at the first, so one run can report many of them; a text that
 * cannot be read or parsed ends it early.
 */
#include "builder/project.h"

#include "builder/project/reader.h"

namespace project_file {

// The order of the steps matters: the looks set in the middle use the product name, so they follow
// Product, and they come before Wizard and Background, so that what the project's tables assign
// replaces them. CheckLimits counts finished lists and therefore runs last.
void ProjectReader::Read(const toml::table& root) {
    Table t(ctx_, root, "");
    if (const toml::table* product = t.SubTable("product")) Product(*product);
    else ctx_.Error(root.source(), "the project needs a [product] table with at least the product's name");
    // A missing table is read as an empty one, so Options runs either way; [uninstall] is treated
    // alike below.
    if (const toml::table* options = t.SubTable("options")) Options(*options);
    else Options(toml::table{});
    Derived();
    // Looks that need no configuration: the product's name in the taskbar and in the dialog headers, a
    // blue gradient with the title at the top left.
    d_.TaskbarText = d_.ProductName;
    d_.HeaderText = "<product>";
    d_.TitlePosition = 1;
    // The colours are stored with red in the lowest byte: #1F3E79 has red 1F, green 3E and blue
    // 79, which makes 0x793E1F.
    d_.TopColor = 0x793E1F;     // #1F3E79
    d_.BottomColor = 0x331A0A;  // #0A1A33
    for (int page = 1; page < kDialogStyleCount; ++page) d_.DialogStyles[page] = 1;
    // Pages look as users of current installers expect: the progress page centred like every other page,
    // the side picture without a frame, and no window over the whole screen unless the project asks for
    // one with a [background] table (or the option).
    d_.ProgressPosition = 3 | 24;
    d_.DialogBitmapBorder = 0;
    if (const toml::table* wizard = t.SubTable("wizard")) Wizard(*wizard);
    // Without a [background] table the full-screen window is switched off, unless the project set
    // the NoBackground option itself; then its own value stands, even when that is false.
    if (const toml::table* background = t.SubTable("background")) Background(*background);
    else if (!explicitOptions_.count("NoBackground")) d_.ProductFlags |= FlagMask(ProductFlag::NoBackground);
    if (const toml::table* uninstall = t.SubTable("uninstall")) Uninstall(*uninstall);
    else Uninstall(toml::table{});
    if (const toml::table* batches = t.SubTable("batches")) Batches(*batches);
    for (const toml::table* f : t.Tables("files")) File(*f);
    for (const toml::table* s : t.Tables("shortcuts")) Shortcut(*s);
    for (const toml::table* a : t.Tables("associations")) Association(*a);
    // The registry entries share one text: RegistryLine receives the same string for every table,
    // and the result is stored once after the loop. The firewall text is built the same way.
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
    if (const toml::table* installer = t.SubTable("installer")) Installer(*installer);
    Messages(t.SubTable("messages"), root);
    t.Finish();
    CheckLimits(root);
}

// Checks that concern the lists as a whole, which the methods for single entries cannot make. A
// count equal to its limit is still accepted.
void ProjectReader::CheckLimits(const toml::table& root) {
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
        // Two files clash when kind, destination and name agree without regard to case: "App.exe"
        // and "app.EXE" of one kind and destination do, but the same name under two kinds does
        // not. The "|" keeps the three parts apart in the key.
        std::string key = std::to_string(f.entry.kind) + "|" + std::string(f.entry.destination.Text()) + "|" +
                          std::string(f.entry.name.Text());
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!names.insert(key).second) {
            // The TOML table is not at hand here, so the position is rebuilt from the line and
            // column kept with the file. It points at the second of the two.
            toml::source_region where;
            where.begin = {static_cast<toml::source_index>(f.line), static_cast<toml::source_index>(f.column)};
            ctx_.Error(where, "two files install as \"" + Cp1252ToUtf8(f.entry.name.Text()) +
                                  "\" (the second from \"" + f.source + "\")");
        }
    }
}

}  // namespace project_file

using project_file::Context;
using project_file::ProjectReader;
namespace fs = std::filesystem;

// Puts an underscore before a capital that follows a small letter or a digit, then lowers it.
// Capitals in a row stay together, so "UseMSIFile" would give "use_msifile". "Install64Bit" is
// handled apart because the rule would make it "install64_bit".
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
    // Rounds days down also before 1970, so that the rest stays between 0 and 86399. For -1
    // second, days is -1 and rest is 86399, which is 23:59:59 on 31 December 1969; plain division
    // would give day 0 and a negative time.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    // Days are counted from 1 March of year 0 in spans of 400 years, each 146097 days long. For
    // 1970-01-01 z is 719468, so era is 4 and doe 135080; yoe becomes 369 and doy 306.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day at the end of the year. With doy 306, mp is
    // 10, d is 1 and m is 1.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    FileTimestamp t;
    // January and February belong to the year that began the March before, hence the added 1: 369
    // + 1600 + 1 is 1970.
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
    // The cast cuts toward zero: 1.5 seconds before 1970 gives -1, which the test below lowers to
    // -2.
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
    // A bare file name such as "setup.toml" has no parent path; its sources are then looked up in
    // the current folder.
    if (ctx.folder.empty()) ctx.folder = ".";
    ctx.settings = &settings;
    // Clears what an earlier load left in the caller's object, since the reader adds to its lists.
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
    // Binary mode hands the parser the bytes as they are on disk, without line-end conversion.
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) {
        errors = {path + ": cannot read the project file"};
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return LoadProjectText(s.str(), path, settings, project, errors);
}
