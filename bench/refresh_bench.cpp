// The message-view refresh in rooms of 1,000, 100,000 and 1,000,000
// messages, side by side: the client's refresh (chat::VISUALIZZAMESSAGGI,
// headless) with nothing new and with 10 new messages before each, next to
// the original two statements (every row of the room, then the newest 24)
// through the bare C client library; the server's CPU time per refresh and
// the client's peak resident size; the look for new messages and a page of
// older messages at several depths, with the server's plan for each.
// Prints figures; asserts nothing.
//
// It starts its own server (127.0.0.1, a free port, data under
// build/bench/refresh-db, kept for later runs; the first run fills about
// 1.1 million rows) and stops it at the end. Runs are bounded by count.
//   build/bench/refresh_bench
//
// Time in the client runs on a clock whose sleeps cost nothing and that
// moves five seconds between refreshes, as the timed key does, so the
// count's settled mark moves as in a real run.
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bare_sql.h"
#include "bench/support/own_server.h"
#include "bench/support/percentile.h"
#include "chat/chat.h"
#include "console/base/state.h"
#include "store/statements.h"
#include "store/tmysql.h"

namespace {

using Steady = std::chrono::steady_clock;

// Real time plus whatever was slept, without sleeping.
class BenchClock final : public console::Clock {
 public:
  std::int64_t skipped = 0;
  std::int64_t milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count() + skipped;
  }
  console::TimeOfDay local_time() override { return {12, 0, 0}; }
  void sleep_ms(int ms) override { skipped += ms; }
};

double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

using bench::percentile;

bool run(MYSQL* m, const std::string& sql) { return bench::run(m, sql, "refresh_bench"); }
using bench::count_rows;

// The room holds exactly n messages when done (the 10-new runs add some; a
// room that grew is cut back to its first n).
bool fill_room(MYSQL* m, const std::string& room, long long n) {
  long long have = count_rows(m, room);
  if (have < 0) return false;
  if (have > n)
    return run(m, "DELETE FROM brivola WHERE stanza='" + room + "' ORDER BY id DESC LIMIT " + std::to_string(have - n));
  if (have == n) return true;
  std::fprintf(stderr, "refresh_bench: filling room %s with %lld messages\n", room.c_str(), n - have);
  return run(m, "INSERT INTO brivola (utente,stanza,messaggio,adesso) SELECT CONCAT('utente',seq%97),'" + room +
                    "',CONCAT('messaggio numero ',seq,' della stanza, di lunghezza media'),NOW() FROM seq_1_to_" +
                    std::to_string(n - have));
}

void post_ten(MYSQL* m, const std::string& room) {
  std::string sql = "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ";
  for (int k = 0; k < 10; ++k) sql += std::string(k ? "," : "") + "('altro','" + room + "','nuovo',NOW())";
  run(m, sql);
}

// The original refresh: every row of the room stored and counted, then the
// newest 24 with their three columns read, in the statements as first
// written (every column of every row).
std::size_t original_refresh(MYSQL* m, const std::string& room) {
  std::size_t sink = 0;
  mysql_query(m, ("SELECT * FROM brivola WHERE stanza='" + room + "';").c_str());
  if (MYSQL_RES* r = mysql_store_result(m)) {
    sink += static_cast<std::size_t>(mysql_num_rows(r));
    mysql_free_result(r);
  }
  mysql_query(m, ("SELECT * FROM brivola WHERE stanza='" + room + "' ORDER BY id DESC LIMIT 24;").c_str());
  if (MYSQL_RES* r = mysql_store_result(m)) {
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      unsigned long* len = mysql_fetch_lengths(r);
      sink +=
          std::string(row[1], len[1]).size() + std::string(row[3], len[3]).size() + std::string(row[4], len[4]).size();
    }
    mysql_free_result(r);
  }
  return sink;
}

// The look for new messages and a page of older ones, through the bare
// library, at depths from the newest to the room's oldest: their time per
// statement (median of `runs`) and the server's plan for each.
struct LookAndPages {
  double look_ms = 0;
  std::vector<std::pair<long long, double>> page_ms;  // depth -> median ms
};

using bench::median_ms;

std::string first_value(MYSQL* m, const std::string& sql) { return bench::first_value(m, sql, "NULL"); }

