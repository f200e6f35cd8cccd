// The bare client library's calls the benchmarks share.
#include "bench/support/bare_sql.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/percentile.h"

namespace bench {

// Sends text statements over a connection the caller owns and drains each result before returning,
// because the client library refuses a new statement while an earlier result is still unread.
// Statements that yield no rows, such as INSERT, give a null result here and still count as
// success.
bool run(MYSQL* m, const std::string& sql, const char* who) {
  if (mysql_query(m, sql.c_str()) == 0) {
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    return true;
  }
  std::fprintf(stderr, "%s: %s\n  %s\n", who, sql.substr(0, 120).c_str(), mysql_error(m));
  return false;
}

// An empty room gives 0, distinct from -1, so a filler can resume from the count: with 300 rows
// present, it adds from number 300.
long long count_rows(MYSQL* m, const std::string& room) {
  if (mysql_query(m, ("SELECT COUNT(*) FROM brivola WHERE stanza='" + room + "'").c_str()) != 0) return -1;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return -1;
  MYSQL_ROW row = mysql_fetch_row(r);
  const long long n = row && row[0] ? std::atoll(row[0]) : -1;
  mysql_free_result(r);
  return n;
}

std::string first_value(MYSQL* m, const std::string& sql, const char* null_as) {
  std::string out;
  if (mysql_query(m, sql.c_str()) != 0) return out;
  if (MYSQL_RES* r = mysql_store_result(m)) {
    // The row points into the result's memory, so the value is copied before the free.
    if (MYSQL_ROW row = mysql_fetch_row(r)) out = row[0] ? row[0] : null_as;
    mysql_free_result(r);
  }
  return out;
}

double median_ms(MYSQL* m, const std::string& sql, int runs) {
  using Steady = std::chrono::steady_clock;
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Steady::now();
    mysql_query(m, sql.c_str());
    if (MYSQL_RES* r = mysql_store_result(m)) {
      while (mysql_fetch_row(r)) {}
      mysql_free_result(r);
    }
    t.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
  }
  return percentile(t, 0.5);
}

bool run_schema(MYSQL* m, const char* who) {
  std::string schema;
  if (FILE* f = std::fopen(BRIVOLA_SOURCE_DIR "/store/schema.sql", "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) schema.append(buf, n);
    std::fclose(f);
  }
  // An unopened file leaves the text empty, which the server rejects as an empty query, so that
  // too ends in false.
  return run(m, schema, who);
}

}  // namespace bench
