// The commands for scripts, timed as a script sees them: `brivola post` of
// one message from start to exit, and of 1,000 lines from a pipe; `brivola
// read --follow` delivery (a row committed by another connection to its
// line on the follow's output: median, p90, p99, max) and what a follow
// costs the server each second (statements and the server's CPU, against
// the same time with no follow). Prints figures; asserts nothing.
//
//   build/bench/script_bench [--posts N] [--deliveries N] [--idle-seconds S]
//
// It starts its own server (127.0.0.1, a free port, data under
// build/bench/script-db) and stops it at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/chat_database.h"
#include "bench/support/own_server.h"
#include "store/tmysql.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void print_spread(const char* what, const std::vector<double>& v) {
  std::printf("%-44s n=%zu  median %.1f  p90 %.1f  p99 %.1f  max %.1f ms\n", what, v.size(), percentile(v, 0.5),
              percentile(v, 0.9), percentile(v, 0.99), v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
}

// build/brivola with `args`; standard input and output on pipes when asked
// (the other end given back), else /dev/null.
struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input, to write
  int out = -1;  // its standard output, to read
};

Child spawn(const std::vector<std::string>& args, bool pipe_in, bool pipe_out) {
  Child c;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if ((pipe_in && ::pipe(in) != 0) || (pipe_out && ::pipe(out) != 0)) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe_in) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (pipe_out) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> text = {std::string(BRIVOLA_BINARY_DIR) + "/brivola"};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_in) {
    ::close(in[0]);
    c.in = in[1];
  }
  if (pipe_out) {
    ::close(out[1]);
    c.out = out[0];
  }
  return c;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long long number(store::TMySQLServer& db, const std::string& sql) {
  auto r = db.Query(sql);
  if (r->lError || r->LastRec() < 1) return -1;
  // SHOW STATUS gives its value as text in the second column.
  const store::FieldValue v = r->GetRow(1)->FieldGet(r->nNumFields > 1 ? 2LL : 1LL);
  if (const auto* text = std::get_if<std::string>(&v))
    return static_cast<long long>(store::number_value(store::read_number(*text)));
  return static_cast<long long>(store::number_value(v));
}

}  // namespace