// The plan's table access for a statement: key, rows, Extra.
void print_plan(MYSQL* m, const std::string& what, const std::string& sql) {
  mysql_query(m, ("EXPLAIN " + sql).c_str());
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return;
  const unsigned n = mysql_num_fields(r);
  const MYSQL_FIELD* f = mysql_fetch_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    std::string line;
    for (unsigned i = 0; i < n; ++i) {
      const std::string name = f[i].name;
      if (name == "type" || name == "key" || name == "rows" || name == "Extra")
        line += " " + name + "=" + (row[i] ? row[i] : "NULL");
    }
    std::printf("  plan of %s:%s\n", what.c_str(), line.c_str());
  }
  mysql_free_result(r);
}

LookAndPages look_and_pages(MYSQL* m, const std::string& room, long long size, bool explain) {
  LookAndPages out;
  const std::string look = store::newest_id_statement(room);
  out.look_ms = median_ms(m, look, 400);
  const std::string newest = first_value(m, look);
  for (long long depth : {24LL, size / 2, size - 24}) {
    if (depth < 24) continue;
    // Where a page at that depth starts (OFFSET here only to find it).
    const std::string at = first_value(m, "SELECT id FROM brivola WHERE stanza='" + room +
                                              "' ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(depth));
    const std::string page = store::page_before_statement(room, std::stoull(at.empty() ? "0" : at), 24);
    out.page_ms.emplace_back(depth, median_ms(m, page, 200));
    if (explain && depth == size - 24) print_plan(m, "a page at the oldest", page);
  }
  if (explain) {
    print_plan(m, "the look", look);
    std::printf("  (newest id %s)\n", newest.c_str());
  }
  return out;
}

struct Figures {
  double median = 0, p90 = 0, server_us = 0;
};

struct RoomFigures {
  long long size = 0;
  double first_ms = 0;
  Figures quiet, ten_new, original;
  int original_runs = 0;
  long peak_kib = 0;
};

std::string pad_room(const std::string& room) { return room + std::string(15 - room.size(), ' '); }

}  // namespace

