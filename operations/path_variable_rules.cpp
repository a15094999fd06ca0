/*
 * Edits two kinds of PATH text in memory: a UTF-16 list separated by semicolons, and the lines of
 * an AUTOEXEC.BAT. The edit functions change the string they are given and return whether it has
 * to be written back. Adding and removing use the same search, so what one finds as present the
 * other can take out.
 */
#include "operations/path_variable_rules.h"

#include "core/text_algorithms.h"

namespace {

// Whether the UTF-16 text ends with `tail`, letter case (Latin-1 letters) ignored or not.
bool WideEndsWith(const String& text, const String& tail, bool ignoreCase) {
    const int n = text.WideLength(), m = tail.WideLength();
    if (m > n) return false;
    const char16_t* a = text.WideText() + (n - m);
    const char16_t* b = tail.WideText();
    for (int i = 0; i < m; ++i) {
        const bool same = ignoreCase ? text_algo::LowerUnit(a[i]) == text_algo::LowerUnit(b[i]) : a[i] == b[i];
        if (!same) return false;
    }
    return true;
}

// Keeps the first `units` code units of a UTF-16 text.
void WideKeep(String& text, int units) { text = text.WideSubstring(0, units); }

}  // namespace

bool EditPathValueText(String& path, const String& folder, bool add) {
    if (path.WideLength() == 0 || folder.WideLength() == 0) return false;
    String entry = folder;
    entry.AppendWide(u';');
    // The semicolon in the searched text keeps C:\App from matching C:\App2; in the list.
    const int found = path.WideFind(entry.WideText(), 0, FindIgnoreCase);
    if (found >= 0) {
        if (add) return false;
        // The tail must be copied before WideKeep shortens the path, or the entries after the
        // folder would be lost.
        String rest = path.WideSubstring(found + entry.WideLength());
        WideKeep(path, found);
        path.Append(rest);
        return true;
    }
    if (add) {
        if (WideEndsWith(path, folder, true)) return false;
        path.AppendWide(u';');
        path.Append(folder);
        return true;
    }
    if (!WideEndsWith(path, folder, true)) return false;
    int keep = path.WideLength() - folder.WideLength();
    // Removing "B" from "A;B" gives 3 - 1 = 2, then 1 for the semicolon, leaving "A". When the
    // folder is the whole text, keep is 0 and the first test prevents a read before the start.
    if (keep > 0 && path.WideText()[keep - 1] == u';') --keep;
    WideKeep(path, keep);
    return true;
}

bool PathValueListsFolder(const String& path, const String& folder) {
    // An empty folder would otherwise be searched for as a bare ";" and also match at the end of
    // whatever text is there.
    if (folder.WideLength() == 0) return false;
    String entry = folder;
    entry.AppendWide(u';');
    return path.WideFind(entry.WideText(), 0, FindIgnoreCase) >= 0 || WideEndsWith(path, folder, true);
}

String AutoexecPath(const String& bootDir) {
    char drive = 'C';
    if (bootDir.Length() >= 2 && bootDir.CharAt(1) == ':') drive = static_cast<char>(bootDir.CharAt(0));
    String path;
    path.Append(drive);
    path.Append(":\\autoexec.bat");
    return path;
}

String AutoexecPathLine(const String& shortFolder) { return String::Format("PATH=%%PATH%%;%s\r\n", shortFolder); }

bool EditAutoexecText(String& text, const String& line, bool add) {
    if (add) {
        if (text.Find(line, 0, FindIgnoreCase) >= 0) return false;
        // Without this break the new line would join an unfinished last line.
        if (text.LastChar() != '\n') text.Append("\r\n");
        text.Append(line);
        return true;
    }
    int at = text.Find(line, 0, FindIgnoreCase);
    int length = line.Length();
    if (at < 0) {
        // The line as a last line without its break.
        String bare = line;
        while (bare.EndsWith("\r\n")) bare.DropRight(2);
        at = text.Find(bare, 0, FindIgnoreCase);
        length = bare.Length();
    }
    // A line made only of CR LF pairs shrinks to nothing above; the length test then refuses the
    // edit.
    if (at < 0 || length == 0) return false;
    text.Splice(at, length, 0);
    return true;
}

String AutoexecFailureText(const String& autoexecPath, const String& folder, bool add) {
    return String::Format("Unable to modify %s.  You will need to manually %s %s %s the PATH environment variable.\r\n\r\n",
                          autoexecPath, add ? "add" : "remove", folder, add ? "to" : "from");
}
