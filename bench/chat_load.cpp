// A load run: N real clients (build/brivola, each in a pseudo-terminal read
// back through libvterm, as the end-to-end tests do) in one room, each typing
// a message key by key and posting it every 2-10 s for M minutes. Then it
// checks that the table holds every posted message once (nothing lost,
// nothing doubled) and that every client's view shows the room's newest 24
// after its next refresh, and prints key-echo and refresh latencies, the
// clients' CPU and memory and the server's CPU per client. Exit status 0
// only when every check holds.
//
//   build/bench/chat_load --clients 10 --minutes 0.5        (CI)
//   build/bench/chat_load --clients 50 --minutes 10         (the big run)
//   build/bench/chat_load --clients 10 --minutes 1 --live on   (the clients look for new messages)
//   build/bench/chat_load --clients 10 --minutes 1 --live on --notify none   (no tone in front of the view)
//   scripts/cluster-load.sh --clients 20 --minutes 1 --live push --scan-ms 2   (the wait for the next commit;
//                         the screens read every 2 ms, so the figure's resolution is below push's delivery)
//   build/bench/chat_load --servers 10.0.0.1:3306,10.0.0.2:3306 --user U --password P --database D
//                         [--server-pids PID,PID]   (local servers: their CPU is read)
//   build/bench/chat_load --chaos --clients 10 --minutes 10     (a bad network)
//   build/bench/chat_load --clients 10 --minutes 60 --sample-seconds 60   (soak)
//
// With --chaos each client reaches the servers through two relays of its
// own on loopback (its host list names both), and faults come to them at
// random (bench/support/load_faults.h): latency, bandwidth limits, stalls,
// cuts, refusals. A post the chat reports as not sent is posted again once
// its next refresh shows it is not in the room, as a user would; a client
// may end, if it ends with its report and the text of its message on
// standard error. With --sample-seconds every client's resident size,
// descriptors and CPU are sampled that often and their slopes printed.
//
// Without --servers it starts a server of its own (127.0.0.1, a free port,
// data under build/bench/load-db) and stops it at the end; with --servers
// the clients are spread over the endpoints in turn (each names them all,
// its own first, and moves to the next when its own goes), and the room is one of
// this run's own, so earlier rows do not count. Everything is bounded: the
// typing stops after M minutes, and every wait has a deadline.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/load_faults.h"
#include "bench/support/own_server.h"
#include "bench/support/process_samples.h"
#include "console/base/text.h"
#include "store/tmysql.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

struct Endpoint {
  std::string host;
  int port = 3306;
};

struct Settings {
  int clients = 10;
  double minutes = 0.5;
  std::vector<Endpoint> servers;  // empty: a server of our own
  std::vector<long> server_pids;  // with --servers: local servers whose CPU is read
  std::string user = bench::OwnServer::kUser;
  std::string password = bench::OwnServer::kPassword;
  std::string database = "brivola_load";
  unsigned seed = 1;
  std::string live = "off";    // the clients' BRIVOLA_LIVE: push, the look, or neither
  std::string notify = "all";  // the clients' BRIVOLA_NOTIFY: when the tone sounds
  bool chaos = false;
  bool verbose = false;     // each fault as it comes
  double fault_every = 20;  // seconds between faults per client, on average
  int read_timeout = 0;     // 0: the chat's own default (10 under --chaos)
  double sample_seconds = 0;
  double settle_minutes = 2;
  int scan_ms = 100;  // how often the screens are read for others' posts
  // Each client posts every lo to hi ms (--post-every LO-HI, in seconds).
  int post_lo_ms = 2000, post_hi_ms = 10000;
};

void usage() {
  std::fprintf(stderr,
               "usage: chat_load [--clients N] [--minutes M] [--servers HOST:PORT[,HOST:PORT...]]\n"
               "                 [--user U] [--password P] [--database D] [--seed S]\n"
               "                 [--chaos] [--verbose] [--fault-every SECONDS] [--read-timeout SECONDS]\n"
               "                 [--sample-seconds S] [--settle-minutes M] [--live push|on|off]\n"
               "                 [--notify all|mention|none] [--server-pids PID[,PID...]] [--scan-ms MS]\n"
               "                 [--post-every LO-HI]   (seconds between a client's posts; 2-10)\n");
}

