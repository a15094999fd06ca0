// The local HTTP(S) server of the HTTP client's and the crash report's tests (tests/harness/http-server.py),
// started and stopped around them by the ctest fixture "http_server".
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bwtest {

struct HttpServer {
    std::string dir;
    int port = 0;     // plain HTTP on 127.0.0.1
    int tlsPort = 0;        // TLS with dir/cert.pem (which a test may make the prefix trust); 0 without openssl
    int untrustedPort = 0;  // TLS with a certificate nothing trusts

    static HttpServer Get() {
        HttpServer s;
        const char* env = std::getenv("BW_HTTP_SERVER");
        s.dir = env != nullptr ? env : BW_DEFAULT_HTTP_SERVER;
        std::ifstream(s.dir + "/port") >> s.port;
        std::ifstream(s.dir + "/tls-port") >> s.tlsPort;
        std::ifstream(s.dir + "/untrusted-port") >> s.untrustedPort;
        return s;
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // What the server stored for a report token; empty when nothing arrived.
    std::string Received(const std::string& token) const {
        std::ifstream in(dir + "/received/" + token, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Log() const {
        std::ifstream in(dir + "/server.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace bwtest
