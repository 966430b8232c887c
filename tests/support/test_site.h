#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "demo/sample_site.h"

namespace mojing::test {

using RecordedRequest = demo::RecordedRequest;

// The program's sample site (demo/), which the tests fill with pages and books of their own.
class TestSite : public demo::SampleSite {
  public:
    using demo::SampleSite::SampleSite;
};

// A loopback port that nothing listens on.
int UnusedLoopbackPort();

// Takes connections (the kernel completes them) and never answers: a stalled server.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int Port() const { return port_; }
    std::string Host() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Takes connections on 127.0.0.1, one at a time on a thread of its own: reads each request's
// head, lets answer write to the connection, and closes it.
class RawServer {
  public:
    explicit RawServer(std::function<void(int connection)> answer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int Port() const { return port_; }
    std::string Host() const;

  private:
    void Run();

    int port_ = 0;  // before fd_, which sets it
    int fd_ = -1;
    std::function<void(int connection)> answer_;
    std::thread thread_;
};

// Answers every request with a 200 head that announces announcedLength body bytes, sends
// partialBody, and drops the connection.
class DroppingServer {
  public:
    DroppingServer(std::string partialBody, std::size_t announcedLength);

    int Port() const { return server_.Port(); }
    std::string Host() const { return server_.Host(); }

  private:
    const std::string answer_;
    RawServer server_;
};

// Answers every request with a 200 head that announces bodyBytes and sends them: head (which
// counts towards them) and then filler bytes made on the fly, never held whole, until all are
// sent or the client goes. For a server that floods the client.
class FloodServer {
  public:
    FloodServer(std::uint64_t bodyBytes, std::string head, char filler = ' ');

    int Port() const { return server_.Port(); }
    std::string Host() const { return server_.Host(); }
    // Body bytes written to clients so far, over every connection.
    std::uint64_t BytesSent() const { return sent_; }

  private:
    void Send(int connection);

    const std::uint64_t bodyBytes_;
    const std::string head_;
    const char filler_;
    std::atomic<std::uint64_t> sent_{0};
    // Last, so that its thread has ended before the members it reads go.
    RawServer server_;
};

// Answers every request with a 200 head that announces a large body, then sends one byte every
// 100 ms until the client goes (or a minute has passed): a book that never ends.
class TrickleServer {
  public:
    TrickleServer();

    int Port() const { return server_.Port(); }
    std::string Host() const { return server_.Host(); }
    // Whether a client is being served right now.
    bool Serving() const { return serving_; }
    // How many clients have come so far: a client that went is noticed only at the next byte.
    int Clients() const { return clients_; }

  private:
    std::atomic<bool> serving_{false};
    std::atomic<int> clients_{0};
    RawServer server_;
};

}  // namespace mojing::test
