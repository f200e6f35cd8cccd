// The look for new messages between the timed refreshes: at most once a
// second, at the wake-up the clock already costs, the room's newest id is
// asked for (an index look-up, the same cost in any room), and its answer
// is read between keys once it is there. When it differs from the newest id
// the last refresh saw, F5 goes into the keyboard queue, so the refresh runs
// at once through the hot key, exactly as a timed or a typed F5 would.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "chat/failover.h"
#include "console/base/state.h"
#include "console/base/wait_set.h"

namespace chat {

class LiveCheck {
 public:
  // The newest id of the room the last refresh saw; none before the first.
  using NewestSeen = std::function<std::optional<unsigned long long>()>;

  LiveCheck() = default;
  // Only the task goes: an answer still under way is left to the
  // connection's close, since nothing may wait on the server here.
  ~LiveCheck();
  LiveCheck(const LiveCheck&) = delete;
  LiveCheck& operator=(const LiveCheck&) = delete;

  // Registers the idle task for `room` over `link`.
  void start(ServerLink& link, std::string room, NewestSeen seen);
  // Removes the task; an answer still under way is read and dropped, so the
  // connection is free for whatever comes next.
  void stop();
  bool running() const { return handle_ != 0; }

  // While a wait for the cluster's next commit stands in for it (chat/
  // push_wait.h), no look goes once a second; look_now() asks for one at
  // once (the wait has ended with a commit). A look already under way is
  // followed by another: the commit may have come after it was answered.
  void push_in_use(bool in_use) { push_in_use_ = in_use; }
  void look_now();

  // How many looks were sent and how many of them found something new.
  long sent() const { return sent_; }
  long found() const { return found_; }

 private:
  void run();
  std::int64_t due();
  // The idle sleep ends when `socket` turns readable (-1: nothing watched).
  void wait_on(std::int64_t socket);

  ServerLink* link_ = nullptr;
  std::string statement_;
  NewestSeen seen_;
  console::IdleHandle handle_ = 0;
  console::WaitId watch_ = 0;
  bool announced_ = false;  // the watched socket turned readable
  std::optional<std::int64_t> last_sent_;
  int last_second_ = -1;  // the second of the time of day of the last look
  // The newest id already asked to be shown: no second F5 for it before the
  // refresh has run.
  std::optional<unsigned long long> asked_;
  long sent_ = 0, found_ = 0;
  bool push_in_use_ = false;
  bool look_now_ = false;
};

}  // namespace chat
