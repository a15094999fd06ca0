// The small HTTP client: one request with its single retry after a 500 and up to nine redirects, over a plain
// TCP connection (Windows Sockets) for "http:" addresses and over TLS with the system's certificate validation
// (the system's internet functions) for "https:" addresses. Every outcome is a result code: the response's
// status, or one of the http::Result codes. Nothing is shown to the user.
#pragma once

#include "core/string.h"
#include "core/http_rules.h"

namespace http {

struct RequestSettings {
    int inactivityMs = 60000;  // a reading phase fails (1007) when nothing arrived for this long
    // Called at each phase with (position, total, phase text); returning false cancels the request (1006).
    bool (*progress)(int position, int total, const char* phase, void* context) = nullptr;
    void* context = nullptr;
};

// Performs the request: flags kPost, kHead, kNoRedirect301, kNoRedirect302; `extra` follows the standard
// headers (BuildMultipartForm's text for a form post). The final response's body is appended to `body` when
// given (a text/* body in UTF-8 is converted to the system's ANSI code page). Blocks the calling thread.
int Request(const String& url, int flags, const String& extra, String* body = nullptr,
            const RequestSettings& settings = RequestSettings());

}  // namespace http
