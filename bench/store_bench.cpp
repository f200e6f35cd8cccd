// The cost of one message-view refresh through the store layer, next to the
// same two statements through the bare C client library, for rooms of
// 1,000, 10,000 and 100,000 messages. Prints figures; asserts nothing.
//
// A refresh is what the chat does: the count statement (the room's rows are
// stored and counted) and the latest-messages statement, then 24 rows read
// with utente, adesso and messaggio from each. The layer's goal is a time
// within 5 % of the bare library's (ratio <= 1.05).
//
// How to run (a local server and an account that may create a database):
//   scripts/test-db-server.sh start build
//   BRIVOLA_BENCH_PORT=$(scripts/test-db-server.sh port build) build/bench/store_bench
//   scripts/test-db-server.sh stop build
// Settings: BRIVOLA_BENCH_PORT (else BRIVOLA_PORT, else 3306),
// BRIVOLA_BENCH_USER and BRIVOLA_BENCH_PASSWORD (default: the test server's
// administrator). The first run fills the scratch database brivola_bench
// (about 111,000 rows, some seconds); later runs reuse it.
#include <malloc.h>
#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bare_sql.h"
#include "store/statements.h"
#include "store/tmysql.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

long heap_bytes() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

long maxrss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool run(MYSQL* m, const std::string& sql) { return bench::run(m, sql, "store_bench"); }
using bench::count_rows;

// Fills a room up to n messages, in statements of 1,000 rows.
bool fill_room(MYSQL* m, const std::string& room, long long n) {
  long long have = count_rows(m, room);
  if (have < 0) return false;
  if (have >= n) return true;
  std::fprintf(stderr, "store_bench: filling room %s with %lld messages\n", room.c_str(), n - have);
  for (long long i = have; i < n;) {
    std::string sql = "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ";
    for (int k = 0; k < 1000 && i < n; ++k, ++i) {
      if (k) sql += ",";
      sql += "('utente" + std::to_string(i % 97) + "','" + room + "','messaggio numero " + std::to_string(i) +
             " della stanza, di lunghezza media',NOW())";
    }
    if (!run(m, sql)) return false;
  }
  return true;
}

// The refresh through the layer, as the chat does it: the result of the
// count is replaced by the latest-messages result.
struct LayerRun {
  double ms;
  long heap_peak;
  std::size_t sink;
};

LayerRun layer_refresh(store::TMySQLServer& server, const std::string& room) {
  const long base = heap_bytes();
  long peak = 0;
  std::size_t sink = 0;
  const auto t0 = Clock::now();
  auto oQuery = server.Query(store::count_statement(room));
  peak = std::max(peak, heap_bytes() - base);
  sink += static_cast<std::size_t>(oQuery->LastRec());
  oQuery = server.Query(store::latest_statement(room));
  peak = std::max(peak, heap_bytes() - base);
  for (long long n = 1; n <= 24; ++n) {
    auto row = oQuery->GetRow(n);
    sink += std::get<std::string>(row->FieldGet("utente")).size();
    sink += std::get<std::string>(row->FieldGet("adesso")).size();
    sink += std::get<std::string>(row->FieldGet("messaggio")).size();
  }
  oQuery.reset();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return {ms, peak, sink};
}

// The same two statements through the library alone.
LayerRun bare_refresh(MYSQL* m, const std::string& room) {
  const long base = heap_bytes();
  long peak = 0;
  std::size_t sink = 0;
  const auto t0 = Clock::now();
  mysql_query(m, store::count_statement(room).c_str());
  MYSQL_RES* r = mysql_store_result(m);
  peak = std::max(peak, heap_bytes() - base);
  sink += static_cast<std::size_t>(mysql_num_rows(r));
  mysql_free_result(r);
  mysql_query(m, store::latest_statement(room).c_str());
  r = mysql_store_result(m);
  peak = std::max(peak, heap_bytes() - base);
  const my_ulonglong rows = mysql_num_rows(r);
  for (my_ulonglong n = 0; n < 24; ++n) {
    std::string utente, adesso, messaggio;
    if (n < rows) {
      mysql_data_seek(r, n);
      MYSQL_ROW row = mysql_fetch_row(r);
      unsigned long* len = mysql_fetch_lengths(r);
      utente.assign(row[1], len[1]);
      messaggio.assign(row[3], len[3]);
      adesso.assign(row[4], len[4]);
    }
    sink += utente.size() + adesso.size() + messaggio.size();
  }
  mysql_free_result(r);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return {ms, peak, sink};
}

