// The record reader on hostile lines, 8-bit and UTF-16, with and without the escape option and with one or
// several separators. A record read without the escape option is written again and must read back to the same
// fields.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/containers.h"
#include "core/csv.h"
#include "core/string.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool SameFields(const Array<String>& a, const Array<String>& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a[i].Length() != b[i].Length() || std::memcmp(a[i].Text(), b[i].Text(), a[i].Length()) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    const uint8_t options = fuzz::TakeOptions(data, size);
    const bool escape = (options & 1) != 0;
    const char* separators = (options & 2) != 0 ? ",;|" : ",";
    const char16_t* wideSeparators = (options & 2) != 0 ? u",;|" : u",";
    const int length = static_cast<int>(size);

    Array<String> fields;
    CsvReadRecord(reinterpret_cast<const char*>(data), length, fields, separators, escape);
    if (!escape && (options & 2) == 0) {
        // Only the fields up to a NUL can round-trip: a written record is a C text.
        bool nul = false;
        for (int i = 0; i < fields.Count(); ++i) nul = nul || std::memchr(fields[i].Text(), 0, fields[i].Length());
        if (!nul) {
            String record = CsvRecord(fields);
            Array<String> again;
            CsvReadRecord(record, again);
            if (!SameFields(fields, again)) __builtin_trap();  // a written record reads back otherwise
        }
    }

    std::u16string wide(size / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
    Array<String> wideFields;
    WideCsvReadRecord(wide.data(), static_cast<int>(wide.size()), wideFields, wideSeparators, escape);
    return 0;
}
