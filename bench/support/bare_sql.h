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

// The first column of a statement's first row; "" when there is none,
// `null_as` when it is NULL.
std::string first_value(MYSQL* m, const std::string& sql, const char* null_as = "");

// The median time of `runs` runs of a statement, its rows fetched, in ms.
double median_ms(MYSQL* m, const std::string& sql, int runs);

// Runs the chat table's schema (store/schema.sql) in the selected database.
bool run_schema(MYSQL* m, const char* who);

}  // namespace bench
