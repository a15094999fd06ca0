#include "engine/uninstall_values.h"

#include "core/launch_rules.h"
#include "core/path_rules.h"
#include "operations/uninstall_data.h"

namespace {

class KeyBuilder {
public:
    explicit KeyBuilder(Array<UninstallKeyValue>& values) : values_(values) {}

    // A text that is written even when empty.
    void Text(const char* name, const String& text) { Add(name, UninstallValueType::Text, text, 0, false); }
    // A text whose emptiness removes the value.
    void TextOrRemove(const char* name, const String& text) {
        Add(name, UninstallValueType::Text, text, 0, text.IsEmpty());
    }
    void Number(const char* name, uint32_t number) { Add(name, UninstallValueType::Number, String(), number, false); }
    void NumberOrRemove(const char* name, uint32_t number) {
        Add(name, UninstallValueType::Number, String(), number, number == 0);
    }
    void Remove(const char* name, UninstallValueType type) { Add(name, type, String(), 0, true); }
    // A path, in either form.
    void Path(const char* name, const String& path) {
        Text(name, path);
        values_.Last().path = true;
    }
    void PathOrRemove(const char* name, const String& path) {
        TextOrRemove(name, path);
        values_.Last().path = true;
    }

private:
    void Add(const char* name, UninstallValueType type, const String& text, uint32_t number, bool remove) {
        UninstallKeyValue& v = values_.AppendNew();
        v.name = name;
        v.type = type;
        v.remove = remove;
        if (!remove) {
            v.text = text;
            v.number = number;
        }
    }
    Array<UninstallKeyValue>& values_;
};

}  // namespace

String UninstallerArguments(const String& keyName) { return ConcatenateInPathForm({"/u:\"", keyName, "\""}); }

String UninstallCommand(const String& uninstallerPath, const String& keyName) {
    return ConcatenateInPathForm({"\"", uninstallerPath, "\" ", UninstallerArguments(keyName)});
}

String QuietUninstallCommand(const String& uninstallerPath, const String& keyName) {
    return ConcatenateInPathForm({"\"", uninstallerPath, "\" /a ", UninstallerArguments(keyName)});
}

String DecimalText(uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    String text;
    while (n > 0) text.Append(digits[--n]);
    return text;
}

String ColourHexText(uint32_t colour) {
    String text;
    for (int i = 0; i < 3; ++i) text.AppendHex((colour >> (8 * i)) & 0xFF, 2);
    return text;
}

String DisplayIconPath(const UninstallKeyInputs& in) {
    String path;
    if (in.data && !in.data->FinishProgram.IsEmpty()) {
        // The text is a command line: its first word is the program. The word is taken before the folder
        // variables are expanded, since an expanded folder may hold blanks ("C:\Program Files\...").
        path = FirstWordOfCommandLine(in.data->FinishProgram);
        path.Unquote();
        if (in.expand) in.expand(path);
    }
    if (path.IsEmpty()) path = in.uninstallerPath;
    // Quoted as a whole: readers of the value cut an unquoted path at its first blank.
    return ConcatenateInPathForm({"\"", path, "\""});
}

UninstallKeyValue ExtraUninstallValue(const UninstallData& record, void (*expand)(String& text)) {
    UninstallKeyValue v;
    v.extra = true;
    const int slash = record.name.FindLastChar('\\');
    if (slash >= 0) {
        v.subkey = record.name.Left(slash);
        v.name = record.name.Substring(slash + 1);
    } else {
        v.name = record.name;
    }
    String text = record.value;
    if (expand) expand(text);
    switch (record.kind) {
        case 2: v.type = UninstallValueType::ExpandText; break;
        case 4: v.type = UninstallValueType::Number; break;
        default: v.type = UninstallValueType::Text; break;
    }
    if (text.IsEmpty()) {
        v.remove = true;
    } else if (v.type == UninstallValueType::Number) {
        // Registry numbers are 32-bit: "-1" is stored as 0xFFFFFFFF.
        v.number = static_cast<uint32_t>(text.FirstNumber());
    } else {
        v.text = static_cast<String&&>(text);
    }
    return v;
}

