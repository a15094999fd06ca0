// The installer's HTTP client under wine64 (through tests/tools/http-request.cpp) against the local server:
// bodies by length, chunks and connection end, the retry after 500, redirects, and every failure code; and the
// installer's notification request.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/http_server.h"
#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

struct Answer {
    int result = -1;
    std::string body;
};

class HttpClient : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
        server_ = HttpServer::Get();
        ASSERT_NE(server_.port, 0) << "no server in " << server_.dir;
        tool_ = session().Install(session().binDir() + "/tests/bw-http-request.exe", "C:\\bw\\tests");
        ASSERT_FALSE(tool_.empty());
    }
    static WineSession& session() { return WineSession::Get(); }

    Answer Request(const std::string& url, std::vector<std::string> options = {}) {
        const std::string out = session().NewRunFile("http", ".txt");
        options.insert(options.begin(), {"--out", out});
        options.push_back(url);
        RunResult run = session().Run(tool_, options, 120);
        Answer a;
        std::string text = session().ReadFile(out).value_or("");
        size_t line = text.find('\n');
        if (run.exitCode != 0 || line == std::string::npos) return a;
        a.result = std::stoi(text.substr(0, line));
        a.body = text.substr(line + 1);
        return a;
    }
    // A token of its own for each test run: the server counts requests per token.
    static std::string Token(const char* stem) {
        return std::string(stem) + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    }

    HttpServer server_;
    std::string tool_;
};

TEST_F(HttpClient, BodiesRetriesAndRedirects) {
    const std::string flaky = Token("flaky"), failing = Token("failing");
    struct Case {
        std::string path;
        std::vector<std::string> options;
        int result;
        const char* body;
    } cases[] = {
        {"/length", {}, 200, "hello"},
        {"/chunked", {}, 200, "hello, world"},
        {"/close", {}, 200, "until the end"},
        {"/utf8", {}, 200, "caf\xE9"},  // UTF-8 text in the ANSI code page
        {"/flaky/" + flaky, {}, 200, "recovered"},
        {"/always500/" + failing, {}, 500, "failed"},
        {"/redirect/301/abs/x", {}, 200, "hello"},
        {"/redirect/302/url/x", {}, 200, "hello"},
        {"/redirect/301/rel/x", {}, 200, "hello"},
        {"/redirect/301/abs/x", {"--flags", "4"}, 301, ""},
        {"/redirect/302/abs/x", {"--flags", "2"}, 302, ""},
        {"/loop9/0", {}, 200, "nine"},  // nine redirects are followed
        {"/loop/0", {}, 302, ""},       // the tenth is the result
    };
    for (const Case& c : cases) {
        Answer a = Request(server_.Url(c.path), c.options);
        EXPECT_EQ(a.result, c.result) << c.path;
        EXPECT_EQ(a.body, c.body) << c.path;
    }
    // The 500 was asked for twice: one retry, no more.
    EXPECT_EQ(Request(server_.Url("/hits/" + failing)).body, "2");
}

TEST_F(HttpClient, FailureCodes) {
    struct Case {
        std::string url;
        std::vector<std::string> options;
        int result;
    } cases[] = {
        {"http://127.0.0.1:1/refused", {}, 1005},
        {"http://no-such-host.invalid/x", {}, 1008},
        {server_.Url("/silent"), {"--inactivity", "1500"}, 1007},
        {server_.Url("/reset"), {}, 1014},
        {server_.Url("/endless"), {}, 1016},  // a reply past the client's limits is given up
        {server_.Url("/endless-header"), {}, 1016},
        {"http:///", {}, 1004},
    };
    for (const Case& c : cases) EXPECT_EQ(Request(c.url, c.options).result, c.result) << c.url;
}

TEST_F(HttpClient, FormPostArrivesAsSent) {
    Answer a = Request(server_.Url("/echo"), {"--form", "a=1", "--form", "b=2"});
    ASSERT_EQ(a.result, 200);
    const std::string body =
        "--AaB03x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--AaB03x\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--AaB03x--\r\n";
    EXPECT_EQ(a.body, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Norvik 13.0\r\n"
                      "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n");  // the request's own CR LF
}

// An https address goes through TLS with the system's certificate validation: a server whose certificate the
// prefix trusts gets the form; one whose certificate nothing trusts gets nothing.
// The notification request at the end of an installation reaches its address with the version put in; an
// address whose reply never ends does not hold the installer at its end (the program waits for the request).
TEST_F(HttpClient, NotificationArrivesAndAnEndlessReplyDoesNotHoldTheInstaller) {
    const std::string token = Token("notified");
    struct Case {
        std::string url;
        std::string arrived;  // the server's record of the request ("": not looked at)
    } cases[] = {
        {server_.Url("/report/" + token + "-%VERSION%"), token + "-1.5"},
        {server_.Url("/endless"), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A product of its own for each run, so that the request is the one of a new installation.
        const std::string name = Token("Notified") + "-" + std::to_string(++n);
        BuiltProduct product = BuildProduct(
            "notified", "[product]\nname = \"" + name + "\"\nversion = \"1.5\"\ninstall_dir = 'C:\\bw-notified\\" +
                            name + "'\nnew_install_url = '" + c.url + "'\n[[files]]\nsource = \"a.txt\"\n",
            {{"a.txt", "a"}});
        ASSERT_TRUE(product.ok) << product.error;
        const std::string setup = session().Install(product.hostPath, "C:\\bw\\notified");
        RunResult run = session().Run(setup, {"/a"}, 120);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0);
        if (!c.arrived.empty()) {
            EXPECT_NE(server_.Received(c.arrived).find("GET /report/" + c.arrived + " HTTP/1.1"), std::string::npos)
                << server_.Log();
        }
    }
}

TEST_F(HttpClient, HttpsOnlyToTrustedServers) {
    if (server_.tlsPort == 0 || server_.untrustedPort == 0) GTEST_SKIP() << "no TLS server (openssl missing)";
    const std::string untrusted = Token("untrusted"), trusted = Token("trusted");
    Answer refused = Request("https://127.0.0.1:" + std::to_string(server_.untrustedPort) + "/report/" + untrusted,
                             {"--form", "secret=1"});
    EXPECT_EQ(refused.result, 1005) << refused.body;
    EXPECT_EQ(server_.Received(untrusted), "");

    const std::string pem = session().NewRunFile("cert", ".pem");
    std::ifstream in(server_.dir + "/cert.pem", std::ios::binary);
    ASSERT_TRUE(session().WriteFile(pem, std::string(std::istreambuf_iterator<char>(in), {})));
    const std::string trust = session().Install(session().binDir() + "/tests/bw-trust-cert.exe", "C:\\bw\\tests");
    ASSERT_EQ(session().Run(trust, {pem}).exitCode, 0);
    Answer sent = Request("https://127.0.0.1:" + std::to_string(server_.tlsPort) + "/report/" + trusted,
                          {"--form", "secret=1"});
    EXPECT_EQ(sent.result, 200) << sent.body;
    EXPECT_NE(server_.Received(trusted).find("name=\"secret\"\r\n\r\n1\r\n--AaB03x--\r\n"), std::string::npos)
        << server_.Received(trusted);
    // Through the system's internet functions, an endless body is held to the same limit.
    EXPECT_EQ(Request("https://127.0.0.1:" + std::to_string(server_.tlsPort) + "/endless").result, 1016);
}

}  // namespace
}  // namespace bwtest
