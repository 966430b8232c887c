#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>

#include "platform/windows_headers.h"
// After windows.h, which it needs.
#include <wininet.h>

#include "platform/http_client.h"

namespace mojing::platform {
namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// One session per process, opened on the first fetch and kept until the process ends: worker
// threads may still be fetching when the program quits. The proxy is the system's.
HINTERNET Session() {
    static const HINTERNET session =
        ::InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    return session;
}

DWORD Milliseconds(std::chrono::seconds seconds) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(seconds).count();
    return static_cast<DWORD>(std::clamp<long long>(count, 1, ULONG_MAX - 1));
}

void SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
    ::InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

struct Address {
    bool secure = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string object;  // path and query, as they stand
};

bool Split(const std::string& url, Address& address) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!::InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return false;
    }
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.port = parts.nPort;
    if (parts.lpszUrlPath != nullptr)
        address.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) {
        address.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    }
    if (address.object.empty()) address.object = "/";
    return !address.host.empty();
}

}  // namespace

std::string HttpGet(std::string_view url, const HttpLimits& limits) {
    const std::string text(url);
    Address address;
    HINTERNET session = Session();
    if (session == nullptr || text.size() > INT_MAX || !Split(text, address)) return {};

    const InternetHandle connection(::InternetConnectA(session, address.host.c_str(), address.port,
                                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                                       0));
    if (connection == nullptr) return {};
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (address.secure) flags |= INTERNET_FLAG_SECURE;
    static const char* const kAccept[] = {"*/*", nullptr};
    const InternetHandle request(::HttpOpenRequestA(connection.get(), "GET", address.object.c_str(),
                                                    "HTTP/1.0", nullptr,
                                                    const_cast<const char**>(kAccept), flags, 0));
    if (request == nullptr) return {};
    SetTimeout(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT, Milliseconds(limits.connectTimeout));
    SetTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, Milliseconds(limits.stallTimeout));
    SetTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, Milliseconds(limits.stallTimeout));
    if (!::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0)) return {};

    // Whatever the outcome, the bytes that arrived are the result.
    const auto deadline = std::chrono::steady_clock::now() + limits.totalTimeout;
    std::string body;
    char buffer[16384];
    while (body.size() < limits.maxBodyBytes && std::chrono::steady_clock::now() < deadline) {
        DWORD got = 0;
        if (!::InternetReadFile(request.get(), buffer, sizeof buffer, &got) || got == 0) break;
        body.append(buffer, std::min<std::size_t>(got, limits.maxBodyBytes - body.size()));
    }
    return body;
}

}  // namespace mojing::platform
