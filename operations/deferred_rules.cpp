#include "operations/deferred_rules.h"

#include "core/path_rules.h"

// ---- Moves ----

String MoveDestination(const String& source, const String& destination, int options) {
    String target = destination;
    if (options & MoveIntoFolder) target = JoinPath(target, FileNamePart(source));
    // Any base: a relative source still gives the destination the source's folder.
    if (options & MoveRelativeToSource) MakeAbsolutePath(target, ParentFolder(source), MakeAbsoluteAnyBase);
    return target;
}

// ---- wininit.ini ----

String AddWininitRenameLine(const String& text, const String& destination, const String& source) {
    String line;
    line.Append(destination).Append('=').Append(source);
    String result = text;
    static constexpr const char kHeader[] = "[rename]";
    int header = result.Find(kHeader, 0, FindIgnoreCase);
    if (header >= 0) {
        // The new line goes first in the section, right after the header's eight characters.
        result.Insert(header + static_cast<int>(sizeof kHeader) - 1, String("\r\n").Append(line));
        return result;
    }
    if (!result.IsEmpty() && !result.EndsWith("\r\n")) result.Append("\r\n");
    result.Append(kHeader).Append("\r\n").Append(line);
    return result;
}

// ---- The pending list ----

void AddToPathSet(PathSet& set, const String& path) {
    String key = path;
    key.ToLower();
    set.Set(key, true);
}

String StripPendingPrefix(const String& name) {
    bool utf8 = IsUtf8PathForm(name);
    int start = utf8 ? 1 : 0;
    int i = start;
    while (i < name.Length()) {
        unsigned char c = name.CharAt(i);
        if (c != '\\' && c != '?' && c != '!') break;
        ++i;
    }
    if (i >= name.Length()) return String();
    String rest = name.Substring(i);
    return utf8 ? String("|").Append(rest) : rest;
}

String PendingOperationKey(const String& name) {
    String key = StripPendingPrefix(name);
    key.ToLower();
    return key;
}

PendingFilterResult FilterPendingOperations(const Array<String>& items, const PathSet& paths) {
    PendingFilterResult result;
    int count = items.Count();
    result.oddCount = (count % 2) != 0;
    for (int i = 0; i < count; i += 2) {
        const String& source = items[i];
        String destination = i + 1 < count ? items[i + 1] : String();
        PendingRemoval removal;
        removal.index = i;
        bool remove = false;
        if (!destination.IsEmpty()) {
            // A pending move onto a file just installed would replace it at the restart.
            removal.move = true;
            removal.path = PendingOperationKey(destination);
            remove = paths.Contains(removal.path);
            if (remove) removal.source = StripPendingPrefix(source);
        } else {
            // A pending deletion of a file just installed would delete it; one without a name is useless.
            removal.path = PendingOperationKey(source);
            remove = removal.path.IsEmpty() || paths.Contains(removal.path);
        }
        if (remove) result.removed.Append(static_cast<PendingRemoval&&>(removal));
    }
    return result;
}

Array<String> WithoutRemovedPairs(const Array<String>& items, const Array<PendingRemoval>& removed) {
    Array<String> kept;
    int next = 0;
    for (int i = 0; i < items.Count(); i += 2) {
        if (next < removed.Count() && removed[next].index == i) {
            ++next;
            continue;
        }
        kept.Append(items[i]);
        kept.Append(i + 1 < items.Count() ? items[i + 1] : String());
    }
    return kept;
}

String PendingRemovalLogLine(const PendingRemoval& removal) {
    return String::Format(removal.move ? "File \"%s\" was removed from the list of pending moves.\r\n"
                                       : "File \"%s\" was removed from the list of pending deletions.\r\n",
                          removal.path);
}

// ---- Conditional deletions ----

bool ParseConditionDate(const String& value, DateTime& date) {
    String text = value;
    text.Trim();
    DateTime parsed;
    // The parse reports false for a value without a time of day; a date alone is a valid value all the same,
    // compared by its date only. A zone after the time converts the value to UTC.
    parsed.ParseDateTimeToUtc(text.Text());
    if (!parsed.IsDateValid()) return false;
    date = parsed;
    return true;
}

int32_t ParseConditionSize(const String& value) {
    const char* cursor = value.Text();
    return ParseInt32(cursor, ParseSkipLeadingSpace);
}

ConditionOutcome EvaluateCondition(uint8_t kind, const String& value, const MatchedFile& file) {
    if (!file.exists) return ConditionOutcome::Vanished;
    auto outcome = [](bool holds) { return holds ? ConditionOutcome::Delete : ConditionOutcome::Keep; };
    switch (kind) {
    case ConditionDateEqual:
    case ConditionDateNotBefore:
    case ConditionDateNotAfter: {
        DateTime limit;
        if (!ParseConditionDate(value, limit)) return ConditionOutcome::InvalidValue;
        int order = limit.IsTimeValid() && file.lastWriteUtc.IsTimeValid()
                        ? DateTime::Compare(file.lastWriteUtc, limit)
                        : DateTime::CompareDates(file.lastWriteUtc, limit);
        if (kind == ConditionDateEqual) return outcome(order == 0);
        if (kind == ConditionDateNotBefore) return outcome(order >= 0);
        return outcome(order <= 0);
    }
    case ConditionSizeEqual:
    case ConditionSizeAtLeast:
    case ConditionSizeAtMost: {
        // The 32-bit value against the 64-bit size: a size beyond 63 bits is no real file, so the cast is safe.
        int64_t limit = ParseConditionSize(value);
        int64_t size = static_cast<int64_t>(file.size & 0x7FFFFFFFFFFFFFFFull);
        if (kind == ConditionSizeEqual) return outcome(size == limit);
        if (kind == ConditionSizeAtLeast) return outcome(size >= limit);
        return outcome(size <= limit);
    }
    default:
        return ConditionOutcome::Delete;
    }
}
