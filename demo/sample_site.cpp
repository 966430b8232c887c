#include "demo/sample_site.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace mojing::demo {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

// Case-insensitive byte comparison; the four-iterator std::equal also requires equal lengths, so
// "Host" matches "HOST" but not "Hos".
bool SameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool StartsWithLetters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameLetters(text.substr(0, prefix.size()), prefix);
}

// cpp-httplib files the peer's and its own address among the headers; the client sent none of
// them.
bool IsAddedByServer(std::string_view name) {
    // Compared in any letter case, since stored header names keep the case they arrived in.
    for (std::string_view added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
        if (SameLetters(name, added)) return true;
    }
    return false;
}

// The raw value of key in a query string: "q=%D0%A1&ie=gbk" gives "%D0%A1" for "q".
std::string RawQueryValue(std::string_view query, std::string_view key) {
    // Walks the pairs in order. For "q=%D0%A1&ie=gbk" and key "q", the first pair "q=%D0%A1"
    // matches before its '='. A key with no '=' gives an empty value, and so does an absent key.
    while (!query.empty()) {
        // find returns npos on the last pair, and min turns that into the end of the string.
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            return equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
        }
        // end + 1 skips the '&'; on the last pair it would pass the end, so it is capped and the
        // loop ends.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return {};
}

std::string LoopbackHost(int port) { return std::string(kLoopback) + ":" + std::to_string(port); }

}  // namespace

// Returns the first match in the order the headers were recorded.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameLetters(key, name)) return value;
    }
    return {};
}

// Lives on the heap behind state_, so the handlers and the server thread can hold a reference that
// stays valid for the site's whole life.
struct SampleSite::State {
    struct Page {
        std::string body;
        int status = 200;
    };
    struct Book {
        std::string bytes;
        // Zero means the book is sent in one piece; any other value goes through ServeSlowly.
        std::chrono::seconds duration{0};
    };

    httplib::Server server;
    std::thread thread;
    // Set by the server thread once listen_after_bind returns, whether listening failed at once or
    // was stopped.
    std::atomic<bool> listenEnded{false};
    int port = 0;

    // Guards every table, the request log and stopping; mutable so the const Requests() can lock
    // it.
    mutable std::mutex mutex;
    // Waited on by latency pauses and slow downloads, and notified by the destructor.
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Page> resultPages;
    Page defaultPage;
    std::map<std::string, Book> books;
    std::map<std::string, std::string> redirects;
    // Keyed by method, exact target and body.
    std::map<std::tuple<std::string, std::string, std::string>, SiteAnswer> answers;
    std::vector<RecordedRequest> requests;
    std::chrono::milliseconds searchLatency{0};
    std::chrono::milliseconds bookLatency{0};

    // The arrival time is taken before the lock, so contention does not shift it; only the append
    // happens under the mutex.
    void Record(const httplib::Request& request, bool viaProxy) {
        RecordedRequest record{request.method,
                               request.version,
                               request.target,
                               {},
                               viaProxy,
                               request.body,
                               std::chrono::steady_clock::now()};
        for (const auto& [name, value] : request.headers) {
            if (!IsAddedByServer(name)) record.headers.emplace_back(name, value);
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(record));
    }

