#include "services/notification.h"

#include "core/win/win32.h"

#include "core/win/http_client.h"
#include "core/win/optional_functions.h"
#include "services/notification_rules.h"

namespace {

HANDLE NotificationThread = nullptr;

DWORD WINAPI RequestAddress(void* parameter) {
    String* address = static_cast<String*>(parameter);
    using HINTERNET = void*;
    using OpenFunction = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
    using OpenUrlFunction = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
    using ReadFunction = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
    using CloseFunction = BOOL(WINAPI*)(HINTERNET);
    bool sent = false;
    HMODULE wininet = LoadSystemLibrary("wininet.dll");
    if (wininet != nullptr) {
        OpenFunction open = nullptr;
        OpenUrlFunction openUrl = nullptr;
        ReadFunction read = nullptr;
        CloseFunction close = nullptr;
        if (FindFunction(wininet, "InternetOpenA", open) && FindFunction(wininet, "InternetOpenUrlA", openUrl) &&
            FindFunction(wininet, "InternetReadFile", read) && FindFunction(wininet, "InternetCloseHandle", close)) {
            HINTERNET session = open("Brackwater Setup", 0 /* preconfigured */, nullptr, nullptr, 0);
            if (session != nullptr) {
                // No cache, no cookies, no user interface: the answer is not used.
                const DWORD flags = 0x80000000 | 0x04000000 | 0x00080000 | 0x00400000;
                HINTERNET request = openUrl(session, address->Text(), "Accept: */*\r\n", DWORD(-1), flags, 0);
                sent = request != nullptr;
                if (request != nullptr) {
                    // The answer is read up to a bound and dropped: a reply that does not end (a stream, a large
                    // download behind the address) must not hold the program at its end, which waits for this
                    // thread.
                    constexpr DWORD kMostRead = 64 * 1024;
                    char buffer[1024];
                    DWORD got = 0, total = 0;
                    while (total < kMostRead && read(request, buffer, sizeof buffer, &got) && got != 0) total += got;
                    close(request);
                }
                close(session);
            }
        }
    }
    // Without the system's internet functions (or when they fail) the program's own client asks.
    if (!sent && address->StartsWith("http", true)) http::Request(*address, 0, String());
    delete address;
    return 0;
}

}  // namespace

void RequestNotification(const String& address, const String& version) {
    if (address.IsEmpty() || NotificationThread != nullptr) return;
    String* request = new String(NotificationAddress(address, version));
    NotificationThread = CreateThread(nullptr, 0, RequestAddress, request, 0, nullptr);
    if (NotificationThread == nullptr) delete request;
}

void WaitForNotification() {
    if (NotificationThread == nullptr) return;
    WaitForSingleObject(NotificationThread, INFINITE);
    CloseHandle(NotificationThread);
    NotificationThread = nullptr;
}
