// The date and time parsers on hostile texts, and the format language on what they parsed. The input is the
// text to parse, then optionally a LF and a format.
#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "core/string.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text = fuzz::Text(data, size);
    std::string format;
    if (size_t lf = text.find('\n'); lf != std::string::npos) {
        format = text.substr(lf + 1);
        text.resize(lf);
    }
    for (bool dayFirst : {false, true}) {
        DateTime d;
        d.ParseDate(text.c_str(), dayFirst);
        d.ParseTime(text.c_str());
        String shown = d.Format(format.empty() ? nullptr : format.c_str());
        shown = d.FormatDate(format.empty() ? nullptr : format.c_str());
        shown = d.DateTimeValueText();
        d.AddMinutes(static_cast<int64_t>(text.size()) * 1000003 - 500000);

        DateTime utc;
        const char* end = nullptr;
        if (utc.ParseDateTimeToUtc(text.c_str(), dayFirst, &end)) shown = utc.Format();
        DateTime local;
        if (local.ParseDateTimeToLocal(text.c_str(), dayFirst, &end)) shown = local.DateTimeValueText();
    }
    return 0;
}
