// The [wizard] and [background] tables: the pages, their documents and the background window's looks.
#include "builder/project/reader.h"

namespace project_file {

// Reads the page settings straight into d_, where a key that is absent leaves the field as it was.
// The styles and progress_position sub-tables are read through a Table of their own, each with its
// own Finish.
void ProjectReader::Wizard(const toml::table& table) {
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
        // The index in this list is the page number used for d_.DialogStyles. Entry 0 is only a
        // placeholder, as the loop starts at 1, and the order must match the page numbers.
        // kDialogStyleCount must not exceed the number of names here.
        static const char* const kPages[] = {"", "greeting", "language", "license", "readme",
                                             "choose_folder", "start_menu", "progress", "summary"};
        for (int page = 1; page < kDialogStyleCount; ++page)
            s.Choice(kPages[page], d_.DialogStyles[page], {{"plain", 0}, {"side_picture", 1}, {"header", 2}},
                     INT32_MIN, INT32_MAX);
        s.Finish();
    }
    t.Choice("picture_border", d_.DialogBitmapBorder, {{"none", 0}, {"sunken", 1}, {"thin", 2}}, 0, 255);
    // Accepts either the combined number or a table with the two directions, so the node's type is
    // looked at before anything is read.
    if (const toml::node* n = t.Node("progress_position")) {
        if (n->is_integer()) {
            t.IntAs("progress_position", d_.ProgressPosition, 0, 0xFFFFFFFFll);
        } else if (const toml::table* pos = n->as_table()) {
            Table s(ctx_, *pos, "wizard.progress_position");
            // The low two bits (mask 3) hold the horizontal place and bits 8 and 16 (mask 24) the
            // vertical one. Starting from the present value keeps a direction that the table
            // leaves out. "left" with "bottom" gives 1 | 16 = 17.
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
void ProjectReader::Documents(Table& t, const char* key, Array<String>& out) {
    std::vector<std::string> paths;
    if (!t.Strings(key, paths)) return;
    // Checked before a file is opened, so a list that is too long adds no documents.
    if (paths.size() > static_cast<size_t>(kMaxDocuments)) {
        ctx_.Error(t.SourceOf(key), t.Key(key) + ": at most 20 documents");
        return;
    }
    for (const std::string& path : paths) {
        std::string bytes;
        // A file that cannot be read is skipped and the loop goes on, so problems in the later
        // files are still found in the same run.
        if (!t.ReadSource(*t.Node(key), key, path, bytes)) continue;
        // UTF-16 is recognised by its byte-order mark, FF FE or FE FF. Such a text bypasses the
        // steps below, because inserting single bytes would shift its two-byte units.
        bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                           (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
        if (!utf16) {
            bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
            // Pure ASCII reads the same in code page 1252 and in UTF-8, so it needs no mark.
            bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
            // Text that is valid UTF-8 gets the mark; anything else is 8-bit text and stays as it is.
            if (!bom && !ascii && IsValidUtf8(bytes)) bytes.insert(0, "\xEF\xBB\xBF");
            bytes = ToCrLf(bytes);
        }
        out.Append(String(bytes.data(), static_cast<int>(bytes.size())));
    }
}

// Reads the background window's title, colours, picture and second text. The order counts around
// the picture: loading it sets defaults that the keys after it may override, and the check of the
// transparent index needs the parsed picture.
void ProjectReader::Background(const toml::table& table) {
    Table t(ctx_, table, "background");
    t.Text("taskbar_text", d_.TaskbarText);
    t.Text("title", d_.DisplayTitle);
    t.Number("title_size", d_.TitleSize, 0.1, 20.0);
    t.Color("title_color", d_.TitleColor);
    t.IntAs("title_shadow", d_.TitleShadow, 0, 255);
    // Shared by title_position and text_position, so both use the same numbers.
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
        // The tests run from the cheapest to the full parse, and only one message is given.
        // pictureReadable becomes true only when the parse succeeds, which is the condition for
        // using view further down.
        if (picture.empty()) ctx_.Error(t.SourceOf("picture"), "background.picture: the file is empty");
        else if (picture.rfind("BM", 0) != 0)
            ctx_.Error(t.SourceOf("picture"), "background.picture must be a Windows bitmap (.bmp) file");
        else if (!(pictureReadable = ParseBitmapFile(reinterpret_cast<const unsigned char*>(picture.data()),
                                                     static_cast<int>(picture.size()), view, &problem)))
            ctx_.Error(t.SourceOf("picture"), std::string("background.picture: ") + problem);
        d_.BackgroundBitmap.Assign(picture.data(), static_cast<int>(picture.size()));
        // The picture switches UseBitmap on unless the project set that option itself, so
        // explicitOptions_ must be filled before this table is read.
        if (!explicitOptions_.count("UseBitmap")) d_.ProductFlags |= FlagMask(ProductFlag::UseBitmap);
        // A picture is meant to be seen: the whole window unless told otherwise.
        d_.BitmapSize = kMaxBitmapSize;
    }
    // Has to stay after the picture block; read earlier, the size from the project would be
    // overwritten with kMaxBitmapSize.
    t.IntAs("picture_size", d_.BitmapSize, 0, kMaxBitmapSize);
    t.Choice("picture_stretch", d_.StretchMode, {{"stretch", 0}, {"fit", 1}, {"multiple", 2}, {"tile", 3}},
             INT32_MIN, INT32_MAX);
    // The checks run only if the key was read. An index of -1 is not tested against the palette,
    // and neither is a picture that failed to parse, as its error has already been reported.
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
    // The result is kept because the number alone cannot tell an absent key from an explicit
    // "none", which is also 0 and must not be replaced by 6 (bottom_right).
    bool positioned = t.Choice("text_position", d_.CopyrightPos, kPositions, 0, 255);
    // A second text without a position would never be stored: place it bottom right unless told.
    if (!positioned && !d_.CopyrightText.IsEmpty()) d_.CopyrightPos = 6;
    t.Finish();
}

}  // namespace project_file
