// The HTTP client's response parser on hostile replies, fed in pieces the way the socket delivers them, and
// the rules that read the parsed headers (content type, redirect target). The first byte holds the options:
// bit 0 a HEAD request, bit 1 the connection fails instead of closing, bits 2 to 7 the piece size (0: all at
// once). A response the parser is still waiting for after the connection ended would keep the client reading.
#include <cstdint>
#include <cstdlib>

#include "core/http_rules.h"
#include "core/string.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const uint8_t options = fuzz::TakeOptions(data, size);
    const size_t piece = (options >> 2) == 0 ? size : (options >> 2);
    http::ResponseParser parser((options & 1) != 0);
    size_t at = 0;
    while (at < size && parser.CurrentPhase() != http::ResponseParser::Phase::Done) {
        const size_t n = size - at < piece ? size - at : piece;
        parser.Feed(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        parser.Advance(false);
        at += n;
    }
    if (parser.CurrentPhase() != http::ResponseParser::Phase::Done) {
        if ((options & 2) != 0)
            parser.Fail(http::kNoData);
        else
            parser.Advance(true);
    }
    if (parser.CurrentPhase() != http::ResponseParser::Phase::Done) std::abort();

    if (const String* type = parser.Header("content-type")) http::ParseContentType(*type);
    if (const String* location = parser.Header("location")) {
        http::Url current;
        if (http::ParseUrl("http://report.example:8080/crash/form", current) != 0) std::abort();
        http::Url next;
        if (http::RedirectTarget(current, *location, next) == 0) http::UrlText(next);
    }
    return 0;
}
