// The bare client library's calls the benchmarks share when they fill and
// measure rooms beside the object layer.
#pragma once

#include <mysql.h>

#include <string>

namespace bench {

// Runs a statement and drops its result; on failure says so on the error
// output, prefixed with `who`, and gives false.
bool run(MYSQL* m, const std::string& sql, const char* who);

// SELECT COUNT(*) of the room; -1 when it cannot be read.
long long count_rows(MYSQL* m, const std::string& room);

}  // namespace bench
