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
constexpr long kMaxRedirects = 10;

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

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string Header(HINTERNET request, DWORD query) {
    std::string value(256, '\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(value.size());
        if (::HttpQueryInfoA(request, query, value.data(), &size, nullptr)) {
            value.resize(size);
            return value;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= value.size()) return {};
        value.resize(size);
    }
}

// The address a redirect names, read against the one that answered.
std::string Resolve(const std::string& base, const std::string& location) {
    std::string combined(base.size() + location.size() + 64, '\0');
    for (;;) {
        DWORD size = static_cast<DWORD>(combined.size());
        if (::InternetCombineUrlA(base.c_str(), location.c_str(), combined.data(), &size,
                                  ICU_NO_ENCODE | ICU_NO_META)) {
            combined.resize(size);
            return combined;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size <= combined.size()) return {};
        combined.resize(size + 1);
    }
}

}  // namespace

std::string HttpGet(std::string_view url, const HttpLimits& limits) {
    HINTERNET session = Session();
    if (session == nullptr || url.size() > INT_MAX) return {};
    const auto deadline = std::chrono::steady_clock::now() + limits.totalTimeout;
    std::string address(url);
    // Redirects are followed here rather than by WinINet, so that every request is the same
    // HTTP/1.0 one and a loop ends.
    for (long redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        Address parts;
        if (!Split(address, parts)) return {};
        const InternetHandle connection(::InternetConnectA(session, parts.host.c_str(), parts.port,
                                                           nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                                           0, 0));
        if (connection == nullptr) return {};
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (parts.secure) flags |= INTERNET_FLAG_SECURE;
        static const char* const kAccept[] = {"*/*", nullptr};
        const InternetHandle request(
            ::HttpOpenRequestA(connection.get(), "GET", parts.object.c_str(), "HTTP/1.0", nullptr,
                               const_cast<const char**>(kAccept), flags, 0));
        if (request == nullptr) return {};
        SetTimeout(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT,
                   Milliseconds(limits.connectTimeout));
        SetTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, Milliseconds(limits.stallTimeout));
        SetTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT,
                   Milliseconds(limits.stallTimeout));
        if (!::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0)) return {};

        DWORD status = 0;
        DWORD size = sizeof status;
        if (::HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                             &status, &size, nullptr) &&
            IsRedirect(status)) {
            const std::string location = Header(request.get(), HTTP_QUERY_LOCATION);
            if (!location.empty()) {
                address = Resolve(address, location);
                continue;
            }
        }

        // Whatever the outcome, the bytes that arrived are the result. Only what has arrived is
        // asked for, so that the total limit is looked at between arrivals.
        std::string body;
        std::string buffer;
        while (body.size() < limits.maxBodyBytes && std::chrono::steady_clock::now() < deadline) {
            DWORD available = 0;
            if (!::InternetQueryDataAvailable(request.get(), &available, 0, 0) || available == 0) {
                break;
            }
            buffer.resize(std::min<std::size_t>(available, 1u << 20));
            DWORD got = 0;
            if (!::InternetReadFile(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                    &got) ||
                got == 0) {
                break;
            }
            body.append(buffer.data(),
                        std::min<std::size_t>(got, limits.maxBodyBytes - body.size()));
        }
        return body;
    }
    return {};
}

}  // namespace mojing::platform
