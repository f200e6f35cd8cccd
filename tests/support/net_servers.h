// Small network peers for the tests of a database server over a network,
// all on 127.0.0.1 with a port the kernel picks, each stopping by itself
// when it goes:
//   StallProxy      forwards to a real server, and on request (or from the
//                   start) stops passing anything either way without
//                   closing: a server that stops answering; on request it
//                   passes again what was held.
//   BlackHole       a listening socket whose accept queue is full and never
//                   drained: a connect gets no answer at all, as from an
//                   address that drops packets.
//   FakeAuthServer  speaks just enough of the server's protocol to ask the
//                   client for its password (in clear text, or through
//                   caching_sha2_password or sha256_password), with or
//                   without TLS, and logs every byte it receives; or
//                   refuses the connection at once with a text of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

class StallProxy {
 public:
  enum class Start { Forwarding, Stalled };
  explicit StallProxy(int target_port, Start start = Start::Forwarding);
  ~StallProxy();
  StallProxy(const StallProxy&) = delete;
  StallProxy& operator=(const StallProxy&) = delete;

  int port() const { return port_; }
  // From now on nothing more passes, either way; every socket stays open.
  void stall() { stalled_.store(true); }
  // Passes again, what was held first, and serves connections taken
  // meanwhile; a side that ended meanwhile ends its direction after that.
  void resume() { stalled_.store(false); }
  // Every byte the clients sent that was passed on, as it went (encrypted
  // inside TLS).
  std::string from_clients() const;
  // Bytes held unread during the present stall, either way: a statement
  // sent into the stall, or its answer, that a client is now waiting on.
  std::size_t held() const { return held_.load(); }
  // Connections taken so far.
  int accepted() const { return accepted_.load(); }

 private:
  void run();
  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stalled_;
  std::atomic<int> accepted_{0};
  std::atomic<std::size_t> held_{0};
  mutable std::mutex mutex_;
  std::string from_clients_;
  std::thread thread_;
};

class BlackHole {
 public:
  BlackHole();
  ~BlackHole();
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A hostile server: it greets naming one method, insists on the method it
// wants (switching to it when the client answered with another), and asks
// for whatever that method can be made to give: the password in clear text,
// or caching_sha2_password's full authentication (`01 04`). It may offer TLS
// with a certificate given to it. It records every byte the client sent
// (decrypted when inside TLS) and every request for the server's public key,
// which it answers with an error: a key it handed out would let it decrypt
// the password.
class FakeAuthServer {
 public:
  enum class Method { Native, Clear, CachingSha2, Sha256 };
  struct Peer {
    Method greeting = Method::Native;  // named in the greeting
    Method wanted = Method::Clear;     // insisted on
    std::string version = "5.5.5-10.11.99-fake";
    // TLS offered with this certificate and key (PEM files); empty: no TLS.
    std::string cert, key;
    // Not empty: instead of the greeting, an error packet (1129) with this
    // text, as a server that refuses the host answers, before any TLS.
    std::string refusal;
  };
  explicit FakeAuthServer(Peer peer);
  ~FakeAuthServer();
  FakeAuthServer(const FakeAuthServer&) = delete;
  FakeAuthServer& operator=(const FakeAuthServer&) = delete;

  // Whether this build's fake can offer TLS (not in the Windows build).
  static bool can_offer_tls();
  // The method's name as the protocol spells it.
  static const char* method_name(Method m);

  int port() const { return port_; }
  // Every byte the client sent so far, decrypted inside TLS.
  std::string received() const;
  // The client answered in the wanted method.
  bool answered_switch() const { return answered_switch_.load(); }
  // Requests for the server's RSA public key (caching_sha2's 02, sha256's 01).
  int key_requests() const { return key_requests_.load(); }
  // A TLS session was made.
  bool encrypted() const { return encrypted_.load(); }

 private:
  void run();
  void serve(int client);
  Peer peer_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> answered_switch_{false};
  std::atomic<int> key_requests_{0};
  std::atomic<bool> encrypted_{false};
  std::thread thread_;
};

}  // namespace net_test
