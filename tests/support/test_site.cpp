/*
 * Runs loopback servers for tests. SilentListener lets connections wait in the backlog and never
 * answers them. RawServer's thread accepts one connection at a time, reads the request head,
 * passes the socket to its callback and closes it. DroppingServer, TrickleServer and FloodServer
 * are RawServers with fixed answers: a body cut short, a byte every 100 ms, and a large body.
 * Destroying a RawServer stops its listener so the accept loop ends before the thread is joined.
 * The Winsock shims map the POSIX names used here.
 */
#include "tests/support/test_site.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
// Winsock under the names used here. Socket handles are small numbers there too, and the
// servers' interface carries them as int.
namespace {
using socklen_t = int;
// As zero these flags drop out of the ORs, and Windows callers get neither effect.
constexpr int SOCK_CLOEXEC = 0;
constexpr int MSG_NOSIGNAL = 0;
int CloseSocket(int fd) { return closesocket(static_cast<SOCKET>(fd)); }
int poll(pollfd* fds, unsigned long count, int timeout) { return WSAPoll(fds, count, timeout); }
int ReadSocket(int fd, char* buffer, std::size_t size) {
    return recv(static_cast<SOCKET>(fd), buffer, static_cast<int>(size), 0);
}
int accept4(int fd, sockaddr* address, socklen_t* length, int) {
    const SOCKET connection = accept(static_cast<SOCKET>(fd), address, length);
    return connection == INVALID_SOCKET ? -1 : static_cast<int>(connection);
}
// Shutting a listening socket down does not wake Winsock's accept; closing it does.
void StopListening(int fd) { closesocket(static_cast<SOCKET>(fd)); }
// StopListening has already closed the socket on Windows, so nothing is left to close.
void CloseListener(int) {}
}  // namespace
#else
namespace {
// shutdown makes a blocked accept fail. The close comes in CloseListener, after the join.
void StopListening(int fd) { shutdown(fd, SHUT_RDWR); }
int CloseSocket(int fd) { return close(fd); }
ssize_t ReadSocket(int fd, char* buffer, std::size_t size) { return read(fd, buffer, size); }
void CloseListener(int fd) { close(fd); }
}  // namespace
#endif

namespace mojing::test {
namespace {

// A listening TCP socket on 127.0.0.1 with a port the kernel picks.
int ListenOnLoopback(int& port) {
    // SOCK_CLOEXEC keeps the socket out of any child the tests spawn.
    const int fd = static_cast<int>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address has port 0, so the kernel picks a port and getsockname reads it back. The
    // backlog is 16.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string LoopbackHost(int port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

int UnusedLoopbackPort() {
    // Binds port 0 to learn a free port, then closes the socket, so nothing listens there when the
    // port is returned.
    const int fd = static_cast<int>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    CloseSocket(fd);
    return ntohs(address.sin_port);
}

SilentListener::SilentListener() { fd_ = ListenOnLoopback(port_); }

// Never accepting is enough: the kernel completes the handshake into the backlog, so the client
// is connected and waits for an answer that does not come.
SilentListener::~SilentListener() { CloseSocket(fd_); }

std::string SilentListener::Host() const { return LoopbackHost(port_); }

namespace {

// Reads a request's head, giving up after 5 s without a byte.
void ReadRequestHead(int connection) {
    std::string head;
    char buffer[1024];
    // Stops at the blank line ending the head. Any body is not read.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{};
        ready.fd = connection;
        ready.events = POLLIN;
        // Gives up after 5 s without data, and on close or error, so answer still runs.
        if (poll(&ready, 1, 5000) <= 0) return;
        const auto count = ReadSocket(connection, buffer, sizeof buffer);
        if (count <= 0) return;
        head.append(buffer, static_cast<std::size_t>(count));
    }
}

bool WriteAll(int connection, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE. Partial sends move
        // the pointer forward, and EINTR is retried.
        const auto count = send(connection, data, static_cast<int>(size), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

RawServer::RawServer(std::function<void(int connection)> answer)
    : fd_(ListenOnLoopback(port_)), answer_(std::move(answer)), thread_([this] { Run(); }) {}

RawServer::~RawServer() {
    // Shutting a listening socket down wakes the accept with an error.
    StopListening(fd_);
    // Joining before closing keeps Run from using a closed descriptor.
    thread_.join();
    CloseListener(fd_);
}

std::string RawServer::Host() const { return LoopbackHost(port_); }

void RawServer::Run() {
    for (;;) {
        // One connection at a time: the next client waits in the backlog until answer returns.
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // Other errors end the loop, and this is how StopListening stops it.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the listener was shut down
        }
        ReadRequestHead(connection);
        answer_(connection);
        CloseSocket(connection);
    }
}

// Announces announcedLength but sends only partialBody before closing. For example, "abc" with 10
// delivers 3 of 10 bytes.
DroppingServer::DroppingServer(std::string partialBody, std::size_t announcedLength)
    : answer_("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
              std::to_string(announcedLength) + "\r\n\r\n" + partialBody),
      server_([this](int connection) { WriteAll(connection, answer_.data(), answer_.size()); }) {}

TrickleServer::TrickleServer()
    : server_([this](int connection) {
          // serving_ is true while a client is being fed, and clients_ counts connections.
          serving_ = true;
          ++clients_;
          const std::string head =
              "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000000\r\n\r\n";
          if (send(connection, head.data(), head.size(), MSG_NOSIGNAL) >= 0) {
              // Sends 600 bytes, one every 100 ms, for about 60 s in all, far short of the
              // announced length. It stops at the first failed send.
              for (int i = 0; i < 600; ++i) {
                  if (send(connection, "x", 1, MSG_NOSIGNAL) < 0) break;
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }
          serving_ = false;
      }) {}

FloodServer::FloodServer(std::uint64_t bodyBytes, std::string head, char filler)
    : bodyBytes_(bodyBytes),
      head_(std::move(head)),
      filler_(filler),
      server_([this](int connection) { Send(connection); }) {}

void FloodServer::Send(int connection) {
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(bodyBytes_) + "\r\n\r\n";
    if (!WriteAll(connection, answer.data(), answer.size())) return;
    // head_ opens the body, cut to bodyBytes_, and filler_ makes up the rest. For example, 10
    // bytes with head "<html>" gives 4 filler bytes.
    const std::string start = head_.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(head_.size(), bodyBytes_)));
    if (!WriteAll(connection, start.data(), start.size())) return;
    // sent_ counts body bytes only, not the HTTP head.
    sent_ += start.size();
    // The filler goes out in 64 KiB chunks.
    const std::string chunk(1 << 16, filler_);
    for (std::uint64_t left = bodyBytes_ - start.size(); left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        if (!WriteAll(connection, chunk.data(), n)) return;  // the client went
        sent_ += n;
        left -= n;
    }
}

}  // namespace mojing::test
