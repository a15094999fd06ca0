/*
 * Turns the values of a product's uninstall key into usable data, reaching the registry only
 * through the UninstallKeyReader it is given. One reader fills an InstalledProduct, the other
 * copies the background window's settings into the caller's InstallationData. A missing value
 * yields an empty text or the fallback given here, so neither reader reports failure. The font
 * list stays raw text in productFonts until ParseProductFonts splits it by calling TakeQuotedText
 * repeatedly with one shared position.
 */
#include "operations/uninstall_key.h"

#include "core/path_rules.h"

String UninstallKeyPathOf(const String& keyName) { return JoinPath(kUninstallKeyPath, keyName); }

InstalledProduct ReadInstalledProduct(const UninstallKeyReader& key) {
    namespace V = UninstallValueName;
    InstalledProduct p;
    p.uninstallString = key.Path(V::UninstallString);
    p.quietUninstallString = key.Path(V::QuietUninstallString);
    // Read as a path so that a name beyond the code page survives in the "|" form, which is then
    // converted to interface text.
    p.displayName = PathAsInterfaceText(key.Path(V::DisplayName));
    p.displayVersion = key.Text(V::DisplayVersion);
    p.installLocation = key.Path(V::InstallLocation);
    p.productRegistry = key.Text(V::ProductRegistry);
    p.productStartMenu = key.Path(V::ProductStartMenu);
    p.sharedPath = key.Path(V::SharedPath);
    p.productFonts = key.Text(V::ProductFonts);
    p.sharedFiles = key.Text(V::SharedFiles);
    p.uninstallBatch1 = key.Text(V::UninstallBatch1);
    p.uninstallBatch2 = key.Text(V::UninstallBatch2);
    p.uninstallSubdir = key.Text(V::UninstallSubdir);
    p.notifyUrl = key.Text(V::NotifyURL);
    // Read as text because Number returns only 32 bits and the flags take 64.
    p.productFlags = static_cast<uint64_t>(key.Text(V::ProductFlags).ToInt64());
    p.shortcutMode = static_cast<uint8_t>(key.Number(V::ShortcutMode, 0));
    p.installDirCreated = key.Number(V::InstallDirCreated, 0) == 1;
    return p;
}

bool ReadBackgroundSettings(const UninstallKeyReader& key, InstallationData& data, uint32_t titleColourDefault,
                            uint32_t topColourDefault) {
    namespace V = UninstallValueName;
    data.DisplayTitle = key.Text(V::DisplayTitle);
    data.TitleSize = key.Float(V::TitleSize, 1.0);
    data.TitleColor = static_cast<uint32_t>(key.Number(V::TitleColor, static_cast<int32_t>(titleColourDefault)));
    data.TitleShadow = static_cast<uint8_t>(key.Number(V::TitleShadow, 1));
    data.TopColor = static_cast<uint32_t>(key.Number(V::TopColor, static_cast<int32_t>(topColourDefault)));
    data.BottomColor = static_cast<uint32_t>(key.Number(V::BottomColor, 0));
    data.TitlePosition = static_cast<uint8_t>(key.Number(V::TitlePosition, 0));
    data.TitleFont = key.Text(V::TitleFont);
    data.TaskbarText = PathAsInterfaceText(key.Path(V::TaskbarText));
    data.CopyrightText = key.Text(V::CopyrightText);
    data.CopyrightFont = key.Text(V::CopyrightFont);
    data.CopyrightSize = key.Float(V::CopyrightSize, 0.0);
    // The fallback is the colour already in `data`, so the caller must have set it before the
    // call.
    data.CopyrightColor = ColourFromHex(key.Text(V::CopyrightColor), data.CopyrightColor);
    data.CopyrightPos = static_cast<uint8_t>(key.Number(V::CopyrightPos, 0));
    // Tests the flags already in `data`, which must be filled in first; without the flag the three
    // bitmap fields keep their earlier values.
    if (data.Has(ProductFlag::UseBitmap)) {
        data.BitmapTPI = key.Number(V::BitmapTPI, -1);
        data.StretchMode = key.Number(V::StretchMode, 0);
        data.BitmapSize = key.Number(V::BitmapSize, 0);
    }
    return key.Flag(V::MonoColor, true);
}

uint32_t ColourFromHex(const String& text, uint32_t fallback) {
    if (text.Length() != 6) return fallback;
    uint32_t value = 0;
    for (int i = 0; i < 6; ++i) {
        const unsigned c = text.CharAt(i);
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return fallback;
        // The first digit ends up highest: "FF8000" gives 0xFF8000, and the swap of the outer
        // bytes below returns 0x0080FF.
        value = value * 16 + digit;
    }
    // The text holds the bytes in stored order (red, green, blue); the value has red in its low byte.
    return ((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16);
}

bool TakeQuotedText(const String& text, int& position, String& out) {
    while (position < text.Length() && text.CharAt(position) != '"') ++position;
    // Here `out` is still untouched, whereas an unclosed text leaves it partly filled; use it only
    // after true.
    if (position >= text.Length()) return false;
    out.Clear();
    for (int i = position + 1; i < text.Length(); ++i) {
        const char c = static_cast<char>(text.CharAt(i));
        if (c == '"') {
            // Tested before closing the text: "a""b" in quotes yields a"b, and `position` ends
            // just after the last quote.
            if (i + 1 < text.Length() && text.CharAt(i + 1) == '"') {
                out.Append('"');
                ++i;
                continue;
            }
            position = i + 1;
            return true;
        }
        out.Append(c);
    }
    return false;
}

Array<ProductFont> ParseProductFonts(const String& text) {
    Array<ProductFont> fonts;
    int position = 0;
    for (;;) {
        ProductFont font;
        // The name must be taken before the file name, since both calls advance `position`. Each
        // success moves it past at least two quotes, so the loop ends.
        if (!TakeQuotedText(text, position, font.name) || !TakeQuotedText(text, position, font.fileName)) break;
        fonts.Append(font);
    }
    return fonts;
}

bool ProductFontsList(const String& text, const String& name) {
    for (const ProductFont& font : ParseProductFonts(text))
        if (font.name.EqualsNoCase(name)) return true;
    return false;
}
