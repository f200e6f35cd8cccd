// The Windows console's input records, taken as they come on a thread of
// their own: wine's console reads its terminal only while someone waits on
// the input handle, so a poll that merely counts events would never see a
// key.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace console::win {

class InputReader {
 public:
  explicit InputReader(HANDLE in);
  ~InputReader() { stop(); }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Returns at once (the thread's wait is short).
  void stop();

  // Up to max records that have come, oldest first.
  DWORD take(INPUT_RECORD* out, DWORD max);
  bool has_records();
  // A buffer-size record came since the last call: told at once, not when
  // the keys before it are read.
  bool take_resized() { return resized_.exchange(0) != 0; }

 private:
  void run();

  HANDLE in_;
  std::atomic<bool> stop_{false};
  std::atomic<int> resized_{0};
  std::mutex mutex_;
  std::deque<INPUT_RECORD> records_;
  std::thread thread_;
};

}  // namespace console::win
