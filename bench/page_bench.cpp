// A page of older or newer messages, and the refresh, in a room of a
// million messages that shares its table with 1,000 other rooms (one row in
// six is theirs): at depths 24, 1,000, 100,000, 500,000 and 999,976, the
// time of each statement (median, through the bare client library), the
// server's own time and the rows it read, from ANALYZE, with the access it
// chose. The pages' earlier form (the room as an equality, ordered by id)
// is measured beside them. Prints figures; asserts nothing. Goal: at most
// 2 ms and 50 rows read per page at every depth.
//
// It starts its own server (127.0.0.1, a free port, data under
// build/bench/page-db, kept for later runs; the first run fills 1.2 million
// rows in a few seconds) and stops it at the end. Runs are bounded by count.
//   build/bench/page_bench
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bare_sql.h"
#include "bench/support/own_server.h"
#include "store/statements.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr long long kRoomSize = 1000000;
constexpr const char* kRoom = "grande";

bool run(MYSQL* m, const std::string& sql) { return bench::run(m, sql, "page_bench"); }

using bench::first_value;
using bench::median_ms;

// What ANALYZE says of a statement: the rows read from the message table
// (every access summed), the pages the engine read for it, the accesses
// ("range/stanza_id", ...), and the server's time for the statement.
struct Analysis {
  double rows = 0;
  double pages = 0;
  std::string access;
  double server_ms = -1;
};

Analysis analyze(MYSQL* m, std::string sql) {
  if (!sql.empty() && sql.back() == ';') sql.pop_back();
  Analysis out;
  if (mysql_query(m, ("ANALYZE " + sql).c_str()) == 0) {
    if (MYSQL_RES* r = mysql_store_result(m)) {
      const unsigned n = mysql_num_fields(r);
      const MYSQL_FIELD* f = mysql_fetch_fields(r);
      while (MYSQL_ROW row = mysql_fetch_row(r)) {
        std::string table, type, key, r_rows;
        for (unsigned i = 0; i < n; ++i) {
          const std::string name = f[i].name;
          const std::string value = row[i] ? row[i] : "";
          if (name == "table") table = value;
          if (name == "type") type = value;
          if (name == "key") key = value;
          if (name == "r_rows") r_rows = value;
        }
        if (table != "brivola") continue;
        out.rows += std::atof(r_rows.c_str());
        out.access += (out.access.empty() ? "" : "+") + type + "/" + key;
      }
      mysql_free_result(r);
    }
  }
  // The statement's time is the query block's (the optimization's comes
  // first); the engine's pages show what an index condition read without
  // counting it in the rows.
  const std::string json = first_value(m, "ANALYZE FORMAT=JSON " + sql);
  const std::string time_mark = "\"r_total_time_ms\":";
  if (const std::size_t block = json.find("\"query_block\""); block != std::string::npos) {
    if (const std::size_t at = json.find(time_mark, block); at != std::string::npos)
      out.server_ms = std::atof(json.c_str() + at + time_mark.size());
  }
  const std::string pages_mark = "\"pages_accessed\":";
  for (std::size_t at = json.find(pages_mark); at != std::string::npos; at = json.find(pages_mark, at + 1))
    out.pages += std::atof(json.c_str() + at + pages_mark.size());
  return out;
}

// The pages as they were written before: the room as an equality and the
// order by id alone, which servers run by walking the room from its newest
// row.
std::string earlier_before(unsigned long long id) {
  return std::string("SELECT * FROM brivola WHERE stanza='") + kRoom + "' AND id<" + std::to_string(id) +
         " ORDER BY id DESC LIMIT 24";
}
std::string earlier_after(unsigned long long id) {
  return std::string("SELECT * FROM brivola WHERE stanza='") + kRoom + "' AND id>" + std::to_string(id) +
         " ORDER BY id LIMIT 25";
}

struct Row {
  std::string what;
  long long depth;
  double ms;
  Analysis a;
};

}  // namespace

