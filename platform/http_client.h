#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mojing::platform {

// Bounds that keep a stalled or endless server from hanging or exhausting the program.
struct HttpLimits {
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallTimeout{60};  // no byte for this long ends the transfer
    // A result page is small: a server that trickles a byte now and then, never stalling for
    // long, must not hold a title for hours either.
    std::chrono::seconds totalTimeout{300};
    std::size_t maxBodyBytes = 16u << 20;
};

enum class HttpMethod { Get, Post };

struct HttpRequest {
    std::string url;
    HttpMethod method = HttpMethod::Get;
    std::string body;  // for POST, sent as application/x-www-form-urlencoded
    // Extra headers; one named like a built-in one (User-Agent, Accept) replaces it.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpResult {
    std::string body;               // the bytes that arrived, also after a failure
    int status = 0;                 // of the last response (after redirects); 0: none came
    bool connectionFailed = false;  // no connection, or it broke before the body was whole
    bool timedOut = false;
    double retryAfterSeconds = -1;  // the last response's Retry-After; below 0: none
};

// One request as the program's one client per process sends it: HTTP/1.0, its user agent,
// "Accept: */*", no cache, redirects followed (a POST answered with 301, 302 or 303 goes on as a
// GET), the path sent as it stands, the system proxy from the environment.
HttpResult HttpFetch(const HttpRequest& request, const HttpLimits& limits = {});

// One GET of url over HTTP/1.0, as the program's one client per process sends it: its user
// agent, "Accept: */*", no cache, redirects followed, the path sent as it stands, the system
// proxy from the environment. The status code is not looked at. The body's bytes; on any
// failure the bytes received until then.
std::string HttpGet(std::string_view url, const HttpLimits& limits = {});

}  // namespace mojing::platform