    // Serves an origin-form target ("/path?query") from the tables.
    void Serve(const httplib::Request& request, std::string_view target,
               httplib::Response& response) {
        {
            std::unique_lock lock(mutex);
            // Exact answers come before everything else, including latency and redirects.
            const auto answer = answers.find({request.method, std::string(target), request.body});
            if (answer != answers.end()) {
                response.status = answer->second.status;
                for (const auto& [name, value] : answer->second.headers) {
                    response.set_header(name, value);
                }
                response.set_content(answer->second.bytes, answer->second.contentType);
                return;
            }
        }
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? "" : target.substr(question + 1);
        constexpr std::string_view kBooks = "/packdown/fulltxt/";
        constexpr std::string_view kText = ".txt";

        // A fresh lock: the answers lookup released its own, so a table may have changed in
        // between.
        std::unique_lock lock(mutex);
        // Latency applies only to /s and to book paths; other paths are answered without delay.
        const std::chrono::milliseconds latency =
            path == "/s" ? searchLatency
                         : (path.starts_with(kBooks) ? bookLatency : std::chrono::milliseconds(0));
        if (latency.count() > 0) {
            // wait_for releases the mutex while waiting, so other requests proceed, and it returns
            // early once stopping is set.
            stopped.wait_for(lock, latency, [this] { return stopping; });
        }
        // Redirects are checked before /s and the books, so a redirect set on /s overrides the
        // search pages.
        if (auto redirect = redirects.find(std::string(path)); redirect != redirects.end()) {
            response.status = 302;
            response.set_header("Location", redirect->second);
        } else if (path == "/s") {
            // The raw q value is the key and escapes are not decoded, so "%D0%A1" and "%d0%a1"
            // select different pages.
            auto page = resultPages.find(RawQueryValue(query, "q"));
            const Page& chosen = page == resultPages.end() ? defaultPage : page->second;
            response.status = chosen.status;
            response.set_content(chosen.body, "text/html; charset=utf-8");
        } else if (path.starts_with(kBooks) && path.ends_with(kText) &&
                   path.size() > kBooks.size() + kText.size()) {
            // The id may contain '/': "/packdown/fulltxt/27/2701.txt" gives "27/2701".
            const std::string id(
                path.substr(kBooks.size(), path.size() - kBooks.size() - kText.size()));
            auto book = books.find(id);
            if (book == books.end()) {
                response.status = 404;
            } else if (book->second.duration.count() == 0) {
                response.set_content(book->second.bytes, "text/plain");
            } else {
                ServeSlowly(book->second, response);
            }
        } else {
            response.status = 404;
        }
    }

    // Called while Serve holds the mutex; the bytes are copied into a shared string the provider
    // owns, because the table entry may change once the lock is released.
    void ServeSlowly(const Book& book, httplib::Response& response) {
        auto bytes = std::make_shared<const std::string>(book.bytes);
        // Ten steps per second of duration, at least one and at most one per byte. For 3 seconds
        // over 1000 bytes this gives 30 steps of 34 bytes with a 100 ms pause between them.
        const std::size_t steps =
            std::clamp<std::size_t>(static_cast<std::size_t>(book.duration.count()) * 10, 1,
                                    std::max<std::size_t>(bytes->size(), 1));
        const std::size_t chunk = (bytes->size() + steps - 1) / steps;
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(book.duration) /
                           static_cast<long>(steps);
        response.set_content_provider(
            bytes->size(), "text/plain",
            [this, bytes, chunk, pause](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
                // offset and length describe what is still unsent; each call writes at most one
                // chunk.
                const std::size_t count = std::min(chunk, length);
                if (!sink.write(bytes->data() + offset, count)) return false;
                // The final chunk is followed by no pause.
                if (count == length) return true;
                std::unique_lock lock(mutex);
                // Returns false, which ends the response, when stopping is set during the pause.
                return !stopped.wait_for(lock, pause, [this] { return stopping; });
            });
    }

    httplib::Server::HandlerResponse Handle(const httplib::Request& request,
                                            httplib::Response& response) {
        constexpr std::string_view kScheme = "http://";
        const std::string_view target = request.target;
        if (!StartsWithLetters(target, kScheme)) {
            Record(request, false);
            Serve(request, target, response);
            return httplib::Server::HandlerResponse::Handled;
        }
        Record(request, true);
        const std::string_view rest = target.substr(kScheme.size());
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view authority = rest.substr(0, slash);
        const std::string_view originForm = slash < rest.size() ? rest.substr(slash) : "/";
        if (SameLetters(authority, kProxyOnlyHost) ||
            SameLetters(authority, std::string(kProxyOnlyHost) + ":80") ||
            authority == LoopbackHost(port)) {
            Serve(request, originForm, response);
        } else {
            // Any other host gets 502 with no body; the request has still been recorded above.
            response.status = 502;
        }
        return httplib::Server::HandlerResponse::Handled;
    }
};

