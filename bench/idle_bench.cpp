// The real program waiting in the message field of a quiet room: how often
// it wakes up and how much CPU it takes while nobody types, and how long a
// typed key takes to show in the field (byte written to the pseudo-terminal
// until libvterm shows the cell): over the first F seconds after login
// (default 12, the first refreshes, the first of which counts the whole
// room) and after the idle time. Prints figures; asserts nothing.
//
//   build/bench/idle_bench [--messages N] [--idle-seconds S] [--keys K] [--first-seconds F]
//                          [--live push|on|off] [--servers H:P,H:P,... --user U --password P]
//
// It starts its own server (127.0.0.1, a free port, data under
// build/bench/idle-db) and stops it at the end, or with --servers uses the
// servers named (a local cluster's nodes, an account that may make the
// database); the room holds N messages
// (default 1000; 1000000 for the big room, filled on the first run). A
// wake-up is the end of a sleep: a voluntary context switch of the program's
// process (it sleeps in one poll per wait, and in a poll for each answer of
// the server it has to wait for), counted from /proc over the idle time,
// which includes the timed refresh every 5 s. Switches forced on it by
// other work on the machine (involuntary ones: it was running, not asleep)
// are printed beside them. CPU time is the scheduler's, in nanoseconds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/chat_database.h"
#include "bench/support/own_server.h"
#include "bench/support/percentile.h"
#include "bench/support/pty_login.h"
#include "store/tmysql.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