int main(int argc, char** argv) {
  int posts = 30, deliveries = 60, idle_seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--posts") posts = std::atoi(argv[i + 1]);
    else if (a == "--deliveries") deliveries = std::atoi(argv[i + 1]);
    else if (a == "--idle-seconds") idle_seconds = std::atoi(argv[i + 1]);
  }
  posts = std::clamp(posts, 1, 1000);
  deliveries = std::clamp(deliveries, 5, 1000);
  idle_seconds = std::clamp(idle_seconds, 5, 600);

  bench::OwnServer server(std::string(BRIVOLA_BINARY_DIR) + "/bench/script-db");
  if (!server.ok()) return 1;
  auto admin = bench::chat_database(server, "brivola_script", true);
  if (!admin) return 1;
  // Some history, so the reads are not of an empty table.
  admin->Query(
      "INSERT INTO brivola (utente,stanza,messaggio,adesso) SELECT 'altro','r',CONCAT('messaggio ',seq),NOW() FROM "
      "seq_1_to_10000");
  ::setenv("BRIVOLA_HOST", "127.0.0.1", 1);
  ::setenv("BRIVOLA_PORT", std::to_string(server.port()).c_str(), 1);
  ::setenv("BRIVOLA_USER", bench::OwnServer::kUser, 1);
  ::setenv("BRIVOLA_PASSWORD", bench::OwnServer::kPassword, 1);
  ::setenv("BRIVOLA_DATABASE", "brivola_script", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const std::string home = std::string(BRIVOLA_BINARY_DIR) + "/bench/script-home";
  std::system(("mkdir -p '" + home + "'").c_str());
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);

  std::printf("script_bench: MariaDB on 127.0.0.1:%d, room of 10000 messages\n", server.port());

  // One message, start to exit.
  std::vector<double> one;
  for (int i = 0; i < posts; ++i) {
    const auto t = Steady::now();
    const Child c = spawn({"post", "r", "one message " + std::to_string(i)}, false, false);
    if (wait_exit(c.pid) != 0) std::fprintf(stderr, "script_bench: a post failed\n");
    one.push_back(ms_since(t));
  }
  print_spread("post of one message, start to exit", one);

  // 1,000 lines through a pipe.
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "line " + std::to_string(i) + " of a thousand from a pipe\n";
  std::vector<double> thousand;
  for (int run = 0; run < 3; ++run) {
    const std::int64_t cpu0 = server.cpu_ns();
    const auto t = Steady::now();
    Child c = spawn({"post", "r"}, true, false);
    for (std::size_t off = 0; off < lines.size();) {
      const ssize_t n = ::write(c.in, lines.data() + off, lines.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(c.in);
    if (wait_exit(c.pid) != 0) std::fprintf(stderr, "script_bench: the pipe's post failed\n");
    thousand.push_back(ms_since(t));
    std::printf("post of 1000 lines from a pipe, run %d: %.0f ms (%.2f ms a line), server CPU %.0f ms\n", run + 1,
                thousand.back(), thousand.back() / 1000, static_cast<double>(server.cpu_ns() - cpu0) / 1e6);
  }

  // The server's cost with no follow, then with one in a quiet room.
  const auto cost = [&](const char* what) {
    const long long q0 = number(*admin, "SHOW GLOBAL STATUS LIKE 'Questions'");
    const std::int64_t cpu0 = server.cpu_ns();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const long long q1 = number(*admin, "SHOW GLOBAL STATUS LIKE 'Questions'");
    const double cpu = static_cast<double>(server.cpu_ns() - cpu0) / 1e6;
    // The two status reads are the bench's own.
    std::printf("%-44s %.2f statements/s, server CPU %.3f ms/s (%.4f %% of a core)\n", what,
                static_cast<double>(q1 - q0 - 1) / idle_seconds, cpu / idle_seconds, cpu / idle_seconds / 10);
  };
  cost("no follow, quiet room:");
  Child follow = spawn({"read", "r", "--follow", "--last", "0"}, false, true);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  cost("one follow, quiet room:");

  // Delivery: a row committed by another connection, at a random moment of
  // the follow's second, to its line read from the follow's output.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> gap_ms(300, 1700);
  std::vector<double> delivered;
  std::string pending;
  const std::int64_t cpu0 = server.cpu_ns();
  const auto busy_start = Steady::now();
  const long long q0 = number(*admin, "SHOW GLOBAL STATUS LIKE 'Questions'");
  for (int i = 0; i < deliveries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
    const std::string mark = "delivery " + std::to_string(i);
    auto r =
        admin->Query("INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('bench','r','" + mark + "',NOW())");
    const auto t = Steady::now();  // committed (autocommit) when the answer is here
    if (r->lError) break;
    const std::string want = "bench: " + mark + "\n";
    bool seen = false;
    while (!seen && ms_since(t) < 30'000) {
      pollfd p = {follow.out, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(follow.out, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      if (pending.find(want) != std::string::npos) {
        delivered.push_back(ms_since(t));
        seen = true;
        pending.clear();
      }
    }
    if (!seen) std::fprintf(stderr, "script_bench: %s never printed\n", mark.c_str());
  }
  const double busy_s = ms_since(busy_start) / 1000;
  const long long q1 = number(*admin, "SHOW GLOBAL STATUS LIKE 'Questions'");
  print_spread("follow delivery (commit to line printed)", delivered);
  std::printf("%-44s %.2f statements/s (the bench's inserts %.2f/s), server CPU %.3f ms/s\n",
              "one follow, a post every 0.3-1.7 s:", static_cast<double>(q1 - q0 - 1) / busy_s,
              static_cast<double>(delivered.size()) / busy_s,
              static_cast<double>(server.cpu_ns() - cpu0) / 1e6 / busy_s);
  ::kill(follow.pid, SIGTERM);
  std::printf("follow ended by SIGTERM with status %d\n", wait_exit(follow.pid));
  return 0;
}