std::string read_schema() {
  std::ifstream in(BRIVOLA_SOURCE_DIR "/store/schema.sql");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main() {
  const char* port_text = env_or("BRIVOLA_BENCH_PORT", env_or("BRIVOLA_PORT", "3306"));
  const int port = std::atoi(port_text);
  const std::string user = env_or("BRIVOLA_BENCH_USER", "brivola_admin");
  const std::string password = env_or("BRIVOLA_BENCH_PASSWORD", "brivola-test-admin");
  const std::string database = "brivola_bench";

  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(m, "127.0.0.1", user.c_str(), password.c_str(), nullptr, static_cast<unsigned>(port), nullptr,
                          0)) {
    std::fprintf(stderr, "store_bench: cannot connect to 127.0.0.1:%d as %s: %s\n", port, user.c_str(), mysql_error(m));
    mysql_close(m);
    return 1;
  }
  const long long sizes[] = {1000, 10000, 100000};
  bool ok = run(m, "CREATE DATABASE IF NOT EXISTS " + database) && mysql_select_db(m, database.c_str()) == 0 &&
            run(m, read_schema());
  for (long long n : sizes) ok = ok && fill_room(m, "r" + std::to_string(n), n);
  if (!ok) {
    mysql_close(m);
    return 1;
  }

  auto server = store::TMySQLServer::New("127.0.0.1", user, password, port);
  if (server->lError || !server->SelectDB(database)) {
    std::fprintf(stderr, "store_bench: the layer cannot reach %s\n", database.c_str());
    mysql_close(m);
    return 1;
  }

  std::printf("One refresh (count + latest 24 rows), median of alternating runs, 127.0.0.1:%d\n", port);
  std::printf("%9s %6s %12s %12s %8s %16s %16s\n", "room", "runs", "layer ms", "bare ms", "ratio", "layer heap KiB",
              "bare heap KiB");
  std::size_t sink = 0;
  for (long long n : sizes) {
    const std::string room = "r" + std::to_string(n);
    const int runs = n <= 1000 ? 200 : n <= 10000 ? 50 : 12;
    for (int w = 0; w < 2; ++w) {  // warm the server's caches for both
      sink += layer_refresh(*server, room).sink + bare_refresh(m, room).sink;
    }
    std::vector<double> layer_ms, bare_ms;
    long layer_heap = 0, bare_heap = 0;
    for (int i = 0; i < runs; ++i) {
      // Alternate which goes first so drift hits both alike.
      LayerRun a, b;
      if (i % 2 == 0) {
        a = layer_refresh(*server, room);
        b = bare_refresh(m, room);
      } else {
        b = bare_refresh(m, room);
        a = layer_refresh(*server, room);
      }
      layer_ms.push_back(a.ms);
      bare_ms.push_back(b.ms);
      layer_heap = std::max(layer_heap, a.heap_peak);
      bare_heap = std::max(bare_heap, b.heap_peak);
      sink += a.sink + b.sink;
    }
    const double lm = median(layer_ms), bm = median(bare_ms);
    std::printf("%9lld %6d %12.3f %12.3f %8.3f %16ld %16ld\n", n, runs, lm, bm, lm / bm, layer_heap / 1024,
                bare_heap / 1024);
  }
  std::printf("goal: ratio <= 1.05. Heap: most client memory held at once during a refresh.\n");
  std::printf("peak resident size of the process: %ld KiB (checksum %zu)\n", maxrss_kib(), sink);
  server.reset();
  mysql_close(m);
  return 0;
}