std::vector<std::string> comma_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) items.push_back(item);
  return items;
}

std::optional<Settings> parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--chaos" || a == "--verbose") {
      (a == "--chaos" ? s.chaos : s.verbose) = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string v = argv[++i];
    if (a == "--clients") s.clients = std::atoi(v.c_str());
    else if (a == "--minutes") s.minutes = std::atof(v.c_str());
    else if (a == "--user") s.user = v;
    else if (a == "--password") s.password = v;
    else if (a == "--database") s.database = v;
    else if (a == "--seed") s.seed = static_cast<unsigned>(std::atoi(v.c_str()));
    else if (a == "--live") s.live = v;
    else if (a == "--notify") s.notify = v;
    else if (a == "--fault-every") s.fault_every = std::atof(v.c_str());
    else if (a == "--read-timeout") s.read_timeout = std::atoi(v.c_str());
    else if (a == "--sample-seconds") s.sample_seconds = std::atof(v.c_str());
    else if (a == "--settle-minutes") s.settle_minutes = std::atof(v.c_str());
    else if (a == "--scan-ms") s.scan_ms = std::atoi(v.c_str());
    else if (a == "--post-every") {
      const auto dash = v.find('-');
      if (dash == std::string::npos) return std::nullopt;
      s.post_lo_ms = static_cast<int>(std::atof(v.c_str()) * 1000);
      s.post_hi_ms = static_cast<int>(std::atof(v.c_str() + dash + 1) * 1000);
    } else if (a == "--server-pids") {
      for (const std::string& item : comma_list(v)) s.server_pids.push_back(std::atol(item.c_str()));
    } else if (a == "--servers") {
      for (const std::string& item : comma_list(v)) {
        const auto colon = item.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        s.servers.push_back({item.substr(0, colon), std::atoi(item.c_str() + colon + 1)});
      }
    } else {
      return std::nullopt;
    }
  }
  if (s.clients < 1 || s.clients > 99 || !(s.minutes > 0) || s.minutes > 120) return std::nullopt;
  if (!(s.fault_every >= 1) || s.read_timeout < 0 || s.sample_seconds < 0) return std::nullopt;
  if (s.scan_ms < 1 || s.scan_ms > 1000) return std::nullopt;
  if (s.post_lo_ms < 1000 || s.post_hi_ms < s.post_lo_ms || s.post_hi_ms > 600000) return std::nullopt;
  if (s.chaos && s.read_timeout == 0) s.read_timeout = 10;
  return s;
}

double ms_between(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Percentiles {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  std::string line() {
    if (v.empty()) return "no samples";
    std::sort(v.begin(), v.end());
    auto at = [&](double p) {
      return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
    };
    char buf[160];
    std::snprintf(buf, sizeof buf, "median %.1f  p90 %.1f  p99 %.1f  max %.1f ms  (%zu samples)", at(0.5), at(0.9),
                  at(0.99), v.back(), v.size());
    return buf;
  }
};

// Retrying: the chat said "Not sent"; Ended: the client ended by itself
// (allowed under --chaos when it said why).
enum class Phase { Form, RoomField, Joining, Waiting, Typing, Posting, Retrying, Stopped, Ended };

struct Client {
  int index = 0;
  std::string nick;
  std::unique_ptr<e2e::PtyTerminal> term;
  Phase phase = Phase::Form;
  Steady::time_point started, next_post, last_enter, next_key;
  std::string text;  // the message being typed
  std::size_t typed = 0;
  bool echo_pending = false;
  Steady::time_point key_sent, retry_at;
  int retries = 0;
  bool left_field = false;
  bool alert_answered = false;  // the chat took the Enter: the cursor left the field
  std::set<std::string> seen;   // message tags already seen on this screen
  double cpu_ms = 0;
  long peak_kib = 0;
};

// The tag that makes a message unique: "c07 m0012".
std::string tag_of(int client, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "c%02d m%04d", client, n);
  return buf;
}