SampleSite::SampleSite() : state_(std::make_unique<State>()) {
    State& state = *state_;
    // One request per connection, so that stopping never waits on an idle keep-alive.
    state.server.set_keep_alive_max_count(1);
    // Enough workers that a client with many downloads at once never waits for one.
    state.server.new_task_queue = [] { return new httplib::ThreadPool(20); };
    // A form's body is read only after the pre-routing handler, so a POST goes by way of a
    // route of its own.
    state.server.set_pre_routing_handler(
        [&state](const httplib::Request& request, httplib::Response& response) {
            // Returning Unhandled lets a POST reach its own route, where its body has been read.
            if (request.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
            return state.Handle(request, response);
        });
    state.server.Post(".*", [&state](const httplib::Request& request, httplib::Response& response) {
        state.Handle(request, response);
    });
    // Binding happens before the thread starts, so the port is known by the time the constructor
    // returns.
    state.port = state.server.bind_to_any_port(kLoopback);
    // No thread exists yet, so throwing here leaves nothing to join.
    if (state.port <= 0) throw std::runtime_error("sample site cannot bind 127.0.0.1");
    // The flag lives in the state: the thread sets it when the server stops, long after this
    // constructor has returned.
    state.thread = std::thread([&state] {
        state.server.listen_after_bind();
        state.listenEnded = true;
    });
    // stop() does nothing until the server runs, so a quick destruction must wait for that.
    while (!state.server.is_running() && !state.listenEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (state.listenEnded) {
        // Joined before throwing: the destructor does not run for a throwing constructor, and
        // destroying a joinable std::thread calls std::terminate.
        state.thread.join();
        throw std::runtime_error("sample site did not start");
    }
}

SampleSite::~SampleSite() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex, so a waiter cannot test the flag and then miss the notification
        // that follows.
        state_->stopping = true;
    }
    state_->stopped.notify_all();
    // Pending waits are released before the server is stopped, so handlers in latency pauses or
    // slow downloads can finish promptly before the join.
    state_->server.stop();
    state_->thread.join();
}

int SampleSite::Port() const { return state_->port; }

std::string SampleSite::Host() const { return LoopbackHost(state_->port); }

void SampleSite::SetResultPage(std::string query, std::string utf8, int status) {
    std::lock_guard lock(state_->mutex);
    // A repeated query replaces the earlier page.
    state_->resultPages[std::move(query)] = {std::move(utf8), status};
}

void SampleSite::SetDefaultResultPage(std::string utf8, int status) {
    std::lock_guard lock(state_->mutex);
    state_->defaultPage = {std::move(utf8), status};
}

void SampleSite::SetLatency(std::chrono::milliseconds search, std::chrono::milliseconds book) {
    std::lock_guard lock(state_->mutex);
    state_->searchLatency = search;
    state_->bookLatency = book;
}

void SampleSite::SetBook(std::string id, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    // Duration zero marks a book sent in one piece; this also replaces a slow book stored under
    // the same id.
    state_->books[std::move(id)] = {std::move(bytes), std::chrono::seconds(0)};
}

void SampleSite::SetSlowBook(std::string id, std::string bytes, std::chrono::seconds duration) {
    std::lock_guard lock(state_->mutex);
    state_->books[std::move(id)] = {std::move(bytes), duration};
}

void SampleSite::SetRedirect(std::string path, std::string location) {
    std::lock_guard lock(state_->mutex);
    state_->redirects[std::move(path)] = std::move(location);
}

void SampleSite::SetAnswer(std::string method, std::string target, std::string body,
                           SiteAnswer answer) {
    std::lock_guard lock(state_->mutex);
    // An answer with the same method, target and body replaces the earlier one.
    state_->answers[{std::move(method), std::move(target), std::move(body)}] = std::move(answer);
}

std::vector<RecordedRequest> SampleSite::Requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
    return state_->requests;
}

}  // namespace mojing::demo
