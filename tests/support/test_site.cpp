#include "tests/support/test_site.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace mojing::test {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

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
    for (std::string_view added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
        if (SameLetters(name, added)) return true;
    }
    return false;
}

// The raw value of key in a query string: "q=%D0%A1&ie=gbk" gives "%D0%A1" for "q".
std::string RawQueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == key) {
            return equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
        }
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return {};
}

// A listening TCP socket on 127.0.0.1 with a port the kernel picks.
int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string LoopbackHost(int port) { return std::string(kLoopback) + ":" + std::to_string(port); }

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameLetters(key, name)) return value;
    }
    return {};
}

struct TestSite::State {
    struct Page {
        std::string body;
        int status = 200;
    };
    struct Book {
        std::string bytes;
        std::chrono::seconds duration{0};
    };

    httplib::Server server;
    std::thread thread;
    std::atomic<bool> listenEnded{false};
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Page> resultPages;
    Page defaultPage;
    std::map<std::string, Book> books;
    std::map<std::string, std::string> redirects;
    std::vector<RecordedRequest> requests;

    void Record(const httplib::Request& request, bool viaProxy) {
        RecordedRequest record{request.method, request.version, request.target, {}, viaProxy};
        for (const auto& [name, value] : request.headers) {
            if (!IsAddedByServer(name)) record.headers.emplace_back(name, value);
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(record));
    }

    // Serves an origin-form target ("/path?query") from the tables.
    void Serve(std::string_view target, httplib::Response& response) {
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? "" : target.substr(question + 1);
        constexpr std::string_view kBooks = "/packdown/fulltxt/";
        constexpr std::string_view kText = ".txt";

        std::unique_lock lock(mutex);
        if (auto redirect = redirects.find(std::string(path)); redirect != redirects.end()) {
            response.status = 302;
            response.set_header("Location", redirect->second);
        } else if (path == "/s") {
            auto page = resultPages.find(RawQueryValue(query, "q"));
            const Page& chosen = page == resultPages.end() ? defaultPage : page->second;
            response.status = chosen.status;
            response.set_content(chosen.body, "text/html; charset=utf-8");
        } else if (path.starts_with(kBooks) && path.ends_with(kText) &&
                   path.size() > kBooks.size() + kText.size()) {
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

    void ServeSlowly(const Book& book, httplib::Response& response) {
        auto bytes = std::make_shared<const std::string>(book.bytes);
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
                const std::size_t count = std::min(chunk, length);
                if (!sink.write(bytes->data() + offset, count)) return false;
                if (count == length) return true;
                std::unique_lock lock(mutex);
                return !stopped.wait_for(lock, pause, [this] { return stopping; });
            });
    }

    httplib::Server::HandlerResponse Handle(const httplib::Request& request,
                                            httplib::Response& response) {
        constexpr std::string_view kScheme = "http://";
        const std::string_view target = request.target;
        if (!StartsWithLetters(target, kScheme)) {
            Record(request, false);
            Serve(target, response);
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
            Serve(originForm, response);
        } else {
            response.status = 502;
        }
        return httplib::Server::HandlerResponse::Handled;
    }
};

TestSite::TestSite() : state_(std::make_unique<State>()) {
    State& state = *state_;
    // One request per connection, so that stopping never waits on an idle keep-alive.
    state.server.set_keep_alive_max_count(1);
    state.server.set_pre_routing_handler(
        [&state](const httplib::Request& request, httplib::Response& response) {
            return state.Handle(request, response);
        });
    state.port = state.server.bind_to_any_port(kLoopback);
    if (state.port <= 0) throw std::runtime_error("test site cannot bind 127.0.0.1");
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
        state.thread.join();
        throw std::runtime_error("test site did not start");
    }
}

TestSite::~TestSite() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped.notify_all();
    state_->server.stop();
    state_->thread.join();
}

int TestSite::Port() const { return state_->port; }

std::string TestSite::Host() const { return LoopbackHost(state_->port); }

void TestSite::SetResultPage(std::string query, std::string utf8, int status) {
    std::lock_guard lock(state_->mutex);
    state_->resultPages[std::move(query)] = {std::move(utf8), status};
}

