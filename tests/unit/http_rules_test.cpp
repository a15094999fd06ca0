/*
 * Checks the text side of HTTP without a network: requests and forms that are built, URLs and
 * header values that are parsed, and responses that arrive in pieces. Expected values are plain
 * text, so Std first turns a String into a std::string. Tests of whole responses go through Parse,
 * which feeds a fresh ResponseParser piece by piece, calls Advance after each piece and leaves
 * result, body and parser in an Outcome. AppendBody and Fail lie outside that path, so their tests
 * drive a parser directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/http_rules.h"
#include "tests/string_text.h"

namespace http {
namespace {

// Content-Length counts from the first "--AaB03x" through the CRLF after the closing "--AaB03x--";
// the blank line that ends the headers is not part of it.
TEST(MultipartForm, TwoPairsByteForByte) {
    FormField fields[] = {{"a", "1"}, {"b", "2"}};
    const std::string body =
        "--AaB03x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--AaB03x\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
        "--AaB03x--\r\n";
    // The length comes from the body above, so a changed name or value there needs no hand-counted
    // number here.
    EXPECT_EQ(Std(BuildMultipartForm(fields, 2)), "Content-Type: multipart/form-data; boundary=AaB03x\r\n"
                                                "Content-Length: " +
                                                    std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Values go out raw: CRLF and quotes stay as they are, and %41 is neither decoded to A nor escaped
// again.
TEST(MultipartForm, ValuesTravelUnchanged) {
    FormField fields[] = {{"body", "line\r\n\"quoted\" & %41"}};
    std::string text = Std(BuildMultipartForm(fields, 1));
    // The search text runs from the blank line after the part's headers to the closing boundary,
    // so a byte added on either side of the value fails the test too.
    EXPECT_NE(text.find("\r\n\r\nline\r\n\"quoted\" & %41\r\n--AaB03x--\r\n"), std::string::npos) << text;
}

// ParseUrl skips leading spaces, accepts the scheme in capitals and assumes http without one. The
// port falls back to 80 or 443 by scheme, and a missing path becomes "/". A space or tab ends the
// text, so "/p q" gives "/p". A port that is not a number stays in the host, as in "host:abc",
// while the numbers 0 and 99999 are out of range and fail the whole URL.
TEST(Url, Forms) {
    struct Case {
        const char* text;
        int code;
        bool secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://example.com/report", 0, false, "example.com", 80, "/report"},
        {"  HTTP://example.com:8080/a/b?x=1", 0, false, "example.com", 8080, "/a/b?x=1"},
        {"https://example.com/x", 0, true, "example.com", 443, "/x"},
        {"https://example.com:8443", 0, true, "example.com", 8443, "/"},
        {"example.com", 0, false, "example.com", 80, "/"},
        {"//127.0.0.1:81/p q", 0, false, "127.0.0.1", 81, "/p"},
        {"http://host:abc/", 0, false, "host:abc", 80, "/"},
        {"http://host\t/ignored", 0, false, "host", 80, "/"},
        {"http://", kEmptyUrl, false, "", 80, ""},
        {"https:///", kEmptyUrl, false, "", 80, ""},
        {"   ", kEmptyUrl, false, "", 80, ""},
        {"http://:80/x", kEmptyUrl, false, "", 80, ""},
        {"http://host:0/x", kEmptyUrl, false, "", 80, ""},
        {"http://host:99999/x", kEmptyUrl, false, "", 80, ""},
    };
    for (const Case& c : cases) {
        Url url;
        int code = ParseUrl(c.text, url);
        EXPECT_EQ(code, c.code) << c.text;
        // For a failed parse the other columns are fillers; the test fixes nothing about what url
        // then holds.
        if (code != 0) continue;
        EXPECT_EQ(url.secure, c.secure) << c.text;
        EXPECT_EQ(Std(url.host), c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(Std(url.path), c.path) << c.text;
    }
}

TEST(Url, RedirectTargets) {
    Url current;
    // A location from the root keeps host and port 81. A relative one replaces everything after
    // the last slash of the path, query included: "/dir/page?q" with "next" gives "/dir/next".
    ASSERT_EQ(ParseUrl("http://a.test:81/dir/page?q", current), 0);
    struct Case {
        const char* location;
        // UrlText writes the port even when it is the default, which shows that a new host takes
        // 80 or 443 and does not inherit 81. "b.test:90/y" counts as a host although it has no
        // scheme.
        const char* expected;
    } cases[] = {
        {"/other/place", "http://a.test:81/other/place"},
        {"next", "http://a.test:81/dir/next"},
        {"http://b.test/x", "http://b.test:80/x"},
        {"https://b.test/x", "https://b.test:443/x"},
        {"b.test:90/y", "http://b.test:90/y"},
    };
    for (const Case& c : cases) {
        Url next;
        ASSERT_EQ(RedirectTarget(current, c.location, next), 0) << c.location;
        EXPECT_EQ(Std(UrlText(next)), c.expected) << c.location;
    }
    Url next;
    // An absolute location without a host fails with ParseUrl's code and does not fall back to the
    // current host.
    EXPECT_EQ(RedirectTarget(current, "http:///", next), kEmptyUrl);
}

TEST(RequestText, MethodHostAgentExtra) {
    Url url;
    ASSERT_EQ(ParseUrl("http://h.test:8080/r", url), 0);
    // The extra text is inserted as it stands and brings its own CRLF; the blank line that ends
    // the headers is added after it.
    EXPECT_EQ(Std(BuildRequestText(kPost, url, "X: 1\r\n")),
              "POST /r HTTP/1.1\r\nHost: h.test\r\nUser-Agent: Norvik 13.0\r\nX: 1\r\n\r\n");
    EXPECT_EQ(Std(BuildRequestText(kHead, url, "")),
              "HEAD /r HTTP/1.1\r\nHost: h.test\r\nUser-Agent: Norvik 13.0\r\n\r\n");
    // Method 0 gives GET. A user-agent line in the extra text, recognized in lower case too, takes
    // the place of the default one, so the header is not sent twice.
    EXPECT_EQ(Std(BuildRequestText(0, url, "user-agent: mine\r\n")),
              "GET /r HTTP/1.1\r\nHost: h.test\r\nuser-agent: mine\r\n\r\n");
}

TEST(ContentTypes, Pieces) {
    // Outer spaces and the quotes are dropped and the pieces come back in lower case, so they can
    // be compared directly.
    ContentType t = ParseContentType(" Text/HTML ; Charset=\"UTF-8\" ");
    EXPECT_EQ(Std(t.type), "text");
    EXPECT_EQ(Std(t.subtype), "html");
    EXPECT_EQ(Std(t.charset), "utf-8");
    t = ParseContentType("application/octet-stream");
    EXPECT_EQ(Std(t.type), "application");
    EXPECT_EQ(Std(t.charset), "");
    // Without a slash the word before the semicolon is the type and the subtype stays empty; the
    // boundary parameter is passed over on the way to charset.
    t = ParseContentType("text; boundary=x; charset=iso-8859-1");
    EXPECT_EQ(Std(t.type), "text");
    EXPECT_EQ(Std(t.subtype), "");
    EXPECT_EQ(Std(t.charset), "iso-8859-1");
}

TEST(Lines, EveryLineEnd) {
    // Four line ends in one buffer: CR LF, LF, LF CR and a lone CR. A two-byte end must be taken
    // whole, or an empty line would turn up between "a" and "b".
    String buffer = "a\r\nb\nc\n\rd\re";
    String line;
    for (const char* expected : {"a", "b", "c", "d"}) {
        ASSERT_TRUE(TakeLine(buffer, line, false));
        EXPECT_EQ(Std(line), expected);
    }
    // Text without a line end is not a line yet, so it stays in the buffer for the bytes that
    // follow.
    EXPECT_FALSE(TakeLine(buffer, line, false));
    EXPECT_EQ(Std(buffer), "e");
    buffer = "x\r";  // the LF of CR LF may still come
    EXPECT_FALSE(TakeLine(buffer, line, false));
    // With the last argument true nothing more can come, so the waiting CR ends the line by
    // itself.
    EXPECT_TRUE(TakeLine(buffer, line, true));
    EXPECT_EQ(Std(line), "x");
}

// Holds what Parse found: the parser's result, or -1 if it did not reach Done. The parser is kept
// so that a test can read its headers afterwards.
struct Outcome {
    int result;
    std::string body;
    ResponseParser parser{false};
};

// Feeds the response in pieces of `step` bytes, then ends the connection when `close` is set.
void Parse(const std::string& response, int step, bool close, Outcome& out, bool head = false) {
    // A new parser drops the state of an earlier run, so one Outcome can serve several calls.
    out.parser = ResponseParser(head);
    size_t at = 0;
    ResponseParser::Step s = ResponseParser::Step::NeedMore;
    // Feeding stops once the parser asks for no more. With step 1 the EXTRA after "hello" is not
    // fed at all; with step 4096 it comes along with the rest, and the parser must keep it out of
    // the body.
    while (at < response.size() && s == ResponseParser::Step::NeedMore) {
        size_t n = std::min<size_t>(step, response.size() - at);
        out.parser.Feed(response.data() + at, static_cast<int>(n));
        at += n;
        s = out.parser.Advance(false);
    }
    if (s == ResponseParser::Step::NeedMore && close) s = out.parser.Advance(true);
    out.result = s == ResponseParser::Step::Done ? out.parser.Result() : -1;
    out.body = Std(out.parser.Body());
}

// Chunk sizes are hexadecimal, so A announces ten bytes, and the part after the semicolon in
// "7;x=1" is ignored. A response cut short still hands over the body bytes it got, such as "hel".
TEST(Response, BodiesAtEverySplit) {
    struct Case {
        const char* name;
        std::string response;
        // When false, the parser must reach Done from the bytes alone. When true, the end of the
        // connection completes a body without a length but turns a cut response into
        // kConnectionReset.
        bool close;
        int result;
        const char* body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, 200, "hello"},
        {"zero length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false, 204, ""},
        {"two chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;x=1\r\n, world\r\n0\r\n\r\n",
         false, 200, "hello, world"},
        {"chunk sizes in hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n", false,
         200, "0123456789"},
        {"to the end", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it", true, 200, "all of it"},
        {"bare LF lines", "HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", false, 404, "no"},
        {"no space in the status", "HTTP/1.1\r\n\r\n", false, kNoStatusCode, ""},
        {"cut in the headers", "HTTP/1.1 200 OK\r\nContent-Len", true, kConnectionReset, ""},
        {"cut in the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", true, kConnectionReset, "half"},
        {"cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, kConnectionReset,
         "hel"},
        {"nothing at all", "", true, kConnectionReset, ""},
    };
    for (const Case& c : cases) {
        // Step 1 splits every CR LF and chunk-size line, while 4096 brings each of these responses
        // in one piece; the outcome must be the same.
        for (int step : {1, 2, 7, 4096}) {
            Outcome out;
            Parse(c.response, step, c.close, out);
            EXPECT_EQ(out.result, c.result) << c.name << " step " << step;
            EXPECT_EQ(out.body, c.body) << c.name << " step " << step;
        }
    }
}

// A server that sends more than a response may hold (a line that never ends, endless headers, a body past its
// limit) ends the exchange with its own code; the body keeps what fitted, the buffers stay bounded.
TEST(Response, OversizedPartsEndTheExchange) {
    const int head = ResponseParser::kMaxHeadBytes, body = ResponseParser::kMaxBodyBytes;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Each filler header is 10 + 90 + 2 = 102 bytes, so the text ends at most 102 bytes past the
    // limit, with no blank line to close the headers.
    std::string manyHeaders = ok;
    while (static_cast<int>(manyHeaders.size()) <= head) manyHeaders += "X-Filler: " + std::string(90, 'f') + "\r\n";
    struct Case {
        const char* name;
        std::string response;
        bool close;
        int result;
        // Zero means that the exact size is not checked, not that the body must be empty; the
        // upper bound below holds for every case.
        size_t bodyBytes;
    } cases[] = {
        {"a status line that never ends", "HTTP/1.1 200 " + std::string(head + 1, 's'), false, kResponseTooLarge, 0},
        {"a header line that never ends", ok + "X-Long: " + std::string(head, 'h'), false, kResponseTooLarge, 0},
        {"headers without end", manyHeaders, false, kResponseTooLarge, 0},
        {"a length past the limit", ok + "Content-Length: 99999999\r\n\r\n" + std::string(body + 1, 'b'), false,
         kResponseTooLarge, 0},
        {"a body to the end past the limit", ok + "\r\n" + std::string(body + 1, 'b'), false, kResponseTooLarge, 0},
        {"one chunk past the limit",
         ok + "Transfer-Encoding: chunked\r\n\r\n2000000\r\n" + std::string(body + 1, 'c'), false,
         kResponseTooLarge, 0},
        {"a chunk-size line that never ends", ok + "Transfer-Encoding: chunked\r\n\r\n" + std::string(head + 1, '0'),
         false, kResponseTooLarge, 0},
        // At the limits, the response is whole.
        {"a body of the largest size", ok + "Content-Length: " + std::to_string(body) + "\r\n\r\n" +
                                            std::string(body, 'b'),
         false, 200, static_cast<size_t>(body)},
        {"a body to the end of the largest size", ok + "\r\n" + std::string(body, 'b'), true, 200,
         static_cast<size_t>(body)},
    };
    for (const Case& c : cases) {
        Outcome out;
        Parse(c.response, 65536, c.close, out);
        EXPECT_EQ(out.result, c.result) << c.name;
        if (c.bodyBytes != 0) {
            EXPECT_EQ(out.body.size(), c.bodyBytes) << c.name;
        }
        EXPECT_LE(out.body.size(), static_cast<size_t>(body)) << c.name;
    }

    // Body bytes from the system's internet functions are held to the same limit.
    ResponseParser parser(false);
    // Two halves fill the body exactly to its limit, so the single byte after them must be
    // refused, and it sets the result without reaching the body.
    const std::string piece(body / 2, 'p');
    EXPECT_TRUE(parser.AppendBody(piece.data(), static_cast<int>(piece.size())));
    EXPECT_TRUE(parser.AppendBody(piece.data(), static_cast<int>(piece.size())));
    EXPECT_FALSE(parser.AppendBody("x", 1));
    EXPECT_EQ(parser.Result(), kResponseTooLarge);
    EXPECT_EQ(parser.Body().Length(), body);
}

TEST(Response, HeadersStoredByLowerCaseName) {
    Outcome out;
    // The value loses spaces and tabs on both sides, and a header with nothing after the colon is
    // stored as an empty string, which differs from the nullptr of an absent one.
    Parse("HTTP/1.1 302 Found\r\nLOCATION: \t /next \r\nX-Empty:\r\nContent-Length: 0\r\n\r\n", 3, false, out);
    ASSERT_EQ(out.result, 302);
    ASSERT_NE(out.parser.Header("location"), nullptr);
    EXPECT_EQ(Std(*out.parser.Header("location")), "/next");
    ASSERT_NE(out.parser.Header("x-empty"), nullptr);
    EXPECT_EQ(Std(*out.parser.Header("x-empty")), "");
    // Header compares the name as given, so callers have to ask in lower case.
    EXPECT_EQ(out.parser.Header("Location"), nullptr);
}

TEST(Response, HeadEndsAfterHeadersOrAtTheEnd) {
    Outcome out;
    // The answer to a HEAD request announces 99 bytes that do not follow, so the parser must
    // finish at the blank line.
    Parse("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", 5, false, out, true);
    EXPECT_EQ(out.result, 200);
    // Here the connection ends before the blank line. For a HEAD request that still counts as
    // complete, where other requests get kConnectionReset.
    Parse("HTTP/1.1 301 Moved\r\nLocation: /x\r\n", 5, true, out, true);
    EXPECT_EQ(out.result, 301);
}

TEST(Response, FailuresWhileWaiting) {
    // Without a length or chunks, only the end of the connection completes this body, so a failure
    // while waiting may mean that part of it is lost.
    ResponseParser toEnd(false);
    std::string head = "HTTP/1.1 200 OK\r\n\r\nsome";
    toEnd.Feed(head.data(), static_cast<int>(head.size()));
    toEnd.Advance(false);
    ASSERT_TRUE(toEnd.ReadsToEnd());
    toEnd.Fail(kNoData);  // a failure replaces the 200 of a body read to the end
    EXPECT_EQ(toEnd.Result(), kNoData);
    EXPECT_EQ(Std(toEnd.Body()), "some");

    // The 404 has already arrived and stays the result, because it says more than the later
    // receive failure.
    ResponseParser notFound(false);
    head = "HTTP/1.1 404 Not Found\r\n\r\n";
    notFound.Feed(head.data(), static_cast<int>(head.size()));
    notFound.Advance(false);
    notFound.Fail(kReceiveFailed);
    EXPECT_EQ(notFound.Result(), 404);

    // With no status received, the failure code itself becomes the result.
    ResponseParser silent(false);
    silent.Fail(kNoData);
    EXPECT_EQ(silent.Result(), kNoData);
}

}  // namespace
}  // namespace http
