/*
 * Tests HttpGet and HttpFetch against local servers from the test support code. TestSite records
 * every request it receives and answers with the pages, books, redirects or answers it was given,
 * while DroppingServer and SilentListener serve connections that break off or never answer. The
 * tests fix the request line and its exact headers, body handling whatever the status, redirects,
 * the byte limit, the stall and total timeouts, proxies taken from the environment, concurrent
 * use, and POST forms with the detailed result HttpFetch returns. The fixture clears every proxy
 * variable first, so a proxy set where the tests run cannot reroute their requests.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_site.h"

namespace mojing::platform {
namespace {

using test::DroppingServer;
using test::RecordedRequest;
using test::SilentListener;
using test::TestSite;

// Each test runs in a process of its own, so the proxy settings may be changed freely.
class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both lower-case and upper-case spellings are cleared, since either may be read.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
    }

    std::string Url(std::string_view target) const {
        return "http://" + site.Host() + std::string(target);
    }

    TestSite site;
};

// Collects the header names into a set, so the tests can check that exactly these headers were
// sent and no others.
std::set<std::string> HeaderNames(const RecordedRequest& request) {
    std::set<std::string> names;
    for (const auto& header : request.headers) names.insert(header.first);
    return names;
}

TEST_F(HttpClient, SendsAnHttp10GetWithTheFixedHeaders) {
    // The page is registered under the q value exactly as the URL below writes it, still
    // percent-encoded.
    site.SetResultPage("%D0%A1%CB%B5", "<p>小说</p>");

    EXPECT_EQ(HttpGet(Url("/s?q=%D0%A1%CB%B5&ie=gbk&src=srp&site=www.bixia.example&rg=1")),
              "<p>小说</p>");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.target, "/s?q=%D0%A1%CB%B5&ie=gbk&src=srp&site=www.bixia.example&rg=1");
    EXPECT_FALSE(request.viaProxy);
    // Exactly four headers are expected; anything extra, such as a Connection header, would fail
    // here.
    EXPECT_EQ(HeaderNames(request),
              (std::set<std::string>{"Accept", "Host", "Pragma", "User-Agent"}));
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");
    EXPECT_EQ(request.Header("Host"), site.Host());
}

TEST_F(HttpClient, SendsThePathAsItStands) {
    // Lower-case escapes, %25, dot segments and doubled slashes must all reach the server
    // unchanged, with no normalising or re-encoding.
    for (const std::string target : {"/s?q=%d0%a1%25&x=%2F", "/a/../s?q=a+b", "/./s//x?q=%7E"}) {
        HttpGet(Url(target));
        ASSERT_FALSE(site.Requests().empty());
        EXPECT_EQ(site.Requests().back().target, target);
    }
}

TEST_F(HttpClient, ReturnsTheBodyWhateverTheStatus) {
    site.SetResultPage("gone", "<cite>still a page</cite>", 404);
    site.SetResultPage("broken", "server trouble", 500);
    // A 200 with an empty body gives "", the same value HttpGet returns when it fails.
    site.SetResultPage("empty", "", 200);

    EXPECT_EQ(HttpGet(Url("/s?q=gone")), "<cite>still a page</cite>");
    EXPECT_EQ(HttpGet(Url("/s?q=broken")), "server trouble");
    EXPECT_EQ(HttpGet(Url("/s?q=empty")), "");
}

TEST_F(HttpClient, KeepsBytesThatAreNotText) {
    // The length is given explicitly so that the embedded NUL does not end the string.
    const std::string bytes("a\0b\xff\xfe\r\n\x80", 8);
    site.SetBook("raw", bytes);
    EXPECT_EQ(HttpGet(Url("/packdown/fulltxt/raw.txt")), bytes);
}

TEST_F(HttpClient, FollowsRedirects) {
    TestSite other;
    other.SetResultPage("moved", "the new page");
    // Two hops; the second goes to a different host through an absolute URL.
    site.SetRedirect("/old", "/older");
    site.SetRedirect("/older", "http://" + other.Host() + "/s?q=moved");

    EXPECT_EQ(HttpGet(Url("/old")), "the new page");
    ASSERT_EQ(site.Requests().size(), 2u);
    EXPECT_EQ(site.Requests()[1].target, "/older");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].target, "/s?q=moved");
    // The redirected request is still sent as HTTP/1.0.
    EXPECT_EQ(other.Requests()[0].version, "HTTP/1.0");
}

TEST_F(HttpClient, ARedirectLoopEnds) {
    // A redirect to itself; HttpGet must give up with "" after more than one request and fewer
    // than 50, though the exact cap is left open.
    site.SetRedirect("/loop", "/loop");

    EXPECT_EQ(HttpGet(Url("/loop")), "");
    EXPECT_GT(site.Requests().size(), 1u);
    EXPECT_LT(site.Requests().size(), 50u);
}

TEST_F(HttpClient, GivesNothingWhenNoRequestCanBeMade) {
    std::string closedPort;
    {
        TestSite gone;
        // Only the host string outlives the site, which gives an address where nothing answers any
        // more.
        closedPort = gone.Host();
    }
    for (const std::string& url :
         {"http://" + closedPort + "/s?q=x", std::string("not an address"), std::string("http://"),
          std::string(""), "file://" + std::string("/etc/hostname")}) {
        EXPECT_EQ(HttpGet(url), "") << url;
    }
}

TEST_F(HttpClient, KeepsAtMostTheLimit) {
    std::string book;
    // Appends "0,1,2,..." until the book reaches 300000 bytes, well above the small limits below.
    for (int i = 0; book.size() < 300000; ++i) book += std::to_string(i) + ",";
    site.SetBook("long", book);

    // Each limit returns exactly the first limit bytes: 0 gives "", 1 gives "0", and size-1 drops
    // only the last comma.
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{1000}, book.size() - 1}) {
        HttpLimits limits;
        limits.maxBodyBytes = limit;
        EXPECT_EQ(HttpGet(Url("/packdown/fulltxt/long.txt"), limits), book.substr(0, limit));
    }
    HttpLimits exact;
    exact.maxBodyBytes = book.size();
    EXPECT_EQ(HttpGet(Url("/packdown/fulltxt/long.txt"), exact), book);
}

TEST_F(HttpClient, KeepsWhatArrivedBeforeTheConnectionDropped) {
    // Whatever arrived before the break is returned rather than thrown away.
    DroppingServer server("the first part", 5000);
    EXPECT_EQ(HttpGet("http://" + server.Host() + "/s?q=x"), "the first part");
}

TEST_F(HttpClient, AStalledServerIsLeftAfterTheStallTimeout) {
    SilentListener stalled;
    HttpLimits limits;
    // The listener never answers, so after one second with no bytes the result is "".
    limits.stallTimeout = std::chrono::seconds(1);
    EXPECT_EQ(HttpGet("http://" + stalled.Host() + "/s?q=x", limits), "");
}

TEST_F(HttpClient, ASlowButSteadyServerIsNotAStall) {
    // The book takes two seconds in all, yet it must not count as a stall, because the stall
    // timeout measures time without new bytes, not the length of the whole transfer.
    site.SetSlowBook("slow", std::string(2000, 'x'), std::chrono::seconds(2));
    HttpLimits limits;
    limits.stallTimeout = std::chrono::seconds(1);
    EXPECT_EQ(HttpGet(Url("/packdown/fulltxt/slow.txt"), limits), std::string(2000, 'x'));
}

TEST_F(HttpClient, ATricklingServerIsLeftAtTheTotalLimitWithWhatArrived) {
    const std::string book(4000, 'x');
    site.SetSlowBook("trickle", book, std::chrono::seconds(30));
    HttpLimits limits;
    limits.stallTimeout = std::chrono::seconds(10);
    // The total limit of one second cuts a 30-second delivery short; the result must be a
    // non-empty, true prefix of the book.
    limits.totalTimeout = std::chrono::seconds(1);
    const std::string got = HttpGet(Url("/packdown/fulltxt/trickle.txt"), limits);
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), book.size());
    EXPECT_EQ(got, book.substr(0, got.size()));
}

TEST_F(HttpClient, GoesThroughTheProxyOfTheEnvironment) {
    site.SetBook("1/7", "the whole novel");
    // The origin host under .invalid never resolves, so only a request sent through the proxy can
    // succeed.
    ASSERT_EQ(setenv("http_proxy", ("http://" + site.Host()).c_str(), 1), 0);

    EXPECT_EQ(HttpGet("http://novels.invalid/packdown/fulltxt/1/7.txt"), "the whole novel");

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].viaProxy);
    // Through a proxy the request target is the absolute URL, not just the path.
    EXPECT_EQ(requests[0].target, "http://novels.invalid/packdown/fulltxt/1/7.txt");
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_EQ(HeaderNames(requests[0]),
              (std::set<std::string>{"Accept", "Host", "Pragma", "User-Agent"}));
}

TEST_F(HttpClient, LeavesTheProxyOutForHostsInNoProxy) {
    TestSite origin;
    origin.SetResultPage("x", "direct");
    ASSERT_EQ(setenv("http_proxy", ("http://" + site.Host()).c_str(), 1), 0);
    const std::string url = "http://" + origin.Host() + "/s?q=x";

    // Without no_proxy the request goes to the proxy, which cannot reach that origin.
    EXPECT_EQ(HttpGet(url), "");
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].target, url);
    EXPECT_TRUE(origin.Requests().empty());

    // With no_proxy matching the origin's host, the request goes direct and the proxy's count
    // stays at one.
    ASSERT_EQ(setenv("no_proxy", "127.0.0.1", 1), 0);
    EXPECT_EQ(HttpGet(url), "direct");
    EXPECT_EQ(site.Requests().size(), 1u);
    ASSERT_EQ(origin.Requests().size(), 1u);
    EXPECT_EQ(origin.Requests()[0].target, "/s?q=x");
}

TEST_F(HttpClient, FetchesFromManyThreadsAtOnce) {
    for (int i = 0; i < 8; ++i) site.SetResultPage(std::to_string(i), "page " + std::to_string(i));
    std::vector<std::string> pages(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Each thread writes only its own slot of pages, so the threads need no lock between them.
        threads.emplace_back([&, i] { pages[i] = HttpGet(Url("/s?q=" + std::to_string(i))); });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pages[i], "page " + std::to_string(i));
}

HttpRequest Get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// A site's own search form: a POST with its body and extra headers; a header of the source's
// replaces the built-in one of that name, and the redirect that answers it is followed as a GET.
TEST_F(HttpClient, PostsAFormWithHeadersAndFollowsItsRedirectAsAGet) {
    // Answers are keyed by method, path and request body; the POST gets a 302 that sends it on to
    // /book/7/.
    site.SetAnswer("POST", "/search.php", "key=%D0%A1&type=name",
                   {302, "", "text/html", {{"Location", "/book/7/"}}});
    site.SetAnswer("GET", "/book/7/", "", {200, "the book's page", "text/html", {}});
    HttpRequest request;
    request.url = Url("/search.php");
    request.method = HttpMethod::Post;
    request.body = "key=%D0%A1&type=name";
    request.headers = {{"Referer", "http://example.test/"}, {"User-Agent", "Reader/2.0"}};
    const HttpResult result = HttpFetch(request);
    EXPECT_EQ(result.body, "the book's page");
    EXPECT_EQ(result.status, 200);
    EXPECT_FALSE(result.connectionFailed);
    EXPECT_FALSE(result.timedOut);

    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_EQ(requests[0].body, "key=%D0%A1&type=name");
    // The form's Content-Type is added, the source's User-Agent replaces the built-in one, and the
    // built-in Accept stays.
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("Referer"), "http://example.test/");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Reader/2.0");
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/book/7/");
    // The source's headers are sent again on the GET that follows the redirect.
    EXPECT_EQ(requests[1].Header("User-Agent"), "Reader/2.0");
}

TEST_F(HttpClient, TellsTheStatusRetryAfterAndWhetherTheConnectionFailed) {
    // Retry-After comes here in seconds, on another path as a date, and on a third as junk.
    site.SetAnswer("GET", "/busy", "", {429, "slow down", "text/plain", {{"Retry-After", "120"}}});
    site.SetAnswer("GET", "/dated", "",
                   {503, "", "text/plain", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}});
    site.SetAnswer("GET", "/moved", "", {302, "", "text/plain", {{"Location", "/busy"}}});
    site.SetAnswer("GET", "/fine", "", {200, "ok", "text/plain", {{"Retry-After", "junk"}}});

    const HttpResult busy = HttpFetch(Get(Url("/busy")));
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.body, "slow down");
    EXPECT_EQ(busy.retryAfterSeconds, 120);
    EXPECT_FALSE(busy.connectionFailed);
    // A date in the past asks for no wait at all.
    EXPECT_EQ(HttpFetch(Get(Url("/dated"))).retryAfterSeconds, 0);
    // What counts is the response at the end of the redirects.
    EXPECT_EQ(HttpFetch(Get(Url("/moved"))).status, 429);
    const HttpResult fine = HttpFetch(Get(Url("/fine")));
    EXPECT_EQ(fine.status, 200);
    // A negative value means there was no usable Retry-After.
    EXPECT_LT(fine.retryAfterSeconds, 0);

    const HttpResult refused =
        HttpFetch(Get("http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/s"));
    EXPECT_TRUE(refused.connectionFailed);
    EXPECT_FALSE(refused.timedOut);
    EXPECT_EQ(refused.status, 0);

    DroppingServer dropping("the first part", 5000);
    const HttpResult dropped = HttpFetch(Get("http://" + dropping.Host() + "/s"));
    // A break in the middle counts as a failed connection but keeps the bytes that had arrived.
    EXPECT_TRUE(dropped.connectionFailed);
    EXPECT_EQ(dropped.body, "the first part");

    SilentListener stalled;
    HttpLimits limits;
    limits.stallTimeout = std::chrono::seconds(1);
    const HttpResult silent = HttpFetch(Get("http://" + stalled.Host() + "/s"), limits);
    // A server that never answers is reported as a timeout with status 0.
    EXPECT_TRUE(silent.timedOut);
    EXPECT_EQ(silent.status, 0);
}

}  // namespace
}  // namespace mojing::platform