long status_number(long pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

struct Switches {
  long voluntary = 0, forced = 0;
};

Switches switches(long pid) {
  return {status_number(pid, "voluntary_ctxt_switches"), status_number(pid, "nonvoluntary_ctxt_switches")};
}

// Time on a processor: the scheduler's count in nanoseconds where the kernel
// keeps it, else user and system time in clock ticks.
double cpu_ms(long pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e6;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::stringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; rest >> field && i <= 15; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

using bench::percentile;

}  // namespace

int main(int argc, char** argv) {
  long long messages = 1000;
  int idle_seconds = 20, keys = 300, first_seconds = 12;
  std::string live = "push", servers, user, password;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--messages") messages = std::atoll(argv[i + 1]);
    else if (a == "--idle-seconds") idle_seconds = std::atoi(argv[i + 1]);
    else if (a == "--keys") keys = std::atoi(argv[i + 1]);
    else if (a == "--first-seconds") first_seconds = std::atoi(argv[i + 1]);
    else if (a == "--live") live = argv[i + 1];
    else if (a == "--servers") servers = argv[i + 1];
    else if (a == "--user") user = argv[i + 1];
    else if (a == "--password") password = argv[i + 1];
    else {
      std::fprintf(stderr,
                   "usage: idle_bench [--messages N] [--idle-seconds S] [--keys K] [--first-seconds F]\n"
                   "                  [--live push|on|off] [--servers H:P,H:P,... --user U --password P]\n");
      return 2;
    }
  }
  idle_seconds = std::clamp(idle_seconds, 5, 600);
  keys = std::clamp(keys, 10, 5000);
  first_seconds = std::clamp(first_seconds, 1, 120);

  std::unique_ptr<bench::OwnServer> server;
  std::shared_ptr<store::TMySQLServer> admin;
  std::string where;
  const std::string state_dir = std::string(BRIVOLA_BINARY_DIR) + "/bench/idle-state";
  std::vector<std::pair<std::string, std::string>> env;
  if (servers.empty()) {
    server = std::make_unique<bench::OwnServer>(std::string(BRIVOLA_BINARY_DIR) + "/bench/idle-db");
    if (!server->ok()) return 1;
    admin = bench::chat_database(*server, "brivola_idle", false);
    env = bench::chat_environment(*server, "brivola_idle", state_dir);
    where = "server 127.0.0.1:" + std::to_string(server->port());
  } else {
    const std::string first = servers.substr(0, servers.find(','));
    const auto colon = first.rfind(':');
    if (colon == std::string::npos) return 2;
    admin = store::TMySQLServer::New(first.substr(0, colon), user, password, std::atoi(first.c_str() + colon + 1));
    if (admin->lError) return 1;
    admin->Query("CREATE DATABASE IF NOT EXISTS brivola_idle CHARACTER SET latin1");
    if (!admin->SelectDB("brivola_idle")) return 1;
    std::ifstream in(BRIVOLA_SOURCE_DIR "/store/schema.sql");
    admin->Query(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    std::system(("mkdir -p '" + state_dir + "'").c_str());
    env = {{"BRIVOLA_HOST", servers},      {"BRIVOLA_USER", user},
           {"BRIVOLA_PASSWORD", password}, {"BRIVOLA_DATABASE", "brivola_idle"},
           {"XDG_STATE_HOME", state_dir},  {"HOME", state_dir}};
    where = "servers " + servers;
  }
  if (!admin) return 1;
  env.push_back({"BRIVOLA_LIVE", live});
  const std::string room = "quiet" + std::to_string(messages);
  auto have = admin->Query("SELECT COUNT(*) FROM brivola WHERE stanza='" + room + "'");
  const auto n = static_cast<long long>(store::number_value(have->GetRow(1)->FieldGet(1LL)));
  if (n < messages) {
    std::fprintf(stderr, "idle_bench: filling room %s with %lld messages\n", room.c_str(), messages - n);
    admin->Query("INSERT INTO brivola (utente,stanza,messaggio,adesso) SELECT 'altro','" + room +
                 "',CONCAT('messaggio ',seq),NOW() FROM seq_1_to_" + std::to_string(messages - n));
  }

  e2e::Options o;
  o.argv = {e2e::brivola_path()};
  o.timeout = Ms((idle_seconds + first_seconds + 120) * 1000 + keys * 200);
  o.env = env;
  e2e::PtyTerminal term(o);
  auto at = [&](int row, int col) {
    const auto c = term.cursor();
    return c.row == row && c.col == col;
  };
  if (!bench::log_in(term, "idle", room)) return 1;
  if (!term.wait_for([&] { return at(27, 18) && term.text_at(29, 92, 1) == ":"; }, "the message field", Ms(60'000)))
    return 1;
  // Key echo: letters typed into the field and rubbed out again, a key
  // every 30-100 ms, until `count` keys or `until`, whichever comes first.
  std::mt19937 rng(3);
  int col = 18, k = 0;
  auto type_keys = [&](std::vector<double>& echo, int count, Steady::time_point until) {
    for (int typed = 0; typed < count && Steady::now() < until; ++typed, ++k) {
      const bool rub = col >= 18 + 60 || (col > 18 && k % 120 >= 60);
      const std::string key = rub ? std::string(e2e::keys::backspace) : std::string(1, static_cast<char>('a' + k % 26));
      const int want_col = rub ? col - 1 : col + 1;
      const std::string want_cell = rub ? " " : key;
      const auto sent = Steady::now();
      term.send(key);
      const int cell_col = rub ? col - 1 : col;
      if (!term.wait_for([&] { return at(27, want_col) && term.text_at(27, cell_col, 1) == want_cell; }, "the echo",
                         Ms(5000)))
        return false;
      echo.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
      col = want_col;
      const auto gap_end = Steady::now() + Ms(30 + static_cast<int>(rng() % 70));
      while (Steady::now() < gap_end) {
        term.pump();
        ::usleep(2000);
      }
    }
    return true;
  };

  // From the first key the field takes: the refresh as the screen is drawn
  // and the first timed one (five seconds in), which counts the room once,
  // both fall in this stretch.
  std::vector<double> first;
  if (!type_keys(first, 1'000'000, Steady::now() + std::chrono::seconds(first_seconds))) return 1;
  const long held = std::count_if(first.begin(), first.end(), [](double ms) { return ms > 100; });

  // Idle after the first refreshes.
  const long pid = term.pid();
  const auto settle_end = Steady::now() + Ms(7000);
  while (Steady::now() < settle_end) {
    term.pump();
    ::usleep(20'000);
  }

  const Switches sw0 = switches(pid);
  const double cpu0 = cpu_ms(pid);
  const auto t0 = Steady::now();
  const auto idle_end = t0 + std::chrono::seconds(idle_seconds);
  while (Steady::now() < idle_end) {
    term.pump();
    ::usleep(50'000);
  }
  const double idle_s = std::chrono::duration<double>(Steady::now() - t0).count();
  const Switches sw1 = switches(pid);
  const double wakeups = static_cast<double>(sw1.voluntary - sw0.voluntary) / idle_s;
  const double forced = static_cast<double>(sw1.forced - sw0.forced) / idle_s;
  const double cpu_pct = (cpu_ms(pid) - cpu0) / (idle_s * 1000) * 100;

  std::vector<double> echo;
  if (!type_keys(echo, keys, Steady::time_point::max())) return 1;
  term.send(e2e::keys::escape);
  term.wait_for_exit(Ms(10'000));

  std::printf("idle_bench: room of %lld messages, %s, BRIVOLA_LIVE=%s\n", messages, where.c_str(), live.c_str());
  std::printf(
      "idle in the message field for %.1f s: %.2f wake-ups/s, %.4f %% CPU (goals <= 2 and <= 0.05 %%); "
      "%.2f/s more switches forced by other work\n",
      idle_s, wakeups, cpu_pct, forced);
  std::printf(
      "key echo over the first %d s after login (%zu keys): median %.2f ms, max %.2f ms, %ld keys held "
      "longer than 100 ms (goal 0)\n",
      first_seconds, first.size(), percentile(first, 0.5), percentile(first, 1.0), held);
  std::printf(
      "key echo over %zu keys: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms "
      "(goals median <= 2, p99 <= 10)\n",
      echo.size(), percentile(echo, 0.5), percentile(echo, 0.9), percentile(echo, 0.99), percentile(echo, 1.0));
  return 0;
}