void TestSite::SetDefaultResultPage(std::string utf8, int status) {
    std::lock_guard lock(state_->mutex);
    state_->defaultPage = {std::move(utf8), status};
}

void TestSite::SetBook(std::string id, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    state_->books[std::move(id)] = {std::move(bytes), std::chrono::seconds(0)};
}

void TestSite::SetSlowBook(std::string id, std::string bytes, std::chrono::seconds duration) {
    std::lock_guard lock(state_->mutex);
    state_->books[std::move(id)] = {std::move(bytes), duration};
}

void TestSite::SetRedirect(std::string path, std::string location) {
    std::lock_guard lock(state_->mutex);
    state_->redirects[std::move(path)] = std::move(location);
}

std::vector<RecordedRequest> TestSite::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

SilentListener::SilentListener() { fd_ = ListenOnLoopback(port_); }

// Never accepting is enough: the kernel completes the handshake into the backlog, so the client
// is connected and waits for an answer that does not come.
SilentListener::~SilentListener() { close(fd_); }

std::string SilentListener::Host() const { return LoopbackHost(port_); }

namespace {

// Reads a request's head, giving up after 5 s without a byte.
void ReadRequestHead(int connection) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{connection, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0) return;
        const ssize_t count = read(connection, buffer, sizeof buffer);
        if (count <= 0) return;
        head.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

struct DroppingServer::State {
    int fd = -1;
    int port = 0;
    std::string answer;
    std::thread thread;

    void Run() {
        for (;;) {
            const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // the listener was shut down
            }
            ReadRequestHead(connection);
            (void)!write(connection, answer.data(), answer.size());
            close(connection);
        }
    }
};

DroppingServer::DroppingServer(std::string partialBody, std::size_t announcedLength)
    : state_(std::make_unique<State>()) {
    state_->fd = ListenOnLoopback(state_->port);
    state_->answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                     std::to_string(announcedLength) + "\r\n\r\n" + partialBody;
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

DroppingServer::~DroppingServer() {
    // Shutting a listening socket down wakes the accept with an error.
    shutdown(state_->fd, SHUT_RDWR);
    state_->thread.join();
    close(state_->fd);
}

int DroppingServer::Port() const { return state_->port; }

std::string DroppingServer::Host() const { return LoopbackHost(state_->port); }

struct FloodServer::State {
    int fd = -1;
    int port = 0;
    std::uint64_t bodyBytes = 0;
    std::string head;
    char filler = ' ';
    std::atomic<std::uint64_t> sent{0};
    std::thread thread;

    void Run() {
        for (;;) {
            const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ReadRequestHead(connection);
            Send(connection);
            close(connection);
        }
    }

    void Send(int connection) {
        const std::string answer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
            std::to_string(bodyBytes) + "\r\n\r\n";
        if (!WriteAll(connection, answer.data(), answer.size())) return;
        const std::string start = head.substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), bodyBytes)));
        if (!WriteAll(connection, start.data(), start.size())) return;
        sent += start.size();
        const std::string chunk(1 << 16, filler);
        for (std::uint64_t left = bodyBytes - start.size(); left > 0;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            if (!WriteAll(connection, chunk.data(), n)) return;  // the client went
            sent += n;
            left -= n;
        }
    }

    static bool WriteAll(int connection, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t count = send(connection, data, size, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            data += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }
};

FloodServer::FloodServer(std::uint64_t bodyBytes, std::string head, char filler)
    : state_(std::make_unique<State>()) {
    state_->fd = ListenOnLoopback(state_->port);
    state_->bodyBytes = bodyBytes;
    state_->head = std::move(head);
    state_->filler = filler;
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

FloodServer::~FloodServer() {
    shutdown(state_->fd, SHUT_RDWR);
    state_->thread.join();
    close(state_->fd);
}

int FloodServer::Port() const { return state_->port; }

std::string FloodServer::Host() const { return LoopbackHost(state_->port); }

std::uint64_t FloodServer::BytesSent() const { return state_->sent; }

}  // namespace mojing::test
