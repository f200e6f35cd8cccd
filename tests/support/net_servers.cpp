// The test peers of net_servers.h: one thread each, woken through a wake
// pair (tests/support/loopback_socket.h) to stop.
#include "tests/support/net_servers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#ifdef BRIVOLA_FAKE_TLS
#include <openssl/ssl.h>
#endif

#include "tests/support/loopback_socket.h"

namespace net_test {

using namespace loopback;

// --- StallProxy ---------------------------------------------------------------

StallProxy::StallProxy(int target_port, Start start) : target_port_(target_port), stalled_(start == Start::Stalled) {
  listener_ = listen_loopback(16, &port_);
  make_wake_pair(wake_);
  thread_ = std::thread([this] { run(); });
}

StallProxy::~StallProxy() {
  wake(wake_[1]);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) close_fd(fd);
}

void StallProxy::run() {
  // A direction whose sender ended is passed on as a half close and no
  // longer watched; a pair both of whose sides ended is closed.
  struct Pair {
    int client, server;
    bool client_done = false, server_done = false;
  };
  std::vector<Pair> pairs;
  std::vector<int> held;  // taken while stalled: served once it resumes
  const auto serve = [&](int client) {
    const int server = connect_loopback(target_port_, false);
    if (server < 0) close_fd(client);
    else pairs.push_back({client, server});
  };
  for (;;) {
    std::vector<pollfd> fds{{sock(wake_[0]), POLLIN, 0}, {sock(listener_), POLLIN, 0}};
    const bool stalled = stalled_.load();
    if (!stalled) {
      for (int client : held) serve(client);
      held.clear();
    }
    std::vector<std::pair<std::size_t, bool>> watched;  // pair, from its client
    if (!stalled)
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!pairs[i].client_done) {
          fds.push_back({sock(pairs[i].client), POLLIN, 0});
          watched.emplace_back(i, true);
        }
        if (!pairs[i].server_done) {
          fds.push_back({sock(pairs[i].server), POLLIN, 0});
          watched.emplace_back(i, false);
        }
      }
    // A short period, so that a stall requested meanwhile takes effect.
    if (poll_fds(fds.data(), fds.size(), 20) < 0 && !interrupted()) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int client = accept_fd(listener_);
      if (client >= 0) {
        accepted_.fetch_add(1);
        if (stalled_.load()) held.push_back(client);
        else serve(client);
      }
    }
    // Read again: a stall asked for during the poll holds what it brought, or
    // a client answering at once (before the next period) would get through.
    if (stalled || stalled_.load()) {
      std::size_t unread = 0;
      for (const Pair& p : pairs) {
        if (!p.client_done) unread += bytes_waiting(p.client);
        if (!p.server_done) unread += bytes_waiting(p.server);
      }
      held_.store(unread);
      continue;
    }
    held_.store(0);
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto [index, from_client] = watched[i - 2];
      Pair& p = pairs[index];
      const int from = from_client ? p.client : p.server, to = from_client ? p.server : p.client;
      char buf[16384];
      const auto n = ::recv(sock(from), buf, sizeof buf, 0);
      if (n <= 0) {
#ifdef _WIN32
        ::shutdown(sock(to), SD_SEND);
#else
        ::shutdown(to, SHUT_WR);
#endif
        (from_client ? p.client_done : p.server_done) = true;
        continue;
      }
      const std::string bytes(buf, static_cast<std::size_t>(n));
      if (from_client) {
        std::lock_guard<std::mutex> lock(mutex_);
        from_clients_ += bytes;
      }
      write_all(to, bytes);
    }
    for (std::size_t i = pairs.size(); i-- > 0;)
      if (pairs[i].client_done && pairs[i].server_done) {
        close_fd(pairs[i].client);
        close_fd(pairs[i].server);
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
      }
  }
  for (const Pair& p : pairs) {
    close_fd(p.client);
    close_fd(p.server);
  }
  for (int fd : held) close_fd(fd);
}

std::string StallProxy::from_clients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return from_clients_;
}

// --- BlackHole ------------------------------------------------------------------

