/*
 * Sends HTTP requests through WinINet, with one shared session per process and a new connection
 * and request handle for each hop. HttpFetch follows redirects itself: each pass splits the
 * address, opens the request as HTTP/1.0 with WinINet's own redirects off, adds the caller's
 * headers, sends, and reads the status and Retry-After. A redirect with a Location resolves the
 * next address and loops. Otherwise the body is read as it arrives, under the total deadline and
 * the size cap, and a body shorter than its Content-Length counts as a broken connection.
 */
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

// Passed to InternetOpenA once, so every request in the process carries it.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Up to this many redirects are followed, so one fetch makes at most 11 requests.
constexpr long kMaxRedirects = 10;

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// One session per process, opened on the first fetch and kept until the process ends: worker
// threads may still be fetching when the program quits. The proxy is the system's.
HINTERNET Session() {
    // Initialized once even when threads race to it; if the open fails, the null is kept and every
    // fetch fails. PRECONFIG takes the proxy from the system settings.
    static const HINTERNET session =
        ::InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    return session;
}

// Converts seconds to WinINet's millisecond DWORD, kept between 1 and ULONG_MAX - 1: 30 s gives
// 30000, and 0 s gives 1.
DWORD Milliseconds(std::chrono::seconds seconds) {
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(seconds).count();
    return static_cast<DWORD>(std::clamp<long long>(count, 1, ULONG_MAX - 1));
}

void SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
    ::InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

// One URL split up for InternetConnectA and HttpOpenRequestA; port is what the URL gives, or the
// scheme's default when none is written.
struct Address {
    bool secure = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string object;  // path and query, as they stand
};

bool Split(const std::string& url, Address& address) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    // Nonzero lengths with null pointers ask InternetCrackUrlA to point into url rather than copy,
    // and to fill in each length.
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
    // A bare host asks for "/".
    if (address.object.empty()) address.object = "/";
    // An address with no host is refused, which makes HttpFetch fail.
    return !address.host.empty();
}

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header as text; empty when it is absent. When the buffer is too short, WinINet reports the
// size it needs, so the loop grows the buffer and tries again; a reported size no larger than the
// buffer stops the loop, so it cannot spin.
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
    // The 64 spare bytes let most results fit at the first try; the loop grows the buffer as
    // Header does. ICU_NO_ENCODE keeps the path as it stands. Empty on failure.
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

// Seconds from now: delta-seconds or an HTTP date; below 0 when it cannot be read.
double RetryAfterSeconds(std::string value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    value.erase(0, value.find_first_not_of(" \t"));
    if (value.empty()) return -1;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        double seconds = 0;
        for (char c : value) seconds = seconds * 10 + (c - '0');
        return seconds;
    }
    // An HTTP date has a time of day in it; the date parser takes any word for some date.
    if (value.find(':') == std::string::npos) return -1;
    SYSTEMTIME when{};
    FILETIME whenFile{};
    FILETIME nowFile{};
    if (!::InternetTimeToSystemTimeA(value.c_str(), &when, 0) ||
        !::SystemTimeToFileTime(&when, &whenFile)) {
        return -1;
    }
    ::GetSystemTimeAsFileTime(&nowFile);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // FILETIME counts 100-nanosecond ticks, so dividing the difference by 1e7 gives seconds; a
    // date already past gives 0.
    return std::max(0.0, static_cast<double>(ticks(whenFile) - ticks(nowFile)) / 1e7);
}

bool IsTimeout(DWORD error) { return error == ERROR_INTERNET_TIMEOUT; }

}  // namespace

