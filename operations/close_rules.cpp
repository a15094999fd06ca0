/*
 * Decides which entry of the application-closing list applies to a window. FindAutoCloseEntry
 * scans the list for one phase and leaves the class and title test to AutoCloseEntryMatches; the
 * other two functions supply and filter by the phase masks it relies on.
 */
#include "operations/close_rules.h"

bool AutoCloseEntryMatches(const AutoCloseEntry& entry, const String& windowClass, const String& windowTitle) {
    // Without this, an entry with both fields empty would pass the tests below and match every
    // window.
    if (entry.windowClass.IsEmpty() && entry.windowTitle.IsEmpty()) return false;
    if (!entry.windowClass.IsEmpty() && !(entry.windowClass == windowClass)) return false;
    if (entry.windowTitle.IsEmpty()) return true;
    if (entry.windowTitle.FirstChar() == '*') {
        // "*" alone leaves an empty part, which every title contains.
        String part = entry.windowTitle.Substring(1);
        return part.IsEmpty() || windowTitle.Contains(part.Text());
    }
    return entry.windowTitle == windowTitle;
}

int FindAutoCloseEntry(const Array<AutoCloseEntry>& list, uint8_t phase, const String& windowClass,
                       const String& windowTitle, bool ownWindow) {
    if (ownWindow) return -1;
    for (int i = 0; i < list.Count(); ++i) {
        const AutoCloseEntry& entry = list[i];
        if ((entry.phaseMask & phase) != 0 && AutoCloseEntryMatches(entry, windowClass, windowTitle)) return i;
    }
    return -1;
}

uint8_t UninstallPhaseMask(int32_t action) {
    return action == kCloseActionAsk ? kClosePhaseAfterConfirm : kClosePhaseBeforeConfirm;
}

void KeepUninstallEntries(Array<AutoCloseEntry>& list) {
    // Runs backwards because RemoveAt moves the later entries down one index.
    for (int i = list.Count() - 1; i >= 0; --i)
        if ((list[i].phaseMask & kClosePhaseBeforeConfirm) == 0) list.RemoveAt(i);
}
