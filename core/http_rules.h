// The text rules of the small HTTP client that posts crash reports (and requests the notification address when
// the system's internet functions are missing): the multipart form, the URL, the request text, the response
// parser (status line, headers, body by chunks, by length or to the connection's end), the content type and
// the redirect target. Portable: the Windows side only moves bytes between a socket and these functions.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

namespace http {

// Result codes besides the HTTP status code of the response.
enum Result : int {
    kReceiveFailed = 1001,    // socket error while receiving
    kNoStatusCode = 1002,     // the status line has no space
    kEmptyUrl = 1004,         // nothing after the scheme, or an empty request path
    kNotConnected = 1005,     // connection refused or failed
    kCancelled = 1006,        // the progress callback asked to stop
    kNoData = 1007,           // nothing arrived within the inactivity limit
    kNameNotResolved = 1008,  // the host name did not resolve
    kNoSocket = 1009,         // the socket was not created
    kSendFailed = 1012,       // sending the request failed
    kConnectionReset = 1014,  // the connection ended while more data was expected
    kResponseTooLarge = 1016, // the status line and headers, or the body, went past the parser's limits
};

// Request flags.
constexpr int kPost = 0x1;
constexpr int kNoRedirect302 = 0x2;
constexpr int kNoRedirect301 = 0x4;
constexpr int kHead = 0x20;

constexpr int kDefaultPort = 80;
constexpr int kSecurePort = 443;
constexpr int kMaxRedirects = 9;

inline bool IsSuccess(int result) { return result >= 200 && result <= 299; }

// ---- The multipart form ----
struct FormField {
    const char* name;
    String value;
};
// The content headers, an empty line and the body of a multipart/form-data post of the fields in order
// (boundary "AaB03x"; values unchanged). This is the extra text of a POST request.
String BuildMultipartForm(const FormField* fields, int count);

// ---- URLs ----
struct Url {
    bool secure = false;  // "https:": carried over TLS
    String host;          // without the port
    int port = kDefaultPort;
    String path;          // begins with "/"
};
// Reads a URL: leading white space, an "http:" or "https:" scheme (any case) and leading "/" are removed, the
// text is cut at its first space, CR, LF or TAB; host[:port] and the path follow. 0, or kEmptyUrl when
// nothing names a host.
int ParseUrl(const String& text, Url& url);
// The URL as text ("http://host:port/path"), for the next redirect's rules.
String UrlText(const Url& url);

// The target of a redirect from `current`: a location beginning with "/" replaces the path, one with a "/"
// elsewhere is a complete URL, one without "/" replaces the last segment of the path. 0 or a ParseUrl code.
int RedirectTarget(const Url& current, const String& location, Url& next);

// ---- The request ----
// The method line, "Host:", "User-Agent:" (unless the extra text names one), the extra text and CR LF.
String BuildRequestText(int flags, const Url& url, const String& extra);

// ---- The response ----
// Header names lower-cased, values trimmed of spaces, CR, LF and TAB.
using HeaderList = List<Bucket<String, String>>;

struct ContentType {
    String type;
    String subtype;
    String charset;
};
ContentType ParseContentType(const String& value);

// Takes the first line off the front of `buffer` (line ends CR, LF, CR LF and LF CR). A CR as the buffer's
// last byte may be the first half of CR LF: unless `final`, it waits for the next byte. False when the buffer
// holds no complete line.
bool TakeLine(String& buffer, String& line, bool final);

// The response, fed as it arrives. Advance() consumes what it can and tells the caller whether more bytes are
// needed; its result code tells how the response ended. What a server sends is held within limits: a status line
// and headers of more than kMaxHeadBytes together (a line that never ends included), or a body of more than
// kMaxBodyBytes, end the response with kResponseTooLarge instead of growing until memory runs out.
class ResponseParser {
public:
    enum class Phase { Status, Headers, Body, Done };
    enum class Step { NeedMore, Done };
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxBodyBytes = 16 * 1024 * 1024;

    explicit ResponseParser(bool head) : head_(head) {}

    void Feed(const char* data, int length) { buffer_.Append(data, length); }
    // Parses what the buffer holds. `ended`: the connection has closed (nothing more will come). Done with
    // Result() set once the response is complete or has failed.
    Step Advance(bool ended);
    // What a phase that waits for data does when the connection fails in another way (receive error or
    // inactivity): the response ends with `code`, unless the body is read to the connection's end.
    void Fail(int code);

    Phase CurrentPhase() const { return phase_; }
    // Reading the body to the connection's end: an ended connection is the body's end, not a failure.
    bool ReadsToEnd() const { return phase_ == Phase::Body && body_ == BodyKind::ToEnd; }
    int Result() const { return result_; }
    int Status() const { return status_; }
    const HeaderList& Headers() const { return headers_; }
    const String* Header(const char* name) const;
    String& Body() { return bodyText_; }
    // Body bytes that arrive outside the parser (the system's internet functions undo chunks and lengths
    // themselves). False, with the response ended as too large, when they would pass kMaxBodyBytes.
    bool AppendBody(const char* data, int length);

private:
    enum class BodyKind { Chunked, Length, ToEnd };
    enum class ChunkState { Size, Data, DataEnd };
    Step Finish(int result);
    bool ParseStatus(const String& line);
    void StartBody();
    Step AdvanceChunks(bool ended);
    // Whether the head, or a chunk-size line, has gone past its limit with the line still waiting in the buffer.
    bool HeadTooLarge() const { return headBytes_ + buffer_.Length() > kMaxHeadBytes; }
    bool TakeBody(int take);
    Step WaitForChunkLine(bool ended);

    bool head_;
    String buffer_;
    Phase phase_ = Phase::Status;
    BodyKind body_ = BodyKind::ToEnd;
    ChunkState chunk_ = ChunkState::Size;
    int64_t remaining_ = 0;
    int headBytes_ = 0;  // bytes of the status line and headers taken so far
    int status_ = 0;
    int result_ = 0;
    HeaderList headers_{20};
    String bodyText_;
};

}  // namespace http
