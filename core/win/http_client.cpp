#include "core/win/http_client.h"

#include "core/win/win32.h"
// After the gateway: with WIN32_LEAN_AND_MEAN <windows.h> leaves the old socket header out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "core/text_encoding.h"
#include "core/win/optional_functions.h"
#include "core/win/system_info.h"

namespace http {
namespace {

constexpr int kPieceSize = 4096;
constexpr DWORD kPollMs = 20;

// ---- Progress ----
struct Exchange {
    const RequestSettings& settings;
    bool cancelled = false;
    bool Report(const char* phase) {
        if (settings.progress != nullptr && !settings.progress(0, 0, phase, settings.context)) cancelled = true;
        return !cancelled;
    }
};

// ---- Sockets and names ----
bool StartSockets() {
    static bool started = false;
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return started;
}

// Every name the system resolved, answering when a later resolution of the same name fails (the notification
// thread and the crash handler may ask at the same time).
SRWLOCK NameCacheLock = SRWLOCK_INIT;
List<Bucket<String, uint32_t>>& NameCache() {
    static List<Bucket<String, uint32_t>> cache(8);
    return cache;
}

// The IPv4 address (network order) of a host name; false when it does not resolve.
bool Resolve(const String& host, uint32_t& address) {
    address = inet_addr(host.Text());
    if (address != INADDR_NONE) return true;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    bool ok = getaddrinfo(host.Text(), nullptr, &hints, &found) == 0 && found != nullptr;
    if (ok) address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    if (found != nullptr) freeaddrinfo(found);
    AcquireSRWLockExclusive(&NameCacheLock);
    if (ok) {
        NameCache().Set(String(host).ToLower(), address);
    } else if (const uint32_t* cached = NameCache().Find(String(host).ToLower())) {
        address = *cached;
        ok = true;
    }
    ReleaseSRWLockExclusive(&NameCacheLock);
    return ok;
}

class Socket {
public:
    Socket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET Get() const { return s_; }
    bool IsValid() const { return s_ != INVALID_SOCKET; }

private:
    SOCKET s_;
};

bool SendAll(SOCKET s, const String& text) {
    int sent = 0;
    while (sent < text.Length()) {
        int n = send(s, text.Text() + sent, text.Length() - sent, 0);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

// Whether data (or the connection's end) is waiting, after at most `ms`.
bool Readable(SOCKET s, DWORD ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
}

// Reads the response into the parser until it is complete or fails. A reset or closed connection is the end
// of the data (the parser decides whether that is the body's end or a failure).
void ReadResponse(SOCKET s, ResponseParser& parser, Exchange& exchange) {
    char piece[kPieceSize];
    DWORD lastData = GetTickCount();
    ResponseParser::Phase reported = ResponseParser::Phase::Done;
    while (parser.CurrentPhase() != ResponseParser::Phase::Done) {
        if (parser.CurrentPhase() != reported) {
            reported = parser.CurrentPhase();
            const char* text = reported == ResponseParser::Phase::Status    ? "Receiving status..."
                               : reported == ResponseParser::Phase::Headers ? "Receiving headers..."
                                                                            : "Downloading...";
            if (!exchange.Report(text)) return parser.Fail(kCancelled);
        }
        if (!Readable(s, kPollMs)) {
            if (MillisecondsSince(lastData) >= static_cast<uint32_t>(exchange.settings.inactivityMs))
                return parser.Fail(kNoData);
            Sleep(kPollMs);
            continue;
        }
        int n = recv(s, piece, sizeof piece, 0);
        if (n > 0) {
            lastData = GetTickCount();
            parser.Feed(piece, n);
            parser.Advance(false);
            continue;
        }
        int error = n == 0 ? 0 : WSAGetLastError();
        if (n == 0 || error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN) {
            parser.Advance(true);
        } else {
            parser.Fail(kReceiveFailed);
        }
    }
}

// One plain exchange on a new connection.
int PlainExchange(const Url& url, const String& requestText, ResponseParser& parser, Exchange& exchange) {
    if (!exchange.Report("Connecting...")) return kCancelled;
    if (!StartSockets()) return kNoSocket;
    uint32_t address = 0;
    if (!Resolve(url.host, address)) return kNameNotResolved;
    Socket s;
    if (!s.IsValid()) return kNoSocket;
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(url.port));
    peer.sin_addr.s_addr = address;
    if (connect(s.Get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) return kNotConnected;
    if (!exchange.Report("Querying...")) return kCancelled;
    if (!SendAll(s.Get(), requestText)) return kSendFailed;
    ReadResponse(s.Get(), parser, exchange);
    return parser.Result();
}

// ---- TLS through the system's internet functions ----
using HINTERNET = void*;
struct InternetFunctions {
    HINTERNET(WINAPI* Open)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
    HINTERNET(WINAPI* Connect)(HINTERNET, LPCSTR, WORD, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
    HINTERNET(WINAPI* OpenRequest)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR);
    BOOL(WINAPI* SendRequest)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD);
    BOOL(WINAPI* QueryInfo)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
    BOOL(WINAPI* ReadFile)(HINTERNET, LPVOID, DWORD, LPDWORD);
    BOOL(WINAPI* SetOption)(HINTERNET, DWORD, LPVOID, DWORD);
    BOOL(WINAPI* Close)(HINTERNET);
};

const InternetFunctions* Internet() {
    static InternetFunctions f;
    static bool ok = [] {
        HMODULE m = LoadSystemLibrary("wininet.dll");
        return FindFunction(m, "InternetOpenA", f.Open) && FindFunction(m, "InternetConnectA", f.Connect) &&
               FindFunction(m, "HttpOpenRequestA", f.OpenRequest) &&
               FindFunction(m, "HttpSendRequestA", f.SendRequest) && FindFunction(m, "HttpQueryInfoA", f.QueryInfo) &&
               FindFunction(m, "InternetReadFile", f.ReadFile) && FindFunction(m, "InternetSetOptionA", f.SetOption) &&
               FindFunction(m, "InternetCloseHandle", f.Close);
    }();
    return ok ? &f : nullptr;
}

class InternetHandle {
public:
    InternetHandle(const InternetFunctions& f, HINTERNET h) : f_(f), h_(h) {}
    ~InternetHandle() {
        if (h_ != nullptr) f_.Close(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET Get() const { return h_; }

private:
    const InternetFunctions& f_;
    HINTERNET h_;
};

// The result code for a failure of the internet functions.
int InternetFailure(DWORD error, int otherwise) {
    switch (error) {
        case 12007: return kNameNotResolved;  // ERROR_INTERNET_NAME_NOT_RESOLVED
        case 12002: return kNoData;           // ERROR_INTERNET_TIMEOUT
        case 12030:                           // ERROR_INTERNET_CONNECTION_ABORTED
        case 12031: return kConnectionReset;  // ERROR_INTERNET_CONNECTION_RESET
        case 12029: return kNotConnected;     // ERROR_INTERNET_CANNOT_CONNECT
        default: break;
    }
    // Certificate failures (12037 to 12057, 12169, 12175 ...) refuse the peer: not connected, nothing sent.
    if ((error >= 12037 && error <= 12057) || error == 12169 || error == 12175 || error == 12179) return kNotConnected;
    return otherwise;
}

// One exchange over TLS. The system validates the server's certificate (no flag relaxes it); a certificate it
// does not trust fails the request before anything is sent. Redirects are left to the caller, as for plain.
int SecureExchange(const Url& url, int flags, const String& extra, ResponseParser& parser, Exchange& exchange) {
    const InternetFunctions* f = Internet();
    if (f == nullptr) return kNoSocket;
    if (!exchange.Report("Connecting...")) return kCancelled;
    InternetHandle session(*f, f->Open("Norvik 13.0", 1 /* direct, as the plain client */, nullptr, nullptr, 0));
    if (session.Get() == nullptr) return kNoSocket;
    DWORD limit = static_cast<DWORD>(exchange.settings.inactivityMs);
    f->SetOption(session.Get(), 2 /* connect timeout */, &limit, sizeof limit);
    f->SetOption(session.Get(), 6 /* receive timeout */, &limit, sizeof limit);
    f->SetOption(session.Get(), 5 /* send timeout */, &limit, sizeof limit);
    InternetHandle connection(*f, f->Connect(session.Get(), url.host.Text(), static_cast<WORD>(url.port), nullptr,
                                             nullptr, 3 /* HTTP */, 0, 0));
    if (connection.Get() == nullptr) return InternetFailure(GetLastError(), kNotConnected);
    const char* method = (flags & kPost) ? "POST" : (flags & kHead) ? "HEAD" : "GET";
    // Secure, no automatic redirect, no cache, no cookies, no user interface.
    const DWORD requestFlags = 0x00800000 | 0x00200000 | 0x04000000 | 0x80000000 | 0x00080000 | 0x00400000;
    InternetHandle request(*f, f->OpenRequest(connection.Get(), method, url.path.Text(), nullptr, nullptr, nullptr,
                                              requestFlags, 0));
    if (request.Get() == nullptr) return InternetFailure(GetLastError(), kNotConnected);
    // The extra text is headers, an empty line and the body (a form post), or headers only.
    String headers = extra, content;
    int split = extra.Find("\r\n\r\n");
    if (split >= 0) {
        headers = extra.Left(split + 2);
        content = extra.Substring(split + 4);
    }
    if (!headers.Contains("User-Agent:", FindIgnoreCase)) headers.Append("User-Agent: Norvik 13.0\r\n");
    if (!exchange.Report("Querying...")) return kCancelled;
    if (!f->SendRequest(request.Get(), headers.Text(), static_cast<DWORD>(headers.Length()),
                        content.IsEmpty() ? nullptr : content.Data(), static_cast<DWORD>(content.Length())))
        return InternetFailure(GetLastError(), kSendFailed);
    // The status line and headers as the server sent them (chunks and lengths are undone by the system), read
    // by the same parser; the body follows as it arrives.
    char raw[16384];
    DWORD size = sizeof raw;
    if (!f->QueryInfo(request.Get(), 22 /* raw headers, CR LF */, raw, &size, nullptr)) return kReceiveFailed;
    ResponseParser head(true);
    head.Feed(raw, static_cast<int>(size));
    head.Feed("\r\n\r\n", 4);
    head.Advance(true);
    parser = static_cast<ResponseParser&&>(head);
    if (!exchange.Report("Downloading...")) return kCancelled;
    if ((flags & kHead) || parser.Result() < 100) return parser.Result();
    char piece[kPieceSize];
    DWORD got = 0;
    for (;;) {
        if (!f->ReadFile(request.Get(), piece, sizeof piece, &got)) {
            int failure = InternetFailure(GetLastError(), kReceiveFailed);
            return parser.Status() == 200 ? failure : parser.Status();
        }
        if (got == 0) return parser.Result();
        if (!parser.AppendBody(piece, static_cast<int>(got))) return parser.Result();
    }
}

// A text body in UTF-8 becomes the system's ANSI code page, "?" for what it cannot hold.
void ConvertBody(const ResponseParser& parser, String& body) {
    const String* value = parser.Header("content-type");
    if (value == nullptr) return;
    ContentType type = ParseContentType(*value);
    if (!type.type.Equals("text") || !type.charset.Equals("utf-8")) return;
    String ansi;
    if (WideToCodePage(Utf8ToWide(body), CodePageAnsi, ansi)) body = ansi;
}

bool FollowsRedirect(int status, int flags) {
    return (status == 301 && !(flags & kNoRedirect301)) || (status == 302 && !(flags & kNoRedirect302));
}

}  // namespace

int Request(const String& address, int flags, const String& extra, String* body, const RequestSettings& settings) {
    Url url;
    int code = ParseUrl(address, url);
    if (code != 0) return code;
    Exchange exchange{settings};
    bool retried = false;
    for (int redirects = 0;;) {
        String requestText = BuildRequestText(flags, url, extra);
        ResponseParser parser((flags & kHead) != 0);
        int result = url.secure ? SecureExchange(url, flags, extra, parser, exchange)
                                : PlainExchange(url, requestText, parser, exchange);
        if (exchange.cancelled) return kCancelled;
        if (result == 500 && !retried) {
            retried = true;
            continue;
        }
        const String* location = parser.Header("location");
        if (FollowsRedirect(result, flags) && location != nullptr && redirects < kMaxRedirects) {
            Url next;
            code = RedirectTarget(url, *location, next);
            if (code != 0) return code;
            // What was meant for a TLS peer never goes on in the clear.
            if (url.secure && !next.secure) return result;
            url = next;
            ++redirects;
            continue;
        }
        if (body != nullptr) {
            String received = static_cast<String&&>(parser.Body());
            ConvertBody(parser, received);
            body->Append(received);
        }
        return result;
    }
}

}  // namespace http
