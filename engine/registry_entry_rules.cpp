/*
 * Holds the steps from registry text to bytes: RegistryEntryLines cuts the lines,
 * ParseRegistryEntry sorts one line by its field count, and RegistryValueBytes converts the data
 * for the parsed type. The functions share no state and work from their arguments alone. Malformed
 * numbers and hexadecimal text raise no error here: they yield the digits read so far, or the text
 * without its spaces.
 */
#include "engine/registry_entry_rules.h"

#include "core/csv.h"
#include "core/registry_path.h"

Array<String> RegistryEntryLines(const String& text) {
    Array<String> lines;
    const char* p = text.Text();
    const int n = text.Length();
    bool quoted = false;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        // A doubled quote flips the flag twice, so the field is still open after it.
        if (c == '"') quoted = !quoted;
        if (quoted || (c != '\r' && c != '\n')) continue;
        lines.Append(String(p + start, i - start));
        // A pair of different break characters is one break.
        if (i + 1 < n && (p[i + 1] == '\r' || p[i + 1] == '\n') && p[i + 1] != c) ++i;
        start = i + 1;
    }
    // A text that ends in a break adds no empty last line, and an unclosed quote makes all that
    // follows one line.
    if (start < n) lines.Append(String(p + start, n - start));
    return lines;
}

namespace {

// Stops at the first non-digit: "4x" gives 4, and a text without leading digits gives 0.
uint32_t DecimalType(const String& text) {
    uint32_t value = 0;
    for (int i = 0; i < text.Length() && text.CharAt(i) >= '0' && text.CharAt(i) <= '9'; ++i)
        value = value * 10 + (text.CharAt(i) - '0');
    return value;
}

// Digits from `start` up to the first non-digit, wrapping as the machine word does.
uint64_t LeadingDigits(const String& text, int start) {
    uint64_t value = 0;
    for (int i = start; i < text.Length() && text.CharAt(i) >= '0' && text.CharAt(i) <= '9'; ++i)
        value = value * 10 + (text.CharAt(i) - '0');
    return value;
}

int HexDigit(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Lowest byte first: 258 in 4 bytes gives 02 01 00 00.
String LittleEndian(uint64_t value, int bytes) {
    String out;
    for (int i = 0; i < bytes; ++i) out.Append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

String HexBytes(const String& data) {
    String digits = data;
    digits.Replace(" ", "");
    // The loop below reads digits in pairs, so an odd count has to leave here: "0A F" comes back
    // as the text "0AF".
    if (digits.Length() % 2 != 0) return digits;
    String bytes;
    for (int i = 0; i < digits.Length(); i += 2) {
        const int high = HexDigit(digits.CharAt(i)), low = HexDigit(digits.CharAt(i + 1));
        if (high < 0 || low < 0) return digits;
        bytes.Append(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

RegistryEntry ParseRegistryEntry(const String& line) {
    RegistryEntry entry;
    Array<String> fields;
    const int count = CsvReadRecord(line, fields);
    if (count == 1) {
        entry.key = fields[0];
        entry.form = entry.key.IsEmpty() ? RegistryEntry::Blank : RegistryEntry::Key;
    } else if (count == 6) {
        entry.form = RegistryEntry::Value;
        entry.key = fields[0];
        entry.valueName = fields[1];
        entry.type = DecimalType(fields[2]);
        entry.data = fields[3];
        entry.skip = fields[4].Equals("1");
    } else {
        entry.form = RegistryEntry::Illegal;
    }
    return entry;
}

String RegistryValueBytes(uint32_t type, const String& data) {
    switch (type) {
        case 1:
        case 2: return String(data).Append('\0');
        case 7: return String(data).Append('\0').Append('\0');
        case 3: return HexBytes(data);
        case 4: {
            const unsigned sign = data.FirstChar();
            const bool negative = sign == '-';
            const uint64_t magnitude = LeadingDigits(data, (sign == '-' || sign == '+') ? 1 : 0);
            // The unsigned subtraction wraps to two's complement, so "-1" gives FF FF FF FF.
            return LittleEndian(negative ? 0 - magnitude : magnitude, 4);
        }
        // No sign is accepted: "-5" has no leading digit and gives eight zero bytes.
        case 11: return LittleEndian(LeadingDigits(data, 0), 8);
        default: return data;
    }
}

bool IsWritableRegistryKeyPath(const String& key) {
    String rest = key;
    if (StripAllUsersPrefix(rest)) {
        while (rest.FirstChar() == '\\') rest.DropLeft(1);
        // The prefix with nothing but backslashes after it names no key and is refused.
        return !rest.IsEmpty();
    }
    RegistryRoot root = RegistryRoot::None;
    String subkey;
    return ParseBracketedKeyPath(key, root, subkey) && root != RegistryRoot::None;
}