HttpResult HttpFetch(const HttpRequest& request, const HttpLimits& limits) {
    HttpResult result;
    // Failure until a response body is reached, so each early return reports it.
    result.connectionFailed = true;
    HINTERNET session = Session();
    // Longer URLs are refused before their length is cast for InternetCrackUrlA.
    if (session == nullptr || request.url.size() > INT_MAX) return result;
    // One deadline covers the whole fetch, redirects included; only the body loop checks it, while
    // sends are bounded by the per-request timeouts.
    const auto deadline = std::chrono::steady_clock::now() + limits.totalTimeout;
    std::string address = request.url;
    bool post = request.method == HttpMethod::Post;
    // The added headers: a built-in one (Accept, User-Agent) named again is replaced.
    std::string headers;
    // E.g. {"Referer", "x"} adds the line Referer: x ended by CR LF; the same block goes with
    // every hop.
    for (const auto& [name, value] : request.headers) headers += name + ": " + value + "\r\n";
    // Redirects are followed here rather than by WinINet, so that every request is the same
    // HTTP/1.0 one and a loop ends.
    for (long redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        Address parts;
        if (!Split(address, parts)) return result;
        // A fresh connection for each hop, since a redirect may name another host, port or scheme.
        const InternetHandle connection(::InternetConnectA(session, parts.host.c_str(), parts.port,
                                                           nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                                           0, 0));
        if (connection == nullptr) return result;
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (parts.secure) flags |= INTERNET_FLAG_SECURE;
        static const char* const kAccept[] = {"*/*", nullptr};
        const InternetHandle handle(
            ::HttpOpenRequestA(connection.get(), post ? "POST" : "GET", parts.object.c_str(),
                               "HTTP/1.0", nullptr, const_cast<const char**>(kAccept), flags, 0));
        if (handle == nullptr) return result;
        // Set on each request handle; send and receive both use the stall limit, so no single wait
        // is meant to outlast it.
        SetTimeout(handle.get(), INTERNET_OPTION_CONNECT_TIMEOUT,
                   Milliseconds(limits.connectTimeout));
        SetTimeout(handle.get(), INTERNET_OPTION_SEND_TIMEOUT, Milliseconds(limits.stallTimeout));
        SetTimeout(handle.get(), INTERNET_OPTION_RECEIVE_TIMEOUT,
                   Milliseconds(limits.stallTimeout));
        std::string sent = headers;
        if (post) sent += "Content-Type: application/x-www-form-urlencoded\r\n";
        // ADD with REPLACE replaces a header already on the request and adds one not yet there, so
        // a caller's Accept takes the built-in's place.
        if (!sent.empty()) {
            ::HttpAddRequestHeadersA(handle.get(), sent.c_str(), static_cast<DWORD>(sent.size()),
                                     HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
        }
        const auto sending = std::chrono::steady_clock::now();
        if (!::HttpSendRequestA(handle.get(), nullptr, 0,
                                post ? const_cast<char*>(request.body.data()) : nullptr,
                                post ? static_cast<DWORD>(request.body.size()) : 0)) {
            // Not every WinINet names the timeout it ran into; a wait as long as the limit is one.
            const auto waited = std::chrono::steady_clock::now() - sending;
            // E.g. with the defaults of 30 and 60 seconds, a failure after 30 seconds or more
            // counts as a timeout; connectionFailed stays true either way.
            result.timedOut = IsTimeout(::GetLastError()) ||
                              waited >= std::min(limits.connectTimeout, limits.stallTimeout);
            return result;
        }

        // FLAG_NUMBER makes WinINet write the code as a DWORD; it stays 0 if the query fails.
        DWORD status = 0;
        DWORD size = sizeof status;
        ::HttpQueryInfoA(handle.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                         &size, nullptr);
        result.status = static_cast<int>(status);
        const std::string retryAfter = Header(handle.get(), HTTP_QUERY_RETRY_AFTER);
        // Read for each response, so each redirect's value is overwritten by the next one's.
        result.retryAfterSeconds = retryAfter.empty() ? -1 : RetryAfterSeconds(retryAfter);
        if (IsRedirect(status)) {
            const std::string location = Header(handle.get(), HTTP_QUERY_LOCATION);
            if (!location.empty()) {
                // A relative Location is read against the current address; an empty result makes
                // the next Split fail, and the fetch then reports a connection failure.
                address = Resolve(address, location);
                // A posted form answered with 301, 302 or 303 goes on as a GET.
                if (status != 307 && status != 308) post = false;
                continue;
            }
        }

        // Whatever the outcome, the bytes that arrived are the result. Only what has arrived is
        // asked for, so that the total limit is looked at between arrivals.
        std::string buffer;
        // A response came, so only a read error or a short body below sets it again.
        result.connectionFailed = false;
        while (result.body.size() < limits.maxBodyBytes) {
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timedOut = true;
                break;
            }
            DWORD available = 0;
            if (!::InternetQueryDataAvailable(handle.get(), &available, 0, 0)) {
                const DWORD error = ::GetLastError();
                result.timedOut = IsTimeout(error);
                result.connectionFailed = !result.timedOut;
                break;
            }
            // Zero available means the body has ended.
            if (available == 0) break;
            // At most 1 MiB per read, whatever amount is announced.
            buffer.resize(std::min<std::size_t>(available, 1u << 20));
            DWORD got = 0;
            if (!::InternetReadFile(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                    &got)) {
                result.timedOut = IsTimeout(::GetLastError());
                result.connectionFailed = !result.timedOut;
                break;
            }
            if (got == 0) break;
            // E.g. with 100 bytes of room and 4096 read, 100 are kept and the loop ends at the
            // cap.
            result.body.append(buffer.data(), std::min<std::size_t>(
                                                  got, limits.maxBodyBytes - result.body.size()));
        }
        // A body shorter than its announced length was cut off.
        const std::string length = Header(handle.get(), HTTP_QUERY_CONTENT_LENGTH);
        // Skipped after a timeout, when the size cap cut the body, and when Content-Length is not
        // plain digits.
        if (!result.timedOut && result.body.size() < limits.maxBodyBytes && !length.empty() &&
            std::all_of(length.begin(), length.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            std::stoull(length) > result.body.size()) {
            result.connectionFailed = true;
        }
        return result;
    }
    // Every pass ended in a redirect: no body, the last redirect's status, and no failure
    // reported.
    result.connectionFailed = false;
    return result;
}

std::string HttpGet(std::string_view url, const HttpLimits& limits) {
    return HttpFetch({std::string(url), HttpMethod::Get, {}, {}}, limits).body;
}

}  // namespace mojing::platform