int main() {
  const std::string dir = std::string(BRIVOLA_BINARY_DIR) + "/bench/page-db";
  bench::OwnServer server(dir);
  if (!server.ok()) {
    std::fprintf(stderr, "page_bench: the server did not start (data in %s)\n", dir.c_str());
    return 1;
  }
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(m, "127.0.0.1", bench::OwnServer::kUser, bench::OwnServer::kPassword, nullptr,
                          static_cast<unsigned>(server.port()), nullptr, 0)) {
    std::fprintf(stderr, "page_bench: cannot connect: %s\n", mysql_error(m));
    mysql_close(m);
    return 1;
  }
  const std::string database = "brivola_page_bench";
  bool ok = run(m, "CREATE DATABASE IF NOT EXISTS " + database) && mysql_select_db(m, database.c_str()) == 0;
  ok = ok && bench::run_schema(m, "page_bench");
  if (ok && bench::count_rows(m, kRoom) != kRoomSize) {
    std::fprintf(stderr, "page_bench: filling the table (%lld messages of the room among others)\n", kRoomSize);
    ok = run(m, "TRUNCATE TABLE brivola") &&
         run(m, std::string("INSERT INTO brivola (utente,stanza,messaggio,adesso) SELECT CONCAT('utente',seq%97),") +
                    "IF(seq%6=0,CONCAT('stanza',seq%1000),'" + kRoom +
                    "'),CONCAT('messaggio numero ',seq,' della stanza, di lunghezza media'),NOW() FROM seq_1_to_" +
                    std::to_string(kRoomSize * 6 / 5));
  }
  ok = ok && bench::count_rows(m, kRoom) == kRoomSize && run(m, "ANALYZE TABLE brivola");
  if (!ok) {
    mysql_close(m);
    return 1;
  }

  auto id_at = [&](long long depth) {
    return std::stoull("0" + first_value(m, std::string("SELECT id FROM brivola WHERE stanza='") + kRoom +
                                                "' ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(depth)));
  };
  std::vector<Row> rows;
  auto measure = [&](const std::string& what, long long depth, const std::string& sql, int runs) {
    median_ms(m, sql, 1);  // warm
    rows.push_back({what, depth, median_ms(m, sql, runs), analyze(m, sql)});
  };
  const long long depths[] = {24, 1000, 100000, 500000, kRoomSize - 24};
  for (long long depth : depths) {
    const unsigned long long id = id_at(depth);
    measure("back", depth, store::page_before_statement(kRoom, id, 24), 200);
    measure("forward", depth, store::page_after_statement(kRoom, id, 25), 200);
    measure("back, earlier form", depth, earlier_before(id), depth <= 1000 ? 50 : 5);
    measure("forward, earlier form", depth, earlier_after(id), depth <= 1000 ? 50 : 5);
  }
  // The refresh with the rows above its settled mark that a run keeps
  // (at least 256, those of the last minute in a busy room).
  for (long long above : {256LL, 1000LL}) {
    const unsigned long long mark = id_at(above);
    measure("refresh", above, store::refresh_statement(kRoom, mark, std::nullopt, 256), 200);
  }
  mysql_close(m);

  std::printf("Pages and the refresh in a room of %lld messages (1.2M rows in the table), server 127.0.0.1:%d\n",
              kRoomSize, server.port());
  std::printf("%-22s | %7s | %9s | %9s | %9s | %7s | %s\n", "statement", "depth", "median ms", "server ms", "rows read",
              "pages", "access");
  bool met = true;
  for (const Row& r : rows) {
    std::printf("%-22s | %7lld | %9.3f | %9.3f | %9.0f | %7.0f | %s\n", r.what.c_str(), r.depth, r.ms, r.a.server_ms,
                r.a.rows, r.a.pages, r.a.access.c_str());
    if ((r.what == "back" || r.what == "forward") && (r.ms > 2 || r.a.rows > 50)) met = false;
  }
  std::printf(
      "(depth of a refresh: the rows above its settled mark; rows read leave out what an index condition skipped, "
      "the pages do not)\n");
  std::printf("goal, every page at every depth <= 2 ms and <= 50 rows read: %s\n", met ? "met" : "NOT met");
  return 0;
}
