// The wait for a cluster's next commit, standing in for the once-a-second
// look where the server offers it (BRIVOLA_LIVE=push): a second connection
// beside the chat's, on the same node (chat::ServerLink::connect_beside:
// the same settings), waits without blocking (store::CommitWait), its
// socket one more thing the idle sleep waits on. When a commit ends the
// wait, the look runs at once (LiveCheck::look_now) and the wait is
// renewed; chat/push_policy.h decides when the look does better. The
// connection follows the chat's when it moves to another node. No thread:
// its socket is watched by the one wait (console/base/wait_set.h), so the
// answer ends the idle sleep, and an idle task reads it between keys.
#pragma once

#include <cstdint>
#include <memory>

#include "chat/failover.h"
#include "chat/live_check.h"
#include "chat/push_policy.h"
#include "console/base/state.h"
#include "console/base/wait_set.h"
#include "store/commit_wait.h"

namespace chat {

class PushWait {
 public:
  PushWait() = default;
  ~PushWait();
  PushWait(const PushWait&) = delete;
  PushWait& operator=(const PushWait&) = delete;

  // Starts over `link` for `live`, whose once-a-second look it replaces
  // while the policy says so; each wait asks for `wait_seconds`. Nothing
  // happens with one server, or on Windows (the library cannot wait there
  // without blocking): the look goes on as it is.
  void start(ServerLink& link, LiveCheck& live, int wait_seconds = 30);
  // Closes the waiting connection (an answer under way is not waited for).
  void stop();

  const PushPolicy& policy() const { return policy_; }
  // How many waits a commit ended, and how many timed out.
  long woken() const { return woken_; }
  long timed_out() const { return timed_out_; }
  // The waiting connection, when one is open (for tests).
  const store::CommitWait* wait() const { return wait_.get(); }

 private:
  std::int64_t due();
  void run();
  void take(std::int64_t now);
  // Opens the connection when there is none, and sends what comes next.
  void go_on(std::int64_t now);
  void drop();
  void tell_live();
  // Watches the socket of the statement under way (none: nothing).
  void watch();

  ServerLink* link_ = nullptr;
  LiveCheck* live_ = nullptr;
  PushPolicy policy_;
  std::unique_ptr<store::CommitWait> wait_;
  console::IdleHandle handle_ = 0;
  console::WaitId watch_ = 0;
  bool announced_ = false;  // the watched socket turned readable
  int wait_seconds_ = 30;
  std::int64_t read_ms_ = 30000;  // the chat's read time-out
  std::int64_t sent_at_ = 0;
  long moves_ = 0;
  long woken_ = 0, timed_out_ = 0;
};

}  // namespace chat