Array<UninstallKeyValue> UninstallKeyValues(const UninstallKeyInputs& in) {
    Array<UninstallKeyValue> values;
    if (!in.data) return values;
    const InstallationData& d = *in.data;
    KeyBuilder key(values);
    namespace V = UninstallValueName;

    // ---- The standard values, and those the uninstaller and a later installation read back ----
    key.Path(V::UninstallString, UninstallCommand(in.uninstallerPath, in.keyName));
    key.Path(V::QuietUninstallString, QuietUninstallCommand(in.uninstallerPath, in.keyName));
    // The name as UTF-16 (through the path form), so that a name beyond the code page is shown as it is.
    key.Path(V::DisplayName, InterfaceTextAsPath(d.ProductName));
    key.Path(V::InstallSource, in.installerPath);
    key.TextOrRemove(V::DisplayVersion, d.ProductVersion);
    key.TextOrRemove(V::Publisher, d.Publisher);
    // Major and minor come from a version with a period only; without one, numbers from an earlier version
    // of the product would otherwise stay behind.
    const int period = d.ProductVersion.FindChar('.');
    if (period >= 0) {
        key.Number(V::VersionMajor, static_cast<uint32_t>(d.ProductVersion.ToInt64()));
        key.Number(V::VersionMinor, static_cast<uint32_t>(d.ProductVersion.Substring(period + 1).ToInt64()));
    } else {
        key.Remove(V::VersionMajor, UninstallValueType::Number);
        key.Remove(V::VersionMinor, UninstallValueType::Number);
    }
    key.TextOrRemove(V::ProductRegistry, d.ProductRegistry);
    // Folders named after the product by default: a name beyond the code page makes them "|" paths.
    key.PathOrRemove(V::ProductStartMenu, d.ProductStartMenu);
    key.PathOrRemove(V::SharedPath, d.SharedPath);
    key.TextOrRemove(V::ProductFonts, in.productFonts);
    key.Text(V::ProductFlags, DecimalText(d.ProductFlags));
    key.TextOrRemove(V::UninstallBatch1, d.UninstallBatch1);
    key.TextOrRemove(V::UninstallBatch2, d.UninstallBatch2);
    key.TextOrRemove(V::SharedFiles, in.sharedFiles);
    key.TextOrRemove(V::UninstallSubdir, d.UninstallSubdir);
    key.NumberOrRemove(V::ShortcutMode, d.ShortcutMode);
    if (in.installDirCreated) key.Number(V::InstallDirCreated, 1);
    key.TextOrRemove(V::NotifyURL, d.NotifyURL);
    const uint64_t kilobytes = in.requiredSpace / 1024;
    if (kilobytes == 0 || kilobytes > 0xFFFFFFFFu)
        key.Remove(V::EstimatedSize, UninstallValueType::Number);
    else
        key.Number(V::EstimatedSize, static_cast<uint32_t>(kilobytes));

    // ---- What the system's program list and admin tools expect besides: the icon, and no Change or Repair
    // buttons (the uninstaller only removes) ----
    key.Path(V::DisplayIcon, DisplayIconPath(in));
    key.Number(V::NoModify, 1);
    key.Number(V::NoRepair, 1);

    // ---- The background window's settings, for the uninstaller's window ----
    key.Text(V::DisplayTitle, d.DisplayTitle);
    key.Number(V::TitleColor, d.TitleColor);
    key.Text(V::TitleSize, String().AppendFloat(d.TitleSize, -1));
    key.Number(V::TopColor, d.TopColor);
    if (in.monoColor)
        key.Remove(V::BottomColor, UninstallValueType::Number);
    else
        key.Number(V::BottomColor, d.BottomColor);
    key.Number(V::MonoColor, in.monoColor ? 1 : 0);
    key.Number(V::TitleShadow, d.TitleShadow);
    key.Number(V::TitlePosition, d.TitlePosition);
    key.Text(V::TitleFont, d.TitleFont);
    key.Path(V::TaskbarText, InterfaceTextAsPath(d.TaskbarText));
    key.Text(V::CopyrightText, d.CopyrightText);
    key.Text(V::CopyrightFont, d.CopyrightFont);
    key.Text(V::CopyrightSize, String().AppendFloat(d.CopyrightSize, -1));
    key.Text(V::CopyrightColor, ColourHexText(d.CopyrightColor));
    key.Number(V::CopyrightPos, d.CopyrightPos);
    if (d.Has(ProductFlag::UseBitmap) && in.bitmapPresent) {
        key.Number(V::BitmapSize, static_cast<uint32_t>(d.BitmapSize));
        if (d.BitmapTPI == -1)
            key.Remove(V::BitmapTPI, UninstallValueType::Number);
        else
            key.Number(V::BitmapTPI, static_cast<uint32_t>(d.BitmapTPI));
        key.Number(V::StretchMode, static_cast<uint32_t>(d.StretchMode));
    } else {
        key.Remove(V::BitmapSize, UninstallValueType::Number);
        key.Remove(V::BitmapTPI, UninstallValueType::Number);
        key.Remove(V::StretchMode, UninstallValueType::Number);
    }

    // ---- The product's own values ----
    for (const UninstallData& record : d.UninstallValues) values.Append(ExtraUninstallValue(record, in.expand));

    key.Path(V::InstallLocation, in.installDir);
    // Every tool that reads the value takes it as YYYYMMDD.
    key.Text(V::InstallDate, in.now.FormatDate("yymmdd"));
    return values;
}
