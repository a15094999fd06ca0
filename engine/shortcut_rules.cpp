/*
 * Turns the fields of a shortcut into link properties by rules on text and numbers, keeping no
 * state between calls. ShortcutShowFlags packs two settings into bits, from which LinkShowCommand
 * later picks the window state.
 */
#include "engine/shortcut_rules.h"

String LinkFileName(const String& path) {
    String link = path;
    if (link.Find(".LNK", 0, FindIgnoreCase) < 0) link.Append(".LNK");
    return link;
}

String LinkWorkingFolder(const String& folder) {
    String dir = folder;
    dir.Trim();
    if (dir.LastChar() == '\\') dir.DropRight(1);
    // "C:\" lost its backslash just above; a bare "C:" would mean the current folder on that
    // drive, not its root.
    if (dir.Length() == 2 && dir.CharAt(1) == ':') dir.Append('\\');
    return dir;
}

bool TakeTargetFromArguments(String& arguments, String& target) {
    if (!arguments.StartsWith("~\"")) return false;
    // Drops only the "~", so the opening quote is at position 0; working on a copy keeps
    // `arguments` intact on failure.
    String rest = arguments.Substring(1);
    String quoted;
    if (!rest.TakeQuoted(0, quoted)) return false;
    quoted.Trim();
    quoted.Unquote();
    target = quoted;
    rest.TrimLeft(" \r\n\t");
    arguments = rest;
    return true;
}

uint32_t ShortcutShowFlags(uint8_t shortcutMode, uint8_t showMode) {
    uint32_t flags = shortcutMode == 1 ? kShowFlagAllUsers : 0;
    if (showMode == 1) flags |= kShowFlagMinimized;
    if (showMode == 2) flags |= kShowFlagMaximized;
    return flags;
}

int LinkShowCommand(uint32_t showFlags) {
    if (showFlags & kShowFlagMinimized) return 7;  // SW_SHOWMINNOACTIVE
    if (showFlags & kShowFlagMaximized) return 3;  // SW_SHOWMAXIMIZED
    return 1;                                      // SW_SHOWNORMAL
}

String TextCopyName(const char* stem, int number, int count) {
    String name(stem);
    if (!(number == 1 && count == 1)) name.AppendDecimal(number);
    return name.Append(".txt");
}
