// The wait set: the sockets the idle sleep watches (in the console state)
// and the statement task; see wait_set.h.
#include "console/base/wait_set.h"

#include <utility>

#include "console/base/state.h"

namespace console {

namespace {

std::function<void()>& statement_task() {
  static std::function<void()> task;
  return task;
}

}  // namespace

WaitId watch_socket(Waitable socket, std::function<void()> on_ready) {
  Console& c = con();
  const WaitId id = c.next_watch_id++;
  c.watched.push_back({id, socket, std::move(on_ready)});
  return id;
}

void unwatch(WaitId id) {
  std::vector<Console::Watched>& watched = con().watched;
  std::erase_if(watched, [id](const Console::Watched& w) { return w.id == id; });
}

std::vector<Waitable> watched_sockets() {
  std::vector<Waitable> sockets;
  for (const Console::Watched& w : con().watched) sockets.push_back(w.socket);
  return sockets;
}

WaitEnd wait_idle(int timeout_ms) {
  Console& c = con();
  if (!c.device) {
    c.clock->sleep_ms(timeout_ms);
    return WaitEnd::TimedOut;
  }
  std::vector<Watch> watches;
  std::vector<WaitId> ids;
  for (const Console::Watched& w : c.watched) {
    watches.push_back({w.socket, kWaitReadable, 0});
    ids.push_back(w.id);
  }
  const WaitEnd end = c.device->wait(timeout_ms, true, watches, c.clock);
  if (end != WaitEnd::Ready) return end;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    if (watches[i].ready == 0) continue;
    // Found again by its id, and copied: an earlier callback may have
    // unwatched it, or the callback unwatches itself.
    for (const Console::Watched& w : con().watched) {
      if (w.id != ids[i]) continue;
      if (std::function<void()> on_ready = w.on_ready) on_ready();
      break;
    }
  }
  return end;
}

WaitEnd StatementWait::look(Watch& watch, int timeout_ms) {
  // Far more than keys ever need (a paste comes in reads of many bytes),
  // and no spin when input stays there untaken.
  constexpr int kMostInputsInARow = 1000;
  watch.ready = 0;
  std::span<Watch> one(&watch, watch.what == -1 ? 0 : 1);
  Console& c = con();
  const WaitEnd end = c.device ? c.device->wait(timeout_ms, input_, one, nullptr) : wait_watches(one, timeout_ms);
  if (end == WaitEnd::Input) {
    if (++inputs_in_a_row_ >= kMostInputsInARow) input_ = false;
  } else {
    inputs_in_a_row_ = 0;
  }
  const auto now = std::chrono::steady_clock::now();
  if (end != WaitEnd::Ready || now - last_task_ >= std::chrono::milliseconds(kStatementLookMs)) {
    last_task_ = now;
    run_statement_task();
  }
  return end;
}

std::function<void()> set_statement_task(std::function<void()> task) {
  return std::exchange(statement_task(), std::move(task));
}

void run_statement_task() {
  // A copy: the task may replace itself.
  if (std::function<void()> task = statement_task()) task();
}

}  // namespace console
