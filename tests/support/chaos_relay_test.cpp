// The chaos relay against an echo server on loopback: what it delays it
// delays at least that long and keeps in order, its bandwidth limit holds
// a stream back, a stall holds everything and the link lives on, a cut ends
// the link within the bytes asked for with the kind of end asked for, and a
// refusing relay resets new connections only. Only lower bounds of time are
// asserted: a slow machine makes a run slower, never faster.
#include "tests/support/chaos_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace store_test {
namespace {

using namespace loopback;
using Clock = std::chrono::steady_clock;

// Sends back whatever it reads, on every connection, until destroyed.
class EchoServer {
 public:
  EchoServer() {
    listener_ = listen_loopback(16, &port_);
    make_wake_pair(wake_);
    thread_ = std::thread([this] {
      std::vector<std::thread> links;
      for (;;) {
        pollfd fds[2] = {{sock(listener_), POLLIN, 0}, {sock(wake_[0]), POLLIN, 0}};
        if (poll_fds(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break;
        const int fd = accept_fd(listener_);
        if (fd < 0) continue;
        links.emplace_back([this, fd] {
          char buf[4096];
          for (;;) {
            pollfd p[2] = {{sock(fd), POLLIN, 0}, {sock(wake_[0]), POLLIN, 0}};
            if (poll_fds(p, 2, -1) < 0) continue;
            if (p[1].revents) break;
            const auto n = ::recv(sock(fd), buf, sizeof buf, 0);
            if (n <= 0 || !send_all(fd, buf, static_cast<std::size_t>(n))) break;
          }
          close_fd(fd);
        });
      }
      for (auto& t : links) t.join();
    });
  }
  ~EchoServer() {
    wake(wake_[1]);
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]}) close_fd(fd);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// A blocking client of the relay with a time limit on every read.
struct Peer {
  int fd;
  explicit Peer(int port) : fd(connect_loopback(port, false)) {}
  ~Peer() {
    if (fd >= 0) close_fd(fd);
  }
  // Reads until `want` bytes came, the link ended or 20 s passed. The end:
  // 0 while open, 1 for an orderly close, 2 for a reset.
  std::string read(std::size_t want, int* end = nullptr) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int how = 0;
    while (got.size() < want && Clock::now() < deadline) {
      pollfd p{sock(fd), POLLIN, 0};
      if (poll_fds(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const auto n = ::recv(sock(fd), buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      how = n == 0 ? 1 : (errno == ECONNRESET ? 2 : 3);
      break;
    }
    if (end) *end = how;
    return got;
  }
  bool send(const std::string& bytes) { return send_all(fd, bytes.data(), bytes.size()); }
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string numbered(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::to_string(i) + ";";
  return out;
}

TEST(ChaosRelayShape, LatencyWithJitterDelaysEachWayAndKeepsTheOrder) {
  EchoServer echo;
  ChaosRelay relay(echo.port());
  ASSERT_NE(relay.port(), 0);
  relay.shape({100, 60, 0});
  Peer peer(relay.port());
  const auto start = Clock::now();
  // Many small writes, each given its own delay: the bytes still come back
  // in the order sent.
  std::string sent;
  for (int i = 0; i < 50; ++i) {
    const std::string piece = std::to_string(i) + ";";
    ASSERT_TRUE(peer.send(piece));
    sent += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(peer.read(sent.size()), sent);
  // At least the least latency, both ways.
  EXPECT_GE(seconds_since(start), 2 * 0.040);
}

TEST(ChaosRelayShape, BandwidthLimitHoldsAStreamBack) {
  EchoServer echo;
  ChaosRelay relay(echo.port());
  relay.shape({0, 0, 20'000});
  Peer peer(relay.port());
  const std::string sent = numbered(4000);  // about 18 KB
  const auto start = Clock::now();
  ASSERT_TRUE(peer.send(sent));
  EXPECT_EQ(peer.read(sent.size()), sent);
  // One burst of 2 KB goes at once; the rest at 20 KB/s, by the relay's
  // clock of whole milliseconds (a tick less at each end).
  EXPECT_GE(seconds_since(start), static_cast<double>(sent.size() - 2000) / 20'000 - 0.002);
}

TEST(ChaosRelayFaults, StallHoldsEverythingAndTheLinkLivesOn) {
  EchoServer echo;
  ChaosRelay relay(echo.port());
  Peer peer(relay.port());
  ASSERT_TRUE(peer.send("before"));
  ASSERT_EQ(peer.read(6), "before");
  relay.stall(1200);
  const auto start = Clock::now();
  ASSERT_TRUE(peer.send("during"));
  EXPECT_EQ(peer.read(6), "during");
  EXPECT_GE(seconds_since(start), 1.1);
  ASSERT_TRUE(peer.send("after"));
  EXPECT_EQ(peer.read(5), "after");
}

TEST(ChaosRelayFaults, CutEndsTheLinkWithinTheBytesAskedForAsAskedFor) {
  struct Case {
    const char* name;
    ChaosRelay::Cut how;
    int end;  // as Peer::read reports it
  };
  const Case cases[] = {{"fin", ChaosRelay::Cut::kFin, 1}, {"rst", ChaosRelay::Cut::kRst, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EchoServer echo;
    ChaosRelay relay(echo.port(), 7);
    Peer peer(relay.port());
    ASSERT_TRUE(peer.send("hello"));
    ASSERT_EQ(peer.read(5), "hello");
    relay.cut(c.how, 3000);
    const std::string sent = numbered(3000);  // about 13 KB, more than the cut lets through
    peer.send(sent);                          // may fail once the cut came
    int end = 0;
    const std::string got = peer.read(sent.size(), &end);
    EXPECT_EQ(end, c.end);
    EXPECT_LT(got.size(), 3000u);
    EXPECT_EQ(got, sent.substr(0, got.size()));
    const auto counts = relay.counts();
    EXPECT_EQ(c.how == ChaosRelay::Cut::kRst ? counts.rst_cuts : counts.fin_cuts, 1);
    // The relay itself goes on: a new link works.
    Peer again(relay.port());
    ASSERT_TRUE(again.send("again"));
    EXPECT_EQ(again.read(5), "again");
  }
}

TEST(ChaosRelayFaults, RefusingResetsNewLinksOnlyAndEnds) {
  EchoServer echo;
  ChaosRelay relay(echo.port());
  Peer open(relay.port());
  ASSERT_TRUE(open.send("x"));
  ASSERT_EQ(open.read(1), "x");
  constexpr int kSpellMs = 1000;
  relay.refuse(kSpellMs);
  {
    Peer refused(relay.port());
    int end = 0;
    EXPECT_EQ(refused.read(1, &end), "");
    EXPECT_EQ(end, 2);
  }
  ASSERT_TRUE(open.send("y"));
  EXPECT_EQ(open.read(1), "y");
  // The spell ends: new links are tried until one is relayed, every one
  // before it refused by the relay (and counted), none lost otherwise.
  int refused_later = 0;
  bool relayed = false;
  const auto give_up = Clock::now() + std::chrono::milliseconds(20 * kSpellMs);
  while (!relayed && Clock::now() < give_up) {
    Peer later(relay.port());
    relayed = later.send("z") && later.read(1) == "z";
    if (!relayed) {
      ++refused_later;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the pace of the tries
    }
  }
  EXPECT_TRUE(relayed) << "the spell never ended";
  EXPECT_EQ(relay.counts().refused, 1 + refused_later);
}

}  // namespace
}  // namespace store_test