BlackHole::BlackHole() {
  // A backlog of 0 leaves room for one connection; the fillers take it (and
  // one more for kernels that count differently), so every later SYN is
  // dropped.
  listener_ = listen_loopback(0, &port_);
  for (int i = 0; i < 3; ++i) {
    int fd = connect_loopback(port_, true);
    if (fd >= 0) fillers_.push_back(fd);
  }
  // The queue is full once a filler's handshake is through: the listener
  // then turns readable. A later SYN is dropped from that moment.
  pollfd p{sock(listener_), POLLIN, 0};
  poll_fds(&p, 1, 10'000);
}

BlackHole::~BlackHole() {
  for (int fd : fillers_) close_fd(fd);
  close_fd(listener_);
}

// --- FakeAuthServer --------------------------------------------------------------

namespace {

using Method = FakeAuthServer::Method;

std::string packet(unsigned char seq, const std::string& payload) {
  std::string out;
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>((payload.size() >> 8) & 0xFF);
  out += static_cast<char>((payload.size() >> 16) & 0xFF);
  out += static_cast<char>(seq);
  return out + payload;
}

constexpr unsigned kClientSsl = 0x0800;
constexpr unsigned kConnectWithDb = 0x0008;
constexpr unsigned kPluginAuth = 0x80000;
constexpr unsigned kLenencClientData = 0x200000;

std::string greeting(const std::string& version, const std::string& plugin, bool tls) {
  std::string p;
  p += '\x0a';
  p += version + '\0';
  p += std::string("\x01\x00\x00\x00", 4);  // connection id
  p += "abcdefgh";                          // first part of the scramble
  p += '\0';
  // LONG_PASSWORD, LONG_FLAG, CONNECT_WITH_DB, PROTOCOL_41, TRANSACTIONS,
  // SECURE_CONNECTION, and SSL when offered.
  p += '\x0d';
  p += static_cast<char>(tls ? 0xaa : 0xa2);
  p += '\x08';                      // latin1
  p += std::string("\x02\x00", 2);  // autocommit
  p += std::string("\x0a\x00", 2);  // MULTI_RESULTS, PLUGIN_AUTH
  p += '\x15';                      // 21 bytes of scramble
  p += std::string(10, '\0');
  p += "ijklmnopqrst";
  p += '\0';
  p += plugin + '\0';
  return packet(0, p);
}

const std::string kOk = std::string("\x00\x00\x00\x02\x00\x00\x00", 7);
const std::string kDenied = std::string("\xff\x15\x04#28000", 9) + "Access denied";

unsigned little(const std::string& s, std::size_t at, std::size_t n) {
  unsigned v = 0;
  for (std::size_t i = 0; i < n && at + i < s.size(); ++i)
    v |= static_cast<unsigned>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// The method a handshake response answers in ("" when it names none).
std::string answered_method(const std::string& r) {
  if (r.size() < 33) return "";
  const unsigned caps = little(r, 0, 4);
  std::size_t at = r.find('\0', 32);  // after the user name
  if (at == std::string::npos) return "";
  ++at;
  if (at >= r.size()) return "";
  const auto len = static_cast<unsigned char>(r[at]);
  if ((caps & kLenencClientData) && len >= 0xfb) return "";  // longer than any scramble answer
  at += 1 + len;
  if (caps & kConnectWithDb) {
    at = r.find('\0', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  if (!(caps & kPluginAuth) || at >= r.size()) return "";
  return r.substr(at, r.find('\0', at) - at);
}

}  // namespace

// The client's side of the line: plain, or inside TLS once started. Reads
// end at the stop signal, after 10 s of silence, or at the client's end.
class FakeLink {
 public:
  FakeLink(int fd, int wake, std::function<void(const std::string&)> record)
      : fd_(fd), wake_(wake), record_(std::move(record)) {}
  ~FakeLink() {
#ifdef BRIVOLA_FAKE_TLS
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
#endif
  }
  FakeLink(const FakeLink&) = delete;
  FakeLink& operator=(const FakeLink&) = delete;

  bool read_packet(unsigned char& seq, std::string& payload) {
    for (;;) {
      const std::size_t whole = pending_.size() < 4 ? 4 : 4 + little(pending_, 0, 3);
      if (pending_.size() >= whole) break;
      if (!fill(whole - pending_.size())) return false;
    }
    const std::size_t len = little(pending_, 0, 3);
    seq = static_cast<unsigned char>(pending_[3]);
    payload = pending_.substr(4, len);
    pending_.erase(0, 4 + len);
    return true;
  }

  void write(const std::string& bytes) {
#ifdef BRIVOLA_FAKE_TLS
    if (ssl_) {
      SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      return;
    }
#endif
    write_all(fd_, bytes);
  }

  // The server's side of a TLS handshake with this certificate.
  bool start_tls([[maybe_unused]] const std::string& cert, [[maybe_unused]] const std::string& key) {
#ifdef BRIVOLA_FAKE_TLS
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      return false;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    // Bounded: a client that gives up mid-handshake must not hold the thread.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return SSL_accept(ssl_) == 1;
#else
    return false;
#endif
  }

 private:
  // Before TLS, never more than the packet's own bytes: the client sends
  // its TLS hello right after the request for TLS, and those bytes are
  // the handshake's to read.
  bool fill(std::size_t most) {
    char buf[4096];
#ifdef BRIVOLA_FAKE_TLS
    if (ssl_ && SSL_pending(ssl_) > 0) return take(SSL_read(ssl_, buf, sizeof buf), buf);
#endif
    pollfd fds[2] = {{sock(wake_), POLLIN, 0}, {sock(fd_), POLLIN, 0}};
    if (poll_fds(fds, 2, 10'000) <= 0 || fds[0].revents) return false;
#ifdef BRIVOLA_FAKE_TLS
    if (ssl_) return take(SSL_read(ssl_, buf, sizeof buf), buf);
#endif
    return take(recv_some(fd_, buf, std::min(most, sizeof buf)), buf);
  }
  bool take(int n, const char* buf) {
    if (n <= 0) return false;
    const std::string bytes(buf, static_cast<std::size_t>(n));
    record_(bytes);
    pending_ += bytes;
    return true;
  }

  int fd_, wake_;
  std::function<void(const std::string&)> record_;
  std::string pending_;
#ifdef BRIVOLA_FAKE_TLS
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
#endif
};

FakeAuthServer::FakeAuthServer(Peer peer) : peer_(std::move(peer)) {
  listener_ = listen_loopback(4, &port_);
  make_wake_pair(wake_);
  thread_ = std::thread([this] { run(); });
}

FakeAuthServer::~FakeAuthServer() {
  wake(wake_[1]);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) close_fd(fd);
}

const char* FakeAuthServer::method_name(Method m) {
  switch (m) {
    case Method::Native: return "mysql_native_password";
    case Method::Clear: return "mysql_clear_password";
    case Method::CachingSha2: return "caching_sha2_password";
    case Method::Sha256: return "sha256_password";
  }
  return "";
}

bool FakeAuthServer::can_offer_tls() {
#ifdef BRIVOLA_FAKE_TLS
  return true;
#else
  return false;
#endif
}

std::string FakeAuthServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void FakeAuthServer::run() {
  pollfd first[2] = {{sock(wake_[0]), POLLIN, 0}, {sock(listener_), POLLIN, 0}};
  if (poll_fds(first, 2, 20'000) <= 0 || first[0].revents) return;
  const int client = accept_fd(listener_);
  if (client < 0) return;
  serve(client);
  close_fd(client);
}

void FakeAuthServer::serve(int client) {
  FakeLink link(client, wake_[0], [this](const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += bytes;
  });
  if (!peer_.refusal.empty()) {
    link.write(packet(0, std::string("\xff\x69\x04", 3) + peer_.refusal));
    return;
  }
  const bool tls = !peer_.cert.empty();
  link.write(greeting(peer_.version, method_name(peer_.greeting), tls));
  unsigned char seq = 0;
  std::string response;
  if (!link.read_packet(seq, response)) return;
  if (tls && response.size() == 32 && (little(response, 0, 4) & kClientSsl)) {
    if (!link.start_tls(peer_.cert, peer_.key)) return;
    encrypted_.store(true);
    if (!link.read_packet(seq, response)) return;
  }
  const std::string wanted = method_name(peer_.wanted);
  std::string answer = response;
  if (answered_method(response) != wanted) {
    link.write(packet(static_cast<unsigned char>(seq + 1),
                      std::string("\xfe") + wanted + '\0' + "abcdefghijklmnopqrst" + '\0'));
    if (!link.read_packet(seq, answer)) return;
  }
  answered_switch_.store(true);
  const auto next = [&] { return static_cast<unsigned char>(seq + 1); };
  switch (peer_.wanted) {
    case Method::CachingSha2:
      link.write(packet(next(), std::string("\x01\x04", 2)));  // perform full authentication
      if (!link.read_packet(seq, answer)) return;
      if (answer == std::string(1, '\x02')) {
        key_requests_.fetch_add(1);
        link.write(packet(next(), kDenied));
        return;
      }
      break;
    case Method::Sha256:
      if (answer == std::string(1, '\x01')) {
        key_requests_.fetch_add(1);
        link.write(packet(next(), kDenied));
        return;
      }
      break;
    case Method::Native:
    case Method::Clear: break;
  }
  link.write(packet(next(), kOk));
  // Whatever follows is recorded too, until the client goes.
  while (link.read_packet(seq, answer)) {}
}

}  // namespace net_test