int main() {
  const std::string dir = std::string(BRIVOLA_BINARY_DIR) + "/bench/refresh-db";
  bench::OwnServer server(dir);
  if (!server.ok()) {
    std::fprintf(stderr, "refresh_bench: the server did not start (data in %s)\n", dir.c_str());
    return 1;
  }
  const long long sizes[] = {1000, 100000, 1000000};
  const std::string database = "brivola_refresh_bench";

  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(m, "127.0.0.1", bench::OwnServer::kUser, bench::OwnServer::kPassword, nullptr,
                          static_cast<unsigned>(server.port()), nullptr, 0)) {
    std::fprintf(stderr, "refresh_bench: cannot connect: %s\n", mysql_error(m));
    mysql_close(m);
    return 1;
  }
  bool ok = run(m, "CREATE DATABASE IF NOT EXISTS " + database) && mysql_select_db(m, database.c_str()) == 0;
  ok = ok && bench::run_schema(m, "refresh_bench");
  for (long long n : sizes) ok = ok && fill_room(m, "r" + std::to_string(n), n);
  if (!ok) {
    mysql_close(m);
    return 1;
  }
  run(m, "ANALYZE TABLE brivola");

  // The client: the chat's own state on a headless console.
  BenchClock clock;
  console::reset(30, 100, nullptr, &clock);
  setenv("BRIVOLA_PORT", std::to_string(server.port()).c_str(), 1);
  std::vector<RoomFigures> rooms;
  std::size_t sink = 0;
  for (long long n : sizes) {
    RoomFigures f;
    f.size = n;
    const std::string room = "r" + std::to_string(n);
    config::Settings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.user = bench::OwnServer::kUser;
    settings.password = bench::OwnServer::kPassword;
    settings.database = database;
    chat::make_state(std::move(settings));
    chat::ProgramState& s = chat::state();
    s.oLink.connect();
    if (s.oLink.server().lError || !s.oLink.server().SelectDB(database)) {
      std::fprintf(stderr, "refresh_bench: the client cannot connect\n");
      return 1;
    }
    s.cUtente = pad_room("bench");
    s.cStanza = pad_room(room);
    auto refresh = [&] {
      clock.skipped += 5000;  // the timed key's period
      const auto t0 = Steady::now();
      chat::VISUALIZZAMESSAGGI();
      return ms_since(t0);
    };
    f.first_ms = refresh();
    for (int i = 0; i < 15; ++i) refresh();  // past the count's 60 s lag

    std::vector<double> quiet;
    const std::int64_t cpu0 = server.cpu_ns();
    for (int i = 0; i < 400; ++i) quiet.push_back(refresh());
    const std::int64_t cpu1 = server.cpu_ns();
    f.quiet = {percentile(quiet, 0.5), percentile(quiet, 0.9), static_cast<double>(cpu1 - cpu0) / 1e3 / 400};

    std::vector<double> fresh;
    std::int64_t cpu_refresh = 0;
    for (int i = 0; i < 100; ++i) {
      post_ten(m, room);
      const std::int64_t c0 = server.cpu_ns();
      fresh.push_back(refresh());
      cpu_refresh += server.cpu_ns() - c0;
    }
    f.ten_new = {percentile(fresh, 0.5), percentile(fresh, 0.9), static_cast<double>(cpu_refresh) / 1e3 / 100};
    f.peak_kib = bench::peak_rss_kib();
    sink += static_cast<std::size_t>(s.nLastRec);
    chat::release_state();
    fill_room(m, room, n);
    rooms.push_back(f);
  }

  // The original statements, after every client figure, so that their
  // memory does not count in the client's peak.
  for (RoomFigures& f : rooms) {
    const std::string room = "r" + std::to_string(f.size);
    f.original_runs = f.size <= 1000 ? 200 : f.size <= 100000 ? 20 : 5;
    sink += original_refresh(m, room);  // warm
    std::vector<double> t;
    const std::int64_t cpu0 = server.cpu_ns();
    for (int i = 0; i < f.original_runs; ++i) {
      const auto t0 = Steady::now();
      sink += original_refresh(m, room);
      t.push_back(ms_since(t0));
    }
    const std::int64_t cpu1 = server.cpu_ns();
    f.original = {percentile(t, 0.5), percentile(t, 0.9), static_cast<double>(cpu1 - cpu0) / 1e3 / f.original_runs};
  }
  const long peak_after_original = bench::peak_rss_kib();
  std::printf("The look for new messages and pages of older ones, bare library; median ms\n");
  for (long long n : sizes) {
    const LookAndPages lp = look_and_pages(m, "r" + std::to_string(n), n, n == sizes[2]);
    std::printf("%9lld | look %.3f |", n, lp.look_ms);
    for (const auto& [depth, ms] : lp.page_ms) std::printf(" page at depth %lld: %.3f |", depth, ms);
    std::printf("\n");
  }
  mysql_close(m);

  std::printf("Message-view refresh, server 127.0.0.1:%d (pid %ld); times in ms, server CPU in us per refresh\n",
              server.port(), server.pid());
  std::printf("%9s | %8s | %-24s | %-24s | %-28s | %9s\n", "", "client", "client, nothing new", "client, 10 new",
              "original: all rows + 24", "client");
  std::printf("%9s | %8s | %7s %7s %8s | %7s %7s %8s | %7s %7s %8s %3s | %9s\n", "room", "first", "median", "p90",
              "srv us", "median", "p90", "srv us", "median", "p90", "srv us", "n", "peak KiB");
  for (const RoomFigures& f : rooms) {
    std::printf("%9lld | %8.2f | %7.3f %7.3f %8.0f | %7.3f %7.3f %8.0f | %7.2f %7.2f %8.0f %3d | %9ld\n", f.size,
                f.first_ms, f.quiet.median, f.quiet.p90, f.quiet.server_us, f.ten_new.median, f.ten_new.p90,
                f.ten_new.server_us, f.original.median, f.original.p90, f.original.server_us, f.original_runs,
                f.peak_kib);
  }
  const RoomFigures& small = rooms.front();
  const RoomFigures& big = rooms.back();
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  std::printf("goals (1M room):\n");
  std::printf("  nothing new <= 2 ms median: %.3f ms, %s\n", big.quiet.median, verdict(big.quiet.median <= 2));
  std::printf("  10 new <= 5 ms median: %.3f ms, %s\n", big.ten_new.median, verdict(big.ten_new.median <= 5));
  std::printf("  within 2x of the 1k room: nothing new %.2fx, 10 new %.2fx, %s\n",
              big.quiet.median / small.quiet.median, big.ten_new.median / small.ten_new.median,
              verdict(big.quiet.median <= 2 * small.quiet.median && big.ten_new.median <= 2 * small.ten_new.median));
  std::printf("  client peak RSS <= 10 MB: %.1f MB, %s\n", static_cast<double>(big.peak_kib) / 1024,
              verdict(big.peak_kib <= 10 * 1024));
  std::printf(
      "the first refresh of a run counts the whole room once; peak RSS after the original statements: %ld "
      "KiB (checksum %zu)\n",
      peak_after_original, sink);
  return 0;
}
