// The script commands' system services on Windows: see script_platform.h.
// Text is read and written as UTF-8; there is no broken-pipe signal, and a
// closed reader shows as a failed write.
#include <csignal>
#include <thread>

#include "chat/script_platform.h"

namespace chat {

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int) { g_stop = 1; }

}  // namespace

ScriptCharset script_charset() { return {"UTF-8", nullptr, true}; }

void write_errors_not_signals() {}

void catch_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}

bool stop_requested() { return g_stop != 0; }

bool output_gone() { return false; }

void pause_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (!stop_requested() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace chat