std::string trimmed(const std::string& s) { return console::trim(s); }

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it happens, also in a log
  std::optional<Settings> parsed = parse(argc, argv);
  if (!parsed) {
    usage();
    return 2;
  }
  Settings cfg = *parsed;
  std::unique_ptr<bench::OwnServer> own;
  if (cfg.servers.empty()) {
    own = std::make_unique<bench::OwnServer>(std::string(BRIVOLA_BINARY_DIR) + "/bench/load-db");
    if (!own->ok()) {
      std::fprintf(stderr, "chat_load: the server did not start\n");
      return 1;
    }
    cfg.servers.push_back({"127.0.0.1", own->port()});
  }

  // The administrator's connection: table, checks.
  auto admin = store::TMySQLServer::New(cfg.servers[0].host, cfg.user, cfg.password, cfg.servers[0].port);
  if (admin->lError) {
    std::fprintf(stderr, "chat_load: cannot connect to %s:%d: %s\n", cfg.servers[0].host.c_str(), cfg.servers[0].port,
                 admin->Error().c_str());
    return 1;
  }
  if (own) admin->Query("CREATE DATABASE IF NOT EXISTS " + cfg.database + " CHARACTER SET latin1");
  if (!admin->SelectDB(cfg.database)) {
    std::fprintf(stderr, "chat_load: no database %s\n", cfg.database.c_str());
    return 1;
  }
  if (own) {
    std::ifstream in(BRIVOLA_SOURCE_DIR "/store/schema.sql");
    const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (admin->Query(schema)->lError) {
      std::fprintf(stderr, "chat_load: cannot make the table: %s\n", admin->Error().c_str());
      return 1;
    }
  }
  char room_buf[16];
  std::snprintf(room_buf, sizeof room_buf, "load%05ld%04x", static_cast<long>(::getpid()) % 100000,
                static_cast<unsigned>(std::time(nullptr)) & 0xffffu);
  const std::string room = room_buf;
  const std::string state_dir = std::string(BRIVOLA_BINARY_DIR) + "/bench/load-state";
  std::system(("mkdir -p '" + state_dir + "'").c_str());

  // Under --chaos the clients reach the servers only through the relays.
  std::unique_ptr<bench::LoadFaults> faults;
  Steady::time_point faults_began{};
  if (cfg.chaos) {
    std::vector<int> ports;
    for (const Endpoint& e : cfg.servers) {
      if (e.host.rfind("127.", 0) != 0 && e.host != "localhost") {
        std::fprintf(stderr, "chat_load: --chaos relays only to servers on loopback, not %s\n", e.host.c_str());
        return 2;
      }
      ports.push_back(e.port);
    }
    faults = std::make_unique<bench::LoadFaults>(cfg.clients, ports, cfg.fault_every, cfg.seed);
    faults_began = Steady::now();
    if (cfg.verbose) faults->log_to(stdout);
    if (!faults->ok()) {
      std::fprintf(stderr, "chat_load: a relay could not listen\n");
      return 1;
    }
  }

  std::mt19937 rng(cfg.seed);
  auto uniform_ms = [&](int lo, int hi) {
    return Ms(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
  };
  const auto run_for = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(cfg.minutes * 60));
  const Ms budget = std::chrono::duration_cast<Ms>(run_for) + Ms(180'000);

  std::vector<Client> clients(static_cast<std::size_t>(cfg.clients));
  for (int i = 0; i < cfg.clients; ++i) {
    Client& c = clients[static_cast<std::size_t>(i)];
    c.index = i;
    c.nick = "load" + std::to_string(i);
    // Each client names every server, beginning with its own share of them:
    // the clients spread over the servers and can move on when one goes.
    const std::size_t first = static_cast<std::size_t>(i) % cfg.servers.size();
    std::string hosts;
    for (std::size_t k = 0; k < cfg.servers.size(); ++k) {
      const Endpoint& e = cfg.servers[(first + k) % cfg.servers.size()];
      hosts += (k ? "," : "") + e.host + ":" + std::to_string(e.port);
    }
    if (faults) hosts = faults->hosts(i);
    e2e::Options o;
    o.argv = {e2e::brivola_path()};
    o.timeout = budget;
    o.env = {{"BRIVOLA_HOST", hosts},
             {"BRIVOLA_USER", cfg.user},
             {"BRIVOLA_PASSWORD", cfg.password},
             {"BRIVOLA_DATABASE", cfg.database},
             {"XDG_STATE_HOME", state_dir},
             {"HOME", state_dir}};
    o.env.push_back({"BRIVOLA_LIVE", cfg.live});
    o.env.push_back({"BRIVOLA_NOTIFY", cfg.notify});
    if (cfg.read_timeout > 0) o.env.push_back({"BRIVOLA_READ_TIMEOUT", std::to_string(cfg.read_timeout)});
    c.term = std::make_unique<e2e::PtyTerminal>(o);
    c.started = Steady::now();
  }
  std::printf("chat_load: %d clients, %.2f minutes, look for new messages %s, tone %s, room %s, server%s", cfg.clients,
              cfg.minutes, cfg.live.c_str(), cfg.notify.c_str(), room.c_str(), cfg.servers.size() > 1 ? "s" : "");
  for (const Endpoint& e : cfg.servers) std::printf(" %s:%d", e.host.c_str(), e.port);
  std::printf("\n");
  std::fflush(stdout);

  Percentiles echo, own_view, others_view;
  std::map<std::string, Steady::time_point> posted;  // tag -> Enter
  std::map<std::string, std::string> posted_text;    // tag -> whole message
  int next_number = 0;
  int failures = 0;
  int stored_though_unsent = 0;
  bool calmed = false;
  std::unique_ptr<bench::ProcessSamples> samples;
  Steady::time_point next_sample{};
  Steady::time_point next_status = Steady::now() + Ms(60'000);
  Steady::time_point chat_start{};
  // The servers' CPU: our own server's, or the named local ones' (a cluster's
  // nodes); -1 when one is not readable (gone, or not on this machine).
  auto servers_cpu_ns = [&]() -> std::int64_t {
    if (own) return own->cpu_ns();
    if (cfg.server_pids.empty()) return -1;
    std::int64_t total = 0;
    for (const long pid : cfg.server_pids) {
      const std::int64_t ns = bench::process_cpu_ns(pid);
      if (ns < 0) return -1;
      total += ns;
    }
    return total;
  };
  std::int64_t server_cpu0 = -1;
  bool all_joined = false;
  Steady::time_point stop_at = Steady::now() + Ms(120'000);  // joining has two minutes
  const std::string filler = "parole di prova per il carico";

  // The main loop: every terminal is read without waiting, each client's
  // next step taken when due, then a 1 ms pause.
  auto pump_all = [&] {
    for (Client& c : clients) c.term->pump();
  };
  Steady::time_point last_scan = Steady::now();
  for (;;) {
    pump_all();
    const auto now = Steady::now();
    bool stopping = all_joined && now >= stop_at;
    for (Client& c : clients) {
      e2e::PtyTerminal& t = *c.term;
      if (!t.running() && c.phase != Phase::Stopped && c.phase != Phase::Ended) {
        // Under --chaos a client may give up on the network, saying so: a
        // status of 1 and its report on standard error.
        const bool said_why =
            cfg.chaos && t.exit_status().code == 1 && t.stderr_text().find("Error") != std::string::npos;
        std::fprintf(stderr, "chat_load: client %d ended%s: %s\n%s\n", c.index,
                     said_why ? " with its report" : " early", t.exit_status().describe().c_str(),
                     t.stderr_text().c_str());
        c.phase = Phase::Ended;
        if (!said_why) ++failures;
        continue;
      }
      const e2e::CursorState cur = t.cursor();
      // A client that gave up shows its error box and waits for a key, as
      // for a person; the key ends it with its report.
      if (cfg.chaos && !c.alert_answered) {
        const int row = t.find_row("Error ");
        if (row >= 2 && row <= 25 && t.find_row(" Quit ") > row) {
          t.send(e2e::keys::enter);
          c.alert_answered = true;
          continue;
        }
      }
      switch (c.phase) {
        case Phase::Form:
          if (cur.row == 5 && cur.col == 55 && t.text_at(7, 30, 13) == "Room (stanza)") {
            t.send(c.nick);
            t.send(e2e::keys::enter);
            c.phase = Phase::RoomField;
          }
          break;
        case Phase::RoomField:
          if (cur.row == 7 && cur.col == 55) {
            t.send(room);
            t.send(e2e::keys::enter);
            c.phase = Phase::Joining;
          }
          break;
        case Phase::Joining:
          if (t.text_at(29, 1, 24) == "Special for QUADRIFOGLIO" && cur.row == 27 && cur.col == 18 &&
              t.text_at(29, 92, 1) == ":") {
            c.phase = Phase::Waiting;
            c.next_post = now + uniform_ms(0, 8000);
          }
          break;
        case Phase::Waiting:
          if (stopping) {
            c.phase = Phase::Stopped;
          } else if (now >= c.next_post) {
            const std::string tag = tag_of(c.index, next_number++);
            c.text = tag + " " + filler.substr(0, rng() % filler.size());
            while (!c.text.empty() && c.text.back() == ' ') c.text.pop_back();
            c.typed = 0;
            c.echo_pending = false;
            c.next_key = now;
            c.phase = Phase::Typing;
          }
          break;
        case Phase::Typing:
          if (c.echo_pending) {
            // The key shows in the field at the column it was typed into.
            const int col = 18 + static_cast<int>(c.typed) - 1;
            if (t.text_at(27, col, 1) == std::string(1, c.text[c.typed - 1]) && cur.col == col + 1) {
              echo.add(ms_between(c.key_sent, now));
              if (cfg.verbose && ms_between(c.key_sent, now) > 1000)
                std::printf("slow echo at %.1f s: client %d, %.0f ms\n",
                            std::chrono::duration<double>(c.key_sent - faults_began).count(), c.index,
                            ms_between(c.key_sent, now));
              c.echo_pending = false;
              c.next_key = now + uniform_ms(20, 80);
            }
          } else if (now >= c.next_key) {
            if (c.typed < c.text.size()) {
              t.send(std::string(1, c.text[c.typed++]));
              c.key_sent = Steady::now();
              c.echo_pending = true;
            } else {
              t.send(e2e::keys::enter);
              c.left_field = false;
              c.last_enter = Steady::now();
              const std::string tag = c.text.substr(0, 9);
              posted[tag] = c.last_enter;
              posted_text[tag] = c.text;
              c.phase = Phase::Posting;
            }
          }
          break;
        case Phase::Posting: {
          // Posted and refreshed: the field is empty again and the message
          // stands in the view.
          const std::string tag = c.text.substr(0, 9);
          if (cur.row != 27 || t.text_at(28, 18, 7) == "Wait...") c.left_field = true;
          if (cur.row == 27 && cur.col == 18 && t.text_at(27, 18, 9) == std::string(9, ' ') && t.find_row(tag) >= 2) {
            own_view.add(ms_between(c.last_enter, now));
            c.seen.insert(tag);
            c.phase = Phase::Waiting;
            c.next_post =
                c.last_enter + uniform_ms(cfg.post_lo_ms, cfg.post_hi_ms) - Ms(static_cast<int>(c.text.size()) * 50);
          } else if (c.left_field && cur.row == 27 && t.text_at(28, 58, 9) == "Not sent:" &&
                     t.text_at(27, 18, 9) == tag) {
            // Offered again in the field: look at the room after the next
            // refresh before posting it again.
            c.phase = Phase::Retrying;
            c.retry_at = now + Ms(6000);
            ++c.retries;
          }
          break;
        }
        case Phase::Retrying: {
          if (now < c.retry_at) break;
          const std::string tag = c.text.substr(0, 9);
          const int row = t.find_row(tag);
          if (row >= 2 && row <= 25) {
            // The room has it after all: the field is emptied, not posted.
            ++stored_though_unsent;
            std::fprintf(stderr, "chat_load: stored though reported not sent: %s\n", c.text.c_str());
            t.send(e2e::keys::home);
            t.send("\x19");  // Ctrl+Y: to the end of the field
            c.phase = Phase::Waiting;
            c.next_post = now + uniform_ms(cfg.post_lo_ms, cfg.post_hi_ms);
          } else {
            t.send(e2e::keys::enter);
            c.left_field = false;
            c.phase = Phase::Posting;
          }
          break;
        }
        case Phase::Stopped:
        case Phase::Ended: break;
      }
    }
    if (!all_joined && std::none_of(clients.begin(), clients.end(), [](const Client& c) {
          return c.phase == Phase::Form || c.phase == Phase::RoomField || c.phase == Phase::Joining;
        })) {
      all_joined = true;
      chat_start = now;
      stop_at = now + run_for;
      server_cpu0 = servers_cpu_ns();
      std::printf("chat_load: all %d clients in the chat after %.1f s\n", cfg.clients,
                  ms_between(clients[0].started, now) / 1000);
      std::fflush(stdout);
      if (cfg.sample_seconds > 0) {
        std::vector<long> pids;
        for (const Client& c : clients) pids.push_back(static_cast<long>(c.term->pid()));
        samples = std::make_unique<bench::ProcessSamples>(pids);
        next_sample = now;
      }
    }
    // Faults only while the clients post; the last posts go through calm.
    if (faults && all_joined) {
      if (now < stop_at) {
        faults->tick(now);
      } else if (!calmed) {
        faults->calm();
        calmed = true;
      }
    }
    if (samples && now >= next_sample && now < stop_at + Ms(1000)) {
      samples->take(ms_between(chat_start, now) / 1000);
      next_sample += std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(cfg.sample_seconds));
      if (samples->rounds() % 10 == 1) {
        std::printf("chat_load: sample round %zu at minute %.1f\n", samples->rounds(),
                    ms_between(chat_start, now) / 60000);
        std::fflush(stdout);
      }
    }
    if (!all_joined && now >= stop_at) {
      std::fprintf(stderr, "chat_load: not every client reached the chat within two minutes\n");
      return 1;
    }
    // Other clients' posts arriving on each screen, looked for every
    // --scan-ms (the figure's resolution: 100 ms by default).
    if (now - last_scan >= Ms(cfg.scan_ms)) {
      last_scan = now;
      for (Client& c : clients) {
        for (int row = 2; row <= 25; ++row) {
          const std::string tag = c.term->text_at(row, 28, 9);
          if (tag[0] != 'c' || c.seen.count(tag)) continue;
          auto p = posted.find(tag);
          if (p == posted.end()) continue;
          c.seen.insert(tag);
          others_view.add(ms_between(p->second, now));
        }
      }
    }
    if (std::all_of(clients.begin(), clients.end(),
                    [](const Client& c) { return c.phase == Phase::Stopped || c.phase == Phase::Ended; }))
      break;
    // The last posts have three minutes after the end; a client still at
    // one then is stuck, and the run ends without it.
    if (all_joined && now >= stop_at + Ms(180'000)) {
      for (Client& c : clients) {
        if (c.phase == Phase::Stopped || c.phase == Phase::Ended) continue;
        std::fprintf(stderr, "chat_load: client %d stuck (phase %d, message \"%s\"):\n%s\n", c.index,
                     static_cast<int>(c.phase), c.text.c_str(), c.term->dump().c_str());
        c.phase = Phase::Stopped;
        ++failures;
      }
      break;
    }
    if (now >= next_status) {
      next_status = now + Ms(60'000);
      int in_phase[9] = {};
      for (const Client& c : clients) ++in_phase[static_cast<int>(c.phase)];
      std::printf(
          "chat_load: %.1f min: %zu posted; waiting %d, typing %d, posting %d, retrying %d, stopped %d, "
          "ended %d\n",
          all_joined ? ms_between(chat_start, now) / 60000 : 0.0, posted.size(), in_phase[3], in_phase[4], in_phase[5],
          in_phase[6], in_phase[7], in_phase[8]);
    }
    ::usleep(1000);
  }
  const auto chat_end = Steady::now();
  const std::int64_t server_cpu1 = servers_cpu_ns();

  // The table: every posted message once, nothing else in the room.
  int lost = 0, doubled = 0, strangers = 0, reported = 0;
  // A message whose client ended saying it was not sent is not lost.
  auto reported_unsent = [&](const std::string& tag, const std::string& text) {
    const std::size_t i = static_cast<std::size_t>(std::atoi(tag.c_str() + 1));
    return i < clients.size() && clients[i].phase == Phase::Ended &&
           clients[i].term->stderr_text().find("Not sent, your message was: " + text) != std::string::npos;
  };
  {
    auto q = admin->Query("SELECT messaggio, COUNT(*) FROM brivola WHERE stanza='" + room + "' GROUP BY messaggio");
    std::map<std::string, long long> rows;
    for (long long i = 1; i <= q->LastRec(); ++i) {
      auto row = q->GetRow(i);
      rows[trimmed(std::get<std::string>(row->FieldGet(1LL)))] =
          static_cast<long long>(store::number_value(row->FieldGet(2LL)));
    }
    for (const auto& [tag, text] : posted_text) {
      auto r = rows.find(text);
      if (r == rows.end() && reported_unsent(tag, text)) {
        ++reported;
      } else if (r == rows.end()) {
        ++lost;
        std::fprintf(stderr, "chat_load: lost: %s\n", text.c_str());
      } else if (r->second != 1) {
        ++doubled;
        std::fprintf(stderr, "chat_load: %lld times: %s\n", r->second, text.c_str());
      }
    }
    for (const auto& [text, n] : rows) {
      if (!posted_text.count(text.substr(0, 9)) || posted_text[text.substr(0, 9)] != text) {
        ++strangers;
        std::fprintf(stderr, "chat_load: not posted by this run: %s\n", text.c_str());
      }
    }
  }

  // Every view shows the newest 24 after its next refresh.
  std::vector<std::pair<std::string, std::string>> newest;  // author, message; newest first
  {
    auto q =
        admin->Query("SELECT utente, messaggio FROM brivola WHERE stanza='" + room + "' ORDER BY id DESC LIMIT 24");
    for (long long i = 1; i <= q->LastRec(); ++i) {
      auto row = q->GetRow(i);
      newest.emplace_back(trimmed(std::get<std::string>(row->FieldGet(1LL))),
                          trimmed(std::get<std::string>(row->FieldGet(2LL))));
    }
  }
  auto view_matches = [&](const e2e::PtyTerminal& t) {
    for (std::size_t i = 0; i < 24; ++i) {
      const int row = 25 - static_cast<int>(i);
      const std::string author = trimmed(t.text_at(row, 12, 15));
      const std::string message = trimmed(t.text_at(row, 28, 70));
      if (i < newest.size() ? (author != newest[i].first || message != newest[i].second)
                            : !(author.empty() && message.empty()))
        return false;
    }
    return true;
  };
  // Clients that ended by themselves (allowed only under --chaos) are out
  // of the checks below.
  const int running = static_cast<int>(
      std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.phase != Phase::Ended; }));
  int views_ok = 0;
  const auto view_deadline = Steady::now() + Ms(15'000);  // one refresh period and slack
  std::vector<bool> matched(clients.size(), false);
  while (Steady::now() < view_deadline && views_ok < running) {
    pump_all();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!matched[i] && clients[i].term->running() && view_matches(*clients[i].term)) {
        matched[i] = true;
        ++views_ok;
      }
    }
    ::usleep(5000);
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (!matched[i] && clients[i].phase != Phase::Ended)
      std::fprintf(stderr, "chat_load: client %zu does not show the newest 24:\n%s\n", i,
                   clients[i].term->dump().c_str());
  }

  // The clients' own cost, read before they leave.
  double cpu_total = 0, cpu_max = 0;
  long rss_max = 0, rss_sum = 0;
  for (Client& c : clients) {
    if (c.phase == Phase::Ended) continue;
    c.cpu_ms = bench::process_cpu_ms(c.term->pid());
    c.peak_kib = bench::peak_rss_kib(c.term->pid());
    const double life = ms_between(c.started, Steady::now());
    cpu_total += c.cpu_ms / life;
    cpu_max = std::max(cpu_max, c.cpu_ms / life);
    rss_max = std::max(rss_max, c.peak_kib);
    rss_sum += c.peak_kib;
  }
  for (Client& c : clients)
    if (c.phase != Phase::Ended) c.term->send(e2e::keys::escape);
  int clean_exits = 0;
  for (Client& c : clients) {
    if (c.phase != Phase::Ended && c.term->wait_for_exit(Ms(10'000)) && c.term->exit_status().code == 0) ++clean_exits;
  }

  const double minutes_run = ms_between(chat_start, chat_end) / 60'000;
  std::printf("posted %zu messages in %.2f minutes (%.1f per second)\n", posted_text.size(), minutes_run,
              static_cast<double>(posted_text.size()) / (minutes_run * 60));
  std::printf("table: %d lost, %d doubled, %d not posted by this run\n", lost, doubled, strangers);
  if (cfg.chaos) {
    int retries = 0;
    for (const Client& c : clients) retries += c.retries;
    std::printf(
        "under faults: %d posts reported not sent and posted again, %d stored though reported not sent, "
        "%d not sent and reported so by a client that ended\n",
        retries, stored_though_unsent, reported);
    std::printf("clients still in the chat at the end: %d of %d; ended with their report: %d\n", running, cfg.clients,
                cfg.clients - running);
    std::printf("%s\n", faults->summary().c_str());
  }
  std::printf("views showing the newest 24 after the next refresh: %d of %d\n", views_ok, running);
  std::printf("clients that left by Escape with status 0: %d of %d\n", clean_exits, running);
  std::printf("key echo (key sent -> shown in the field): %s\n", echo.line().c_str());
  if (cfg.chaos) {
    const auto slow = std::count_if(echo.v.begin(), echo.v.end(), [](double ms) { return ms > 1000; });
    std::printf("key echoes slower than 1 s (a key typed while a refresh waits on the network): %ld\n",
                static_cast<long>(slow));
  }
  std::printf("post -> own view (Enter -> message shown, insert and refresh): %s\n", own_view.line().c_str());
  std::printf("post -> other clients' views (only messages still among the newest 24): %s\n",
              others_view.line().c_str());
  std::printf("client CPU: mean %.2f %%, max %.2f %% of a core; client peak RSS: mean %.1f MB, max %.1f MB\n",
              100 * cpu_total / std::max(running, 1), 100 * cpu_max,
              static_cast<double>(rss_sum) / std::max(running, 1) / 1024, static_cast<double>(rss_max) / 1024);
  if (samples) std::printf("%s", samples->report(cfg.settle_minutes * 60).c_str());
  if (server_cpu0 >= 0 && server_cpu1 >= 0) {
    const double seconds = ms_between(chat_start, chat_end) / 1000;
    const double per_client = static_cast<double>(server_cpu1 - server_cpu0) / 1e9 / seconds / cfg.clients;
    std::printf("server CPU per client: %.3f %% of a core (%.1f %% in all)\n", 100 * per_client,
                100 * per_client * cfg.clients);
  } else {
    std::printf("server CPU: not readable (the servers are not this run's own, or one of them went)\n");
  }
  const bool ok = failures == 0 && lost == 0 && doubled == 0 && strangers == 0 && views_ok == running &&
                  clean_exits == running && !posted_text.empty();
  std::printf("chat_load: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
