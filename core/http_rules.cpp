/*
 * Builds HTTP request text, takes URLs, redirect locations and content types apart, and reads a
 * response piece by piece. The parser consumes buffer_ from the front, moving from status line to
 * headers to body; phase_, chunk_ and remaining_ keep its place, so Advance can stop for lack of
 * bytes and resume on a later call. Each outcome, success or failure, goes through Finish, which
 * stores the result and moves to Done. Lines are cut by TakeLine and numbers read by
 * LeadingNumber, both shared across the phases.
 */
#include "core/http_rules.h"

namespace http {
namespace {

constexpr char kBoundary[] = "AaB03x";
constexpr char kUserAgent[] = "User-Agent: Norvik 13.0\r\n";
constexpr char kHeaderTrimSet[] = " \r\n\t";

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The index of the first CR or LF at or after `start`; -1 when none.
int FindLineBreak(const String& text, int start) {
    for (int i = start; i < text.Length(); ++i)
        if (text.CharAt(i) == '\r' || text.CharAt(i) == '\n') return i;
    return -1;
}

// The decimal number at the start of `text` (digits only); -1 without one, saturated at INT64_MAX / 16.
int64_t LeadingNumber(const String& text, int base) {
    int64_t value = 0;
    int digits = 0;
    for (int i = 0; i < text.Length(); ++i, ++digits) {
        int d = base == 16 ? HexDigitValue(text.CharAt(i)) : (IsDigit(text.CharAt(i)) ? text.CharAt(i) - '0' : -1);
        if (d < 0) break;
        // The test comes before the multiplication, so even base 16 cannot overflow. Once the
        // value is that large, further digits are consumed but no longer change it.
        if (value < INT64_MAX / 32) value = value * base + d;
    }
    return digits == 0 ? -1 : value;
}

}  // namespace

// The body is built first because Content-Length needs its final size, which leaves out the header
// lines. The result is those header lines, a blank line and then the body.
String BuildMultipartForm(const FormField* fields, int count) {
    String body;
    for (int i = 0; i < count; ++i) {
        body.AppendList({"--", kBoundary, "\r\nContent-Disposition: form-data; name=\"", fields[i].name, "\"\r\n\r\n"});
        body.Append(fields[i].value).Append("\r\n");
    }
    body.AppendList({"--", kBoundary, "--\r\n"});
    String extra;
    extra.AppendList({"Content-Type: multipart/form-data; boundary=", kBoundary, "\r\n"});
    extra.AppendFormat("Content-Length: %d\r\n\r\n", body.Length());
    return extra.Append(body);
}

int ParseUrl(const String& text, Url& url) {
    String rest = text;
    rest.TrimLeft();
    url = Url();
    if (rest.StartsWith("https:", true)) {
        url.secure = true;
        url.port = kSecurePort;
        rest.DropLeft(6);
    } else if (rest.StartsWith("http:", true)) {
        rest.DropLeft(5);
    }
    rest.TrimLeftRun('/');
    // Everything from the first blank or line break on is dropped, so it cannot reach the path
    // that BuildRequestText puts into the request line.
    int cut = rest.Find(" \r\n\t", 0, FindCharacterSet);
    if (cut >= 0) rest = rest.Left(cut);
    if (rest.IsEmpty()) return kEmptyUrl;
    String hostPart;
    int slash = rest.FindChar('/');
    if (slash >= 0) {
        hostPart = rest.Left(slash);
        url.path = rest.Substring(slash);
    } else {
        hostPart = rest;
        url.path = "/";
    }
    int colon = hostPart.FindLastChar(':');
    String digits = colon >= 0 ? hostPart.Substring(colon + 1) : String();
    // Five digits at most keep the number within an int; a value such as 70000 still gets through
    // here and is refused by the range check below.
    if (colon >= 0 && !digits.IsEmpty() && digits.AllBytes(IsDigit) && digits.Length() <= 5) {
        url.port = static_cast<int>(LeadingNumber(digits, 10));
        hostPart = hostPart.Left(colon);
    }
    url.host = hostPart;
    // A port outside 1..65535 names nothing that can be connected to.
    if (url.host.IsEmpty() || url.port < 1 || url.port > 65535) return kEmptyUrl;
    return 0;
}

String UrlText(const Url& url) {
    String text = url.secure ? "https://" : "http://";
    text.Append(url.host).Append(':').AppendDecimal(url.port).Append(url.path);
    return text;
}

int RedirectTarget(const Url& current, const String& location, Url& next) {
    if (location.FindChar('/') < 0) {
        next = current;
        int last = next.path.FindLastChar('/');
        // Keeping last + 1 characters retains the slash: "/a/b.txt" with the location "c.txt"
        // becomes "/a/c.txt".
        next.path = next.path.Left(last + 1).Append(location);
        return 0;
    }
    if (location.FirstChar() == '/') {
        next = current;
        // Scheme, host and port stay those of the current URL; only the path is replaced.
        next.path = location;
        int cut = next.path.Find(" \r\n\t", 0, FindCharacterSet);
        if (cut >= 0) next.path = next.path.Left(cut);
        return 0;
    }
    return ParseUrl(location, next);
}

String BuildRequestText(int flags, const Url& url, const String& extra) {
    // kPost wins when both flags are set.
    const char* method = (flags & kPost) ? "POST" : (flags & kHead) ? "HEAD" : "GET";
    String text;
    text.AppendFormat("%s %s HTTP/1.1\r\n", method, url.path);
    text.AppendFormat("Host: %s\r\n", url.host);
    if (!extra.Contains("User-Agent:", FindIgnoreCase)) text.Append(kUserAgent);
    // When extra holds header lines that each end in CR LF, or is empty, this last CR LF forms the
    // blank line that closes the head.
    return text.Append(extra).Append("\r\n");
}

ContentType ParseContentType(const String& value) {
    ContentType result;
    Array<String> pieces;
    // Empty pieces are kept so that index 0 is the media type position even when the value starts
    // with a semicolon.
    value.Split(pieces, ";", SplitTrim | SplitKeepEmpty);
    for (int i = 0; i < pieces.Count(); ++i) {
        String name, rest;
        if (i == 0) {
            if (!pieces[0].SplitAtFirst("/", result.type, result.subtype)) result.type = pieces[0];
            result.type.Trim().ToLower();
            result.subtype.Trim().ToLower();
        } else if (pieces[i].SplitAtFirst("=", name, rest) && name.Trim().EqualsNoCase("charset")) {
            rest.Trim();
            if (rest.Length() >= 2 && rest.FirstChar() == '"' && rest.LastChar() == '"') rest.Unquote();
            result.charset = rest.ToLower();
        }
    }
    return result;
}

// Cuts the first line off the buffer without its line end. On false both strings are unchanged, so
// the caller can retry once more bytes have arrived.
bool TakeLine(String& buffer, String& line, bool final) {
    int at = FindLineBreak(buffer, 0);
    if (at < 0) return false;
    unsigned char c = buffer.CharAt(at);
    int width = 1;
    if (at + 1 < buffer.Length()) {
        unsigned char d = buffer.CharAt(at + 1);
        if ((c == '\r' && d == '\n') || (c == '\n' && d == '\r')) width = 2;
    } else if (c == '\r' && !final) {
        return false;
    }
    line = buffer.Left(at);
    buffer.DropLeft(at + width);
    return true;
}

// Advance stores names in lower case, so lookups pass them in lower case too. The result is null
// when the header is absent.
const String* ResponseParser::Header(const char* name) const { return headers_.Find(String(name)); }

ResponseParser::Step ResponseParser::Finish(int result) {
    result_ = result;
    phase_ = Phase::Done;
    return Step::Done;
}

// "HTTP/1.1 404 Not Found" gives 404: the digits after the first space. Only a line without a
// space fails; a missing or huge number becomes status 0.
bool ResponseParser::ParseStatus(const String& line) {
    int space = line.FindChar(' ');
    if (space < 0) return false;
    String code = line.Substring(space + 1);
    int64_t number = LeadingNumber(code, 10);
    status_ = number < 0 || number > 999999 ? 0 : static_cast<int>(number);
    return true;
}

void ResponseParser::StartBody() {
    phase_ = Phase::Body;
    const String* encoding = Header("transfer-encoding");
    const String* length = Header("content-length");
    // Chunked encoding is tested first, so a Content-Length sent along with it is ignored. With
    // neither header usable, the body runs until the connection ends.
    if (encoding != nullptr && encoding->StartsWith("chunked", true)) {
        body_ = BodyKind::Chunked;
        chunk_ = ChunkState::Size;
    } else if (length != nullptr && IsDigit(length->FirstChar())) {
        body_ = BodyKind::Length;
        remaining_ = LeadingNumber(*length, 10);
    } else {
        body_ = BodyKind::ToEnd;
    }
}

bool ResponseParser::AppendBody(const char* data, int length) {
    // Subtracting from the limit avoids the overflow that adding the two lengths could cause.
    if (length > kMaxBodyBytes - bodyText_.Length()) {
        Finish(kResponseTooLarge);
        return false;
    }
    bodyText_.Append(data, length);
    return true;
}

// The first `take` bytes of the buffer go to the body (while it stays within its limit).
bool ResponseParser::TakeBody(int take) {
    // The bytes are copied before DropLeft because the pointer refers to the buffer itself.
    const bool fits = AppendBody(buffer_.Text(), take);
    buffer_.DropLeft(take);
    return fits;
}

// A chunk-size line, or the line end after a chunk, not complete yet: a line longer than a head may be is given up.
ResponseParser::Step ResponseParser::WaitForChunkLine(bool ended) {
    // The size test precedes the end test, so an overlong line reports kResponseTooLarge even when
    // the connection has ended.
    if (buffer_.Length() > kMaxHeadBytes) return Finish(kResponseTooLarge);
    return ended ? Finish(kConnectionReset) : Step::NeedMore;
}

// Cycles through size line, data and the line end after the data until bytes run out or a zero
// size arrives. For "5", "hello", "0" on separate lines, remaining_ goes from 5 to 0, the line end
// is skipped, and the 0 finishes with the status.
ResponseParser::Step ResponseParser::AdvanceChunks(bool ended) {
    String line;
    for (;;) {
        switch (chunk_) {
            case ChunkState::Size:
                if (!TakeLine(buffer_, line, ended)) return WaitForChunkLine(ended);
                line.Trim();
                // Reading stops at the first character that is no hex digit, so "1A;x=y" means 26
                // bytes.
                remaining_ = LeadingNumber(line, 16);
                if (remaining_ < 1) return Finish(status_);
                chunk_ = ChunkState::Data;
                break;
            case ChunkState::Data: {
                // The comparison is made in 64 bits, so the cast sees only values smaller than the
                // buffer length.
                int take = remaining_ < buffer_.Length() ? static_cast<int>(remaining_) : buffer_.Length();
                if (!TakeBody(take)) return Step::Done;
                remaining_ -= take;
                if (remaining_ > 0) return ended ? Finish(kConnectionReset) : Step::NeedMore;
                chunk_ = ChunkState::DataEnd;
                break;
            }
            case ChunkState::DataEnd:
                if (!TakeLine(buffer_, line, ended)) return WaitForChunkLine(ended);
                chunk_ = ChunkState::Size;
                break;
        }
    }
}

// Runs through as many phases as the buffered bytes allow, so one call can handle a whole
// response. The ended argument means that no more bytes will come, which turns waiting into a
// final result. Calls after Done change nothing.
ResponseParser::Step ResponseParser::Advance(bool ended) {
    String line;
    if (phase_ == Phase::Status) {
        if (!TakeLine(buffer_, line, ended)) {
            if (HeadTooLarge()) return Finish(kResponseTooLarge);
            return ended ? Finish(kConnectionReset) : Step::NeedMore;
        }
        // The 2 stands for the line end, whichever form it had. The count covers the status line
        // and all headers together.
        headBytes_ += line.Length() + 2;
        if (headBytes_ > kMaxHeadBytes) return Finish(kResponseTooLarge);
        if (!ParseStatus(line)) return Finish(kNoStatusCode);
        phase_ = Phase::Headers;
    }
    while (phase_ == Phase::Headers) {
        if (!TakeLine(buffer_, line, ended)) {
            if (HeadTooLarge()) return Finish(kResponseTooLarge);
            if (!ended) return Step::NeedMore;
            // With head_ set no body is expected, so a connection that ends before the blank line
            // still yields the status.
            return Finish(head_ ? status_ : kConnectionReset);
        }
        headBytes_ += line.Length() + 2;
        if (headBytes_ > kMaxHeadBytes) return Finish(kResponseTooLarge);
        if (line.IsEmpty()) {
            if (head_) return Finish(status_);
            StartBody();
            break;
        }
        String name, value;
        // A line without a colon is stored whole as a name with an empty value.
        if (!line.SplitAtFirst(":", name, value)) name = line;
        name.ToLower();
        headers_.Set(name, value.Trim(kHeaderTrimSet));
    }
    if (phase_ != Phase::Body) return phase_ == Phase::Done ? Step::Done : Step::NeedMore;
    switch (body_) {
        case BodyKind::Chunked:
            return AdvanceChunks(ended);
        case BodyKind::Length: {
            int take = remaining_ < buffer_.Length() ? static_cast<int>(remaining_) : buffer_.Length();
            if (!TakeBody(take)) return Step::Done;
            remaining_ -= take;
            // A length of 0 finishes at once, without waiting for the connection to end.
            if (remaining_ <= 0) return Finish(status_);
            return ended ? Finish(kConnectionReset) : Step::NeedMore;
        }
        case BodyKind::ToEnd:
            if (!TakeBody(buffer_.Length())) return Step::Done;
            // Here the end of the connection is the normal finish, whereas in the other two kinds
            // it cuts the body short.
            return ended ? Finish(status_) : Step::NeedMore;
    }
    return Step::NeedMore;
}

// A result already recorded stays. For a body that runs to the end, the buffered bytes are kept,
// and a status other than 200 takes precedence over the failure code.
void ResponseParser::Fail(int code) {
    if (phase_ == Phase::Done) return;
    if (ReadsToEnd()) {
        // AppendBody has already finished with kResponseTooLarge, which a second Finish would
        // overwrite.
        if (!TakeBody(buffer_.Length())) return;
        Finish(status_ == 200 ? code : status_);
        return;
    }
    Finish(code);
}

}  // namespace http
