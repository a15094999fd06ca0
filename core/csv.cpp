/*
 * Writes and reads comma-separated records, with one set of templates serving both 8-bit
 * characters and UTF-16 units. Writing goes from the record functions through AppendField, which
 * asks NeedsQuotes about enclosing quotes and doubles the special characters. Reading goes through
 * ReadRecord, which finds the raw range of a field without changing it and leaves trimming,
 * unquoting and unescaping to CleanField. The public functions choose the unit type and replace
 * null arguments. No state is kept between calls.
 */
#include "core/csv.h"

#include "core/text_algorithms.h"

using text_algo::AppendUnit;
using text_algo::AppendUnits;
using text_algo::InSet;

namespace {

template <class U>
bool NeedsQuotes(const U* field, int n) {
    static const U kTriggers[] = {U(','), U('"'), U('\t'), U('\r'), U('\n'), U(';'), U('|'), U(0)};
    // Leaving here also keeps field[0] and field[n - 1] in range below; an empty field is written
    // as nothing at all between its commas.
    if (n == 0) return false;
    if (field[0] == U(' ') || field[0] == U('\'') || field[n - 1] == U(' ')) return true;
    for (int i = 0; i < n; ++i)
        if (InSet(field[i], kTriggers)) return true;
    return false;
}

template <class U>
void AppendField(String& record, const U* field, int n, bool escape) {
    n = text_algo::ResolveLength(field, n);
    if (n < 0) n = 0;
    const bool quote = NeedsQuotes(field, n);
    if (quote) AppendUnit(record, U('"'));
    int runStart = 0;
    for (int i = 0; i < n; ++i) {
        if (field[i] == U('"') || (escape && field[i] == U('\\'))) {
            // Copy through this character, then once more.
            AppendUnits(record, field + runStart, i + 1 - runStart);
            // The next run starts on the same character, which is what doubles it: a"b first
            // copies a" and sets runStart to 1, then the last append copies "b, giving a""b.
            runStart = i;
        }
    }
    AppendUnits(record, field + runStart, n - runStart);
    if (quote) AppendUnit(record, U('"'));
}

template <class U>
String Record(const Array<String>& fields, bool escape) {
    // An empty array yields just CR LF, the same text as a single empty field, so the two cannot
    // be told apart when read back.
    String record;
    for (int i = 0; i < fields.Count(); ++i) {
        if (i > 0) AppendUnit(record, U(','));
        AppendField(record, text_algo::UnitsOf<U>(fields[i]), text_algo::UnitCount<U>(fields[i]), escape);
    }
    AppendUnit(record, U('\r'));
    AppendUnit(record, U('\n'));
    return record;
}

// The field [from, to) after trimming: unquoted, "" made single, escapes resolved.
template <class U>
String CleanField(const U* p, int from, int to, bool escape) {
    static const U kTrim[] = {U(' '), U('\r'), U('\n'), U('\t'), U(0)};
    // Trimming comes before the quotes are removed, so spaces inside the quotes survive.
    text_algo::TrimRange(p, &from, &to, kTrim);
    if (text_algo::IsQuoted(p + from, to - from)) {
        ++from;
        --to;
    }
    String field;
    for (int i = from; i < to; ++i) {
        U c = p[i];
        // The escape is tested before the doubled quote, so a quote taken by a backslash cannot
        // also pair with the one after it. A backslash that ends the field has nothing to escape
        // and is kept.
        if (escape && c == U('\\') && i + 1 < to) {
            U next = p[++i];
            AppendUnit(field, next == U('n') ? U('\n') : next == U('r') ? U('\r') : next);
            continue;
        }
        if (c == U('"') && i + 1 < to && p[i + 1] == U('"')) ++i;
        AppendUnit(field, c);
    }
    return field;
}

template <class U>
int ReadRecord(const U* line, int n, Array<String>& fields, const U* separators, bool escape) {
    n = text_algo::ResolveLength(line, n);
    if (n < 0) n = 0;
    int count = 0;
    int i = 0;
    for (;;) {
        while (i < n && line[i] == U(' ')) ++i;
        const int start = i;
        if (i < n && line[i] == U('"')) {
            ++i;
            while (i < n) {
                if (escape && line[i] == U('\\')) {
                    // Stepping over the escaped character keeps a backslashed quote from closing
                    // the field; the step may pass n, hence the clamp after the loop.
                    i += 2;
                    continue;
                }
                if (line[i] == U('"')) {
                    if (i + 1 < n && line[i + 1] == U('"')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            if (i > n) i = n;
        }
        // Text between the closing quote and the separator still belongs to the field's range.
        while (i < n && !InSet(line[i], separators)) {
            i += (escape && line[i] == U('\\')) ? 2 : 1;
        }
        if (i > n) i = n;
        fields.Append(CleanField(line, start, i, escape));
        ++count;
        if (i >= n) return count;
        ++i;  // the separator
        if (i == n) {
            fields.Append(String());
            return count + 1;
        }
    }
}

}  // namespace

void CsvAppendField(String& record, const char* field, int length, bool escape) {
    AppendField(record, field, length, escape);
}

void WideCsvAppendField(String& record, const char16_t* field, int units, bool escape) {
    AppendField(record, field, units, escape);
}

String CsvRecord(const Array<String>& fields, bool escape) {
    return Record<char>(fields, escape);
}

String CsvRecord(std::initializer_list<const char*> fields, bool escape) {
    String record;
    bool first = true;
    for (const char* field : fields) {
        if (!first) record.Append(',');
        first = false;
        // A null pointer counts as an empty field and keeps its place in the record.
        AppendField(record, field ? field : "", String::All, escape);
    }
    record.Append("\r\n");
    return record;
}

String WideCsvRecord(const Array<String>& fields, bool escape) {
    return Record<char16_t>(fields, escape);
}

int CsvReadRecord(const char* line, int length, Array<String>& fields, const char* separators, bool escape) {
    return ReadRecord(line ? line : "", length, fields, separators ? separators : ",", escape);
}

int CsvReadRecord(const String& line, Array<String>& fields, const char* separators, bool escape) {
    return CsvReadRecord(line.Text(), line.Length(), fields, separators, escape);
}

int WideCsvReadRecord(const char16_t* line, int units, Array<String>& fields, const char16_t* separators,
                      bool escape) {
    return ReadRecord(line ? line : u"", units, fields, separators ? separators : u",", escape);
}

int WideCsvReadRecord(const String& line, Array<String>& fields, const char16_t* separators, bool escape) {
    return WideCsvReadRecord(line.WideText(), line.WideLength(), fields, separators, escape);
}
