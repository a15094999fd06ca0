// The [uninstall] and [batches] tables and the [[uninstall_values]], [[conditional_delete]] and [[autoclose]]
// entries.
#include "builder/project/reader.h"

namespace project_file {

// Sets the default folder and program name first and then lets the table override them, so a table
// without these keys still yields Uninstall and Uninstall.exe.
void ProjectReader::Uninstall(const toml::table& table) {
    Table t(ctx_, table, "uninstall");
    d_.UninstallSubdir = "Uninstall";
    d_.UninstallerFileName = "Uninstall.exe";
    t.Text("folder", d_.UninstallSubdir);
    t.Text("program", d_.UninstallerFileName);
    t.Text("key", d_.UninstallKeyName);
    std::string icon;
    if (t.FileBytes("icon", icon)) {
        d_.UninstallerIcons.Assign(icon.data(), static_cast<int>(icon.size()));
        // This looks at the product flags as they stand now, so the options must have been read
        // before this table.
        if (!d_.Has(ProductFlag::Uninstallable))
            ctx_.Error(t.SourceOf("icon"), "uninstall.icon needs options.uninstallable = true");
    }
    // The time comes from the first source that has one: the key in the table, then
    // sourceDateEpoch from the settings, then their default time. ctx_.settings must be set
    // whenever the key is missing.
    if (!t.Time("time", d_.UninstallerTime)) {
        const ProjectSettings& s = *ctx_.settings;
        d_.UninstallerTime = s.sourceDateEpoch ? TimestampFromUnixTime(*s.sourceDateEpoch) : s.defaultUninstallerTime;
    }
    t.Finish();
}

// Reads each script as a list of lines into its own field; no key is required.
void ProjectReader::Batches(const toml::table& table) {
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

// The value is written in the form the installer reads: a date "M/D/YYYY", a date and time "M/D/YYYY
// HH:MM:SS" (with " +HHMM" when the TOML value carries an offset: the installer compares in UTC), or the
// size in decimal. The installer stops with a corrupt-installer error on a date it cannot read, so dates are
// checked here.
void ProjectReader::ConditionalDelete(const toml::table& table) {
    // The condition is read before the value because its kind decides which checks the value must
    // pass. The value itself is stored as text whatever TOML type it came in.
    Table t(ctx_, table, "conditional_delete");
    FileDeletion& r = d_.ConditionalDeletes.AppendNew();
    t.Require("pattern");
    t.Text("pattern", r.pattern);
    t.Choice("condition", r.kind,
             {{"always", 0}, {"date_equal", 1}, {"date_not_before", 2}, {"date_not_after", 3},
              {"size_equal", 4}, {"size_at_least", 5}, {"size_at_most", 6}},
             0, 255);
    // Kinds 1 to 3 compare dates and 4 to 6 compare sizes. Kind 0 ("always") is in neither group,
    // so a value given with it is stored without a date or size check.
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
            // A date and a date with time share this part. 2019-07-08 becomes "7/8/2019", month
            // first and without leading zeros.
            toml::date date = v->is_date() ? v->as_date()->get() : v->as_date_time()->get().date;
            std::string text = std::to_string(date.month) + "/" + std::to_string(date.day) + "/" +
                               std::to_string(date.year);
            if (sizeKind)
                ctx_.Error(v->source(), "conditional_delete.value: a size condition needs a number of bytes");
            // The installer reads a year of 100 or less as a two-digit year.
            if (date.year <= 100)
                ctx_.Error(v->source(), "conditional_delete.value: the year must be later than 100");
            // A time is appended only if the TOML value has one: 2019-07-08T10:30:00+02:00 ends up
            // as "7/8/2019 10:30:00 +0200".
            if (v->is_date_time()) {
                const toml::date_time& dt = v->as_date_time()->get();
                char hms[64];
                std::snprintf(hms, sizeof hms, " %02d:%02d:%02d", int{dt.time.hour}, int{dt.time.minute},
                              int{dt.time.second});
                text += hms;
                if (dt.offset) {
                    // The sign is split off before dividing, because / and % on a negative number
                    // would give both parts a minus. An offset of -330 minutes has magnitude 330,
                    // which is 5 hours and 30 minutes, and prints as " -0530".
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
                // Blanks are trimmed from a copy for the check only; r.value keeps the text as it
                // was written.
                String trimmed = r.value;
                trimmed.Trim();
                parsed.ParseDateTimeToUtc(trimmed.Text());
                if (!parsed.IsDateValid())
                    ctx_.Error(v->source(), "conditional_delete.value: \"" + std::string(r.value.Text()) +
                                                "\" is not a date; write it as 2019-07-08 or 7/8/2019 10:30:00");
            } else if (sizeKind) {
                std::string digits(r.value.Text());
                // The order of these tests matters. std::stoll throws on an empty text or a number
                // too large for it, so at most ten digits and nothing else may reach it.
                // 2147483648 has ten digits and passes the first three tests, but fails the last
                // because it is one above INT32_MAX.
                bool ok = !digits.empty() && digits.size() <= 10 &&
                          digits.find_first_not_of("0123456789") == std::string::npos &&
                          std::stoll(digits) <= INT32_MAX;
                if (!ok)
                    ctx_.Error(v->source(), "conditional_delete.value: \"" + digits +
                                                "\" is not a size; give a number of bytes up to 2147483647");
            }
        }
    }
    // Tests that the key is present, not what it holds, so a value already reported above does not
    // get this message as well.
    if (r.kind >= 1 && r.kind <= 6 && !t.Has("value"))
        ctx_.Error(t.Source(), "conditional_delete: this condition needs a value to compare with");
    bool install = true, uninstall = false, restart = false;
    t.Bool("install", install);
    t.Bool("uninstall", uninstall);
    t.Bool("at_restart_if_locked", restart);
    // Bit 2 is the restart flag, 4 install and 8 uninstall. The defaults give 4; all three
    // switched on give 14.
    r.flags = static_cast<uint8_t>((restart ? 2 : 0) | (install ? 4 : 0) | (uninstall ? 8 : 0));
    if (!install && !uninstall) ctx_.Warning(t.Source(), "this conditional deletion applies neither at install "
                                                         "nor at uninstall");
    t.Finish();
}

// Appends an entry that finds a window by class, title or both, and records what to do with it and
// in which phases.
void ProjectReader::AutoClose(const toml::table& table) {
    Table t(ctx_, table, "autoclose");
    AutoCloseEntry& r = d_.AutoCloseList.AppendNew();
    t.Text("window_class", r.windowClass);
    t.Text("window_title", r.windowTitle);
    // One of the two is enough, which is why neither is marked as required on its own.
    if (r.windowClass.IsEmpty() && r.windowTitle.IsEmpty())
        ctx_.Error(t.Source(), "autoclose needs window_class or window_title (an entry with neither matches "
                               "no window)");
    t.Text("application", r.applicationName);
    t.Choice("action", r.action, {{"close", 0}, {"quit", 1}, {"ask", 2}}, 0, 255);
    bool install = true, uninstall = true, afterConfirm = false;
    t.Bool("install", install);
    t.Bool("uninstall", uninstall);
    t.Bool("uninstall_after_confirm", afterConfirm);
    // Bit 1 is install, 2 uninstall and 4 uninstall after confirmation. The defaults give 3, and
    // uninstall_after_confirm adds 4 to make 7; it does not switch the uninstall bit on or off.
    r.phaseMask = static_cast<uint8_t>((install ? 1 : 0) | (uninstall ? 2 : 0) | (afterConfirm ? 4 : 0));
    t.Finish();
}

// Appends one named value; only the name is required.
void ProjectReader::UninstallValue(const toml::table& table) {
    Table t(ctx_, table, "uninstall_values");
    UninstallData& r = d_.UninstallValues.AppendNew();
    t.Require("name");
    t.Text("name", r.name);
    // Stands for "string" and applies when the table gives no type.
    r.kind = 1;
    t.Choice("type", r.kind, {{"string", 1}, {"expand_string", 2}, {"number", 4}}, 0, 255);
    if (const toml::node* v = t.Node("value")) {
        // An integer is stored as decimal text whatever the type is, so 42 becomes "42"; other
        // nodes are read as text.
        if (v->is_integer()) r.value = std::to_string(v->as_integer()->get()).c_str();
        else t.Text("value", r.value);
    }
    t.Finish();
}

}  // namespace project_file
