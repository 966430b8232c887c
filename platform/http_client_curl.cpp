/*
 * Sends HTTP requests through libcurl's easy interface, with one fresh handle per call. HttpFetch
 * sets up libcurl once per process, builds the header list, sets every option, then runs the
 * transfer in one blocking call. During it, KeepBytes gathers the body into a Body capped at the
 * size limit, and ReadHeaderLine keeps the last response's Retry-After in the result. Afterwards
 * the libcurl result code is sorted into timed out or connection failed, and the bytes gathered so
 * far are returned either way.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

namespace mojing::platform {
namespace {

// Sent through CURLOPT_USERAGENT; an extra User-Agent header in the request takes its place, as
// libcurl lets a custom header override one it builds.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// libcurl ends the transfer with an error rather than follow one more redirect; that error is not
// counted as a connection failure.
constexpr long kMaxRedirects = 10;

// libcurl's global state is set up once per process, on the first fetch, and kept until the
// process ends: worker threads may still be fetching when the program quits.
bool ClientReady() {
    // A function-local static is initialized once even when threads race to it; a failed init
    // stays cached, so every later fetch fails at once too.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The sink for KeepBytes: maxBytes is fixed before the transfer starts, and bytes never grows past
// it.
struct Body {
    std::string bytes;
    std::size_t maxBytes;
};

// Keeps at most maxBytes; taking fewer bytes than offered makes libcurl end the transfer.
std::size_t KeepBytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t offered = size * count;
    // bytes.size() never exceeds maxBytes, so the subtraction cannot wrap; e.g. with 10 bytes of
    // room and 4096 offered, 10 are kept and libcurl stops with a write error.
    const std::size_t taken = std::min(offered, body.maxBytes - body.bytes.size());
    body.bytes.append(data, taken);
    return taken;
}

// Case-blind equality; the four-iterator std::equal gives false when the lengths differ, so Accept
// does not match Accept-Language.
bool SameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Drops leading spaces and tabs and any trailing whitespace, which takes the CR LF that ends each
// header line.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// Seconds from now: delta-seconds or an HTTP date; below 0 when it cannot be read.
double RetryAfterSeconds(std::string_view value) {
    value = Trimmed(value);
    if (value.empty()) return -1;
    // Delta-seconds: "120" gives 120. The digits are summed into a double, so a very long number
    // cannot overflow an integer.
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        double seconds = 0;
        for (char c : value) seconds = seconds * 10 + (c - '0');
        return seconds;
    }
    const std::string date(value);
    // curl_getdate gives -1 for text it cannot read as a date; a date already past yields 0, never
    // a negative wait.
    const time_t when = curl_getdate(date.c_str(), nullptr);
    if (when == -1) return -1;
    return std::max(0.0, std::difftime(when, std::time(nullptr)));
}

// Watches the heads of the responses: each new status line starts a new head, so what counts
// is the last response's.
std::size_t ReadHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& retryAfter = *static_cast<double*>(user);
    const std::string_view line(data, size * count);
    // Every response, redirects included, begins with its status line, so a Retry-After from an
    // earlier response is forgotten here.
    if (line.starts_with("HTTP/")) {
        retryAfter = -1;
    } else if (const std::size_t colon = line.find(':');
               colon != std::string_view::npos &&
               SameLetters(line.substr(0, colon), "Retry-After")) {
        // E.g. "Retry-After: 120" with its CR LF: the text after the colon trims to "120", giving
        // 120 seconds.
        retryAfter = RetryAfterSeconds(line.substr(colon + 1));
    }
    // Taking the full length tells libcurl the line was accepted; anything less would abort the
    // transfer.
    return size * count;
}

// On failure curl_slist_append returns null and leaves the list as it was, so list still holds
// what was built and can be freed.
bool Append(curl_slist*& list, const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) return false;
    list = longer;
    return true;
}

// Null only when an append fails: the three built-ins go in unless extra names them, and then
// extra's own entries go in instead.
HeaderList RequestHeaders(const std::vector<std::pair<std::string, std::string>>& extra) {
    curl_slist* list = nullptr;
    bool ok = true;
    // A header with nothing after the colon removes one that libcurl would add on its own.
    for (const char* line : {"Accept: */*", "Pragma: no-cache", "Proxy-Connection:"}) {
        const std::string_view name =
            std::string_view(line).substr(0, std::string_view(line).find(':'));
        // A built-in is dropped when any extra header has its name in any case, so the caller's
        // value is the only one sent.
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& header) {
            return SameLetters(header.first, name);
        });
        if (!replaced) ok = ok && Append(list, line);
    }
    for (const auto& [name, value] : extra) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string header = name;
        // E.g. {"X-A", "1"} becomes "X-A: 1" and {"X-B", ""} becomes "X-B;".
        header += value.empty() ? std::string(";") : ": " + value;
        ok = ok && Append(list, header);
    }
    // Any failed append discards the whole list; HttpFetch then reports a connection failure
    // without sending anything.
    if (!ok) {
        curl_slist_free_all(list);
        return nullptr;
    }
    return HeaderList(list);
}

// Only these codes count as a broken or missing connection; a timeout, a body over the size limit
// or too many redirects leave connectionFailed false.
bool IsConnectionFailure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return true;
        default:
            return false;
    }
}

}  // namespace

HttpResult HttpFetch(const HttpRequest& request, const HttpLimits& limits) {
    HttpResult result;
    // Failure until shown otherwise, so each early return below reports it.
    result.connectionFailed = true;
    if (!ClientReady()) return result;
    EasyHandle handle(curl_easy_init());
    HeaderList headers = RequestHeaders(request.headers);
    if (handle == nullptr || headers == nullptr) return result;

    Body body{{}, limits.maxBodyBytes};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only HTTP and HTTPS are allowed, for the first address and for every redirect target.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (request.method == HttpMethod::Post) {
        // The size is set before the data, so libcurl uses it rather than a string length; the
        // body is read during curl_easy_perform, while request is still alive.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // No signals are used for timeouts, as fetches may run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeout.count()));
    // Less than 1 byte per second for stallTimeout seconds ends the transfer as timed out.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, KeepBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeaderLine);
    // ReadHeaderLine writes straight into the result, so the last response's value is what
    // remains.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.retryAfterSeconds);
    // Whatever the outcome, the bytes that arrived are the result.
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    // Stays 0 when no response arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    result.connectionFailed = IsConnectionFailure(code);
    result.body = std::move(body.bytes);
    return result;
}

std::string HttpGet(std::string_view url, const HttpLimits& limits) {
    return HttpFetch({std::string(url), HttpMethod::Get, {}, {}}, limits).body;
}

}  // namespace mojing::platform
