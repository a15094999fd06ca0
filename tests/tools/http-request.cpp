// bw-http-request: one request through the installer's HTTP client, for the client's tests.
//
//   bw-http-request.exe --out FILE [--flags N] [--inactivity MS] [--form NAME=VALUE]... URL
//
// --form fields become a multipart form (and the request a POST). FILE receives the result code on its first
// line and the response body after it. Exit code 0 when FILE was written, 1 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/win/http_client.h"

int main(int argc, char** argv) {
    const char* out = nullptr;
    const char* url = nullptr;
    int flags = 0;
    http::RequestSettings settings;
    std::vector<std::pair<String, String>> form;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (i + 1 < argc && std::strcmp(arg, "--out") == 0) {
            out = argv[++i];
        } else if (i + 1 < argc && std::strcmp(arg, "--flags") == 0) {
            flags = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(arg, "--inactivity") == 0) {
            settings.inactivityMs = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(arg, "--form") == 0) {
            const char* field = argv[++i];
            const char* eq = std::strchr(field, '=');
            if (eq == nullptr) return 1;
            form.emplace_back(String(field, static_cast<int>(eq - field)), String(eq + 1));
        } else {
            url = arg;
        }
    }
    if (out == nullptr || url == nullptr) {
        std::fprintf(stderr, "usage: bw-http-request --out FILE [--flags N] [--inactivity MS] [--form N=V]... URL\n");
        return 1;
    }
    String extra;
    if (!form.empty()) {
        std::vector<http::FormField> fields;
        for (auto& [name, value] : form) fields.push_back({name.Text(), value});
        extra = http::BuildMultipartForm(fields.data(), static_cast<int>(fields.size()));
        flags |= http::kPost;
    }
    String body;
    int result = http::Request(url, flags, extra, &body, settings);
    FILE* f = std::fopen(out, "wb");
    if (f == nullptr) return 1;
    std::fprintf(f, "%d\n", result);
    std::fwrite(body.Text(), 1, static_cast<size_t>(body.Length()), f);
    std::fclose(f);
    return 0;
}
