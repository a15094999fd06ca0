// The [product] and [options] tables: the product's identity and its flags.
#include "builder/project/reader.h"

namespace project_file {

// Fills the installation data with the product's identity, languages and flags. Product stores
// most values directly, and keeps the language list for Messages and a note of whether a master
// key or name was given. Options starts from default flags and lets the keys present switch single
// bits, remembering which product flags the project set itself. Derived combines both notes, so it
// must run after Product and Options.
void ProjectReader::Product(const toml::table& table) {
    Table t(ctx_, table, "product");
    // Only records an error; reading goes on, so that further mistakes in the table are reported
    // too.
    t.Require("name");
    // The name may hold any character: one beyond code page 1252 makes it UTF-8 after a byte-order mark, the form
    // of such texts, which the installer also turns into its path form for the folders and the key named after it.
    t.MessageText("name", d_.ProductName);
    t.Text("description", d_.ProductDescription);
    t.Text("version", d_.ProductVersion);
    t.Text("publisher", d_.Publisher);
    t.Text("registry_key", d_.ProductRegistry);
    t.PathText("install_dir", d_.DefaultInstallDir);
    t.Text("install_dir_registry_value", d_.InstallDirRegistryValue);
    t.Text("start_menu", d_.ProductStartMenu);
    t.Text("shared_dir", d_.SharedPath);
    t.Choice("shared_base", d_.SharedBase,
             {{"common_files", SharedBaseValue::CommonFiles}, {"common_app_data", SharedBaseValue::CommonAppData}});
    // The range 0 to 255 also admits the stored value as a plain number. shared_base above passes
    // no range and so takes names only.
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
                    // Each system has its own bit, so names add up and a repeated one changes
                    // nothing: "nt4" and "windows7" give 0x40 | 0x1000 = 0x1040.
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
    // The single | is needed: || would skip master_name once master_key was read, leaving it
    // unstored and reported by Finish as an unknown key.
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
    t.Text("crash_report_url", d_.ReportEndpoint);
    t.Text("support_email", d_.SupportAddress);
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
            // Converted only to check that the name fits code page 1252. The list keeps the UTF-8
            // form, because Messages compares it with the keys under [messages] before converting
            // it.
            if (!t.Convert(*t.Node("languages"), "languages", n, converted)) continue;
            if (converted.empty()) ctx_.Error(languagesSource_, "product.languages: a language needs a name");
            if (std::find(languages_.begin(), languages_.end(), n) != languages_.end())
                ctx_.Error(languagesSource_, "product.languages: \"" + n + "\" is listed twice");
            languages_.push_back(n);
        }
        if (names.empty()) ctx_.Error(languagesSource_, "product.languages must name at least one language");
    } else {
        // Reached when the key is absent, and also after Strings has reported a wrong value; the
        // list is then still usable.
        languages_ = {"English"};
        languagesSource_ = t.Source();
    }
    t.Finish();
}

// Works in two layers: defaults first, then the project's keys. An absent key, or one that Bool
// refuses as not true or false, leaves its default alone.
void ProjectReader::Options(const toml::table& table) {
    Table t(ctx_, table, "options");
    // Defaults: an installer that can be uninstalled, asks for its folder, shows its progress and checks
    // its own bytes.
    for (int bit : {ProductFlag::Uninstallable, ProductFlag::CompressedArchive, ProductFlag::AskInstallDir,
                    ProductFlag::ShowProgressDialog, ProductFlag::VerifyChecksums,
                    ProductFlag::UninstallerStartMenuShortcut, ProductFlag::DialogIcon})
        d_.ProductFlags |= FlagMask(bit);
    // Assigned, not added as the product flags are: install options start from this one bit
    // whatever was there before.
    d_.InstallOptions = 1u << InstallOption::BuildUninstallerImage;
    for (int i = 0; i < kProductFlagNameCount; ++i) {
        std::string key = OptionKey(kProductFlagNames[i].name);
        bool on;
        if (!t.Bool(key.c_str(), on)) continue;
        // Recorded for false as well as true, under the flag's name and not the project's key,
        // since Derived looks up "MasterProduct" and must not override an explicit false.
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
void ProjectReader::Derived() {
    // A master key or name alone turns the flag on. With master_product = false it stays off, and
    // the check below reports the contradiction.
    if (masterGiven_ && !explicitOptions_.count("MasterProduct")) d_.ProductFlags |= FlagMask(ProductFlag::MasterProduct);
    if (masterGiven_ && !d_.Has(ProductFlag::MasterProduct))
        ctx_.Error(masterSource_, "product.master_key and master_name need options.master_product = true");
}

}  // namespace project_file
