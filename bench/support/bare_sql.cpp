// The bare client library's calls the benchmarks share.
#include "bench/support/bare_sql.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// Sends each statement over the caller's open connection and reads the whole result before
// returning, because the client library refuses a new statement while a result is pending.
bool run(MYSQL* m, const std::string& sql, const char* who) {
  if (mysql_query(m, sql.c_str()) == 0) {
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    return true;
  }
  std::fprintf(stderr, "%s: %s\n  %s\n", who, sql.substr(0, 120).c_str(), mysql_error(m));
  return false;
}

long long count_rows(MYSQL* m, const std::string& room) {
  if (mysql_query(m, ("SELECT COUNT(*) FROM brivola WHERE stanza='" + room + "'").c_str()) != 0) return -1;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return -1;
  MYSQL_ROW row = mysql_fetch_row(r);
  // The count arrives as text, so "42" becomes 42; a missing row or a NULL gives -1.
  const long long n = row && row[0] ? std::atoll(row[0]) : -1;
  mysql_free_result(r);
  return n;
}

}  // namespace bench
