// Fuzz target for reading a row's values: columns of any type code and
// display width, values of any bytes or none, converted as a fetched row is
// and read back through FIELDGET by position and by name. Whatever the
// server sends, a read must give the kind of value its column's letter
// promises, text columns exactly their width, dates valid or empty, and
// integers exactly what their digits say.
//
// Input, one column per line: TYPE,WIDTH,NAME,VALUE where VALUE "\N" is no
// value and a leading "-" on TYPE leaves the column undescribed. Lines
// that do not parse are skipped, so the fuzzer's cut lines do no harm.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/field.h"
#include "store/tmysql.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Display widths as a real server gives them stay below 2^18 (a VARCHAR of
// 65535 four-byte characters); wider ones only cost the fuzzer memory.
constexpr unsigned long kWidestColumn = 1UL << 18;

struct Column {
  store::FieldStruct field;
  store::FieldValue raw;
};

std::optional<long long> number(std::string_view text) {
  long long n = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<Column> parse_line(std::string_view line) {
  std::string_view part[3];
  for (auto& p : part) {
    const auto comma = line.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    p = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  Column c;
  const bool undescribed = !part[0].empty() && part[0][0] == '-';
  if (undescribed) part[0].remove_prefix(1);
  const auto type = number(part[0]);
  const auto width = number(part[1]);
  if (!type || !width || *width < 0) return std::nullopt;
  c.field.present = !undescribed;
  c.field.type = static_cast<int>(*type % 1024);
  c.field.length = static_cast<unsigned long>(*width) % (kWidestColumn + 1);
  c.field.name = std::string(part[2]);
  if (line == "\\N") c.raw = console::Nil{};
  else c.raw = std::string(line);
  return c;
}

// Plain decimal integers ("  -0042") whose value fits must come back exact.
void check_exact_integer(std::string_view text, const store::FieldValue& got) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view digits = text.substr(i);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return;
  unsigned long long magnitude = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (err != std::errc() || end != digits.data() + digits.size()) return;
  const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (magnitude > limit + (negative ? 1 : 0)) return;
  const long long want = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  const auto* n = std::get_if<std::int64_t>(&got);
  check(n != nullptr && *n == want);
}

void check_date(const store::Date& d) {
  if (d.empty()) {
    check(d.month == 0 && d.day == 0);
    return;
  }
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  check(d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12);
  check(d.day >= 1 && d.day <= days[d.month - 1]);
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && !leap) check(d.day <= 28);
}

// What a read of a column must look like, whatever the value was.
void check_read(const store::FieldValue& got, const store::FieldValue& converted, const store::FieldStruct& field,
                char letter) {
  switch (letter) {
    case 'N': check(store::is_number(got) && !std::isnan(store::number_value(got))); break;
    case 'D': check(store::is_date(got)); break;
    case 'C': check(store::is_text(got) && std::get<std::string>(got).size() == field.length); break;
    default: check(got == converted); break;
  }
  if (const auto* d = std::get_if<store::Date>(&got)) {
    check_date(*d);
    const auto v = store::to_value(got);
    check(std::get<std::string>(v).size() == 8);
  } else {
    (void)store::to_value(got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Column> columns;
  for (std::size_t at = 0; at < input.size() && columns.size() < 16;) {
    auto end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    if (auto c = parse_line(input.substr(at, end - at))) columns.push_back(std::move(*c));
    at = end + 1;
  }
  if (columns.empty()) return 0;

  auto fields = std::make_shared<std::vector<store::FieldStruct>>();
  std::vector<store::FieldValue> row;
  for (const Column& c : columns) {
    fields->push_back(c.field);
    // A fetched row converts each value by its column's type code.
    store::FieldValue converted = store::convert_value(c.raw, c.field.type);
    const char letter = store::field_letter(c.field.type);
    if (letter == 'N') {
      check(store::is_number(converted));
      if (const auto* text = std::get_if<std::string>(&c.raw)) check_exact_integer(*text, converted);
    } else if (c.field.type == store::TYPE_DATE) {
      check(store::is_date(converted));
    } else {
      check(converted == c.raw);
    }
    row.push_back(std::move(converted));
  }

  const store::TMySQLRow r(row, fields);
  const long long n = static_cast<long long>(columns.size());
  for (long long i = -1; i <= n + 1; ++i) {
    const store::FieldValue got = r.FieldGet(i);
    if (i < 1 || i > n) {
      check(store::is_nil(got));
      continue;
    }
    const store::FieldStruct& f = (*fields)[static_cast<std::size_t>(i - 1)];
    const char letter = f.present ? store::field_letter(f.type) : 'U';
    check(r.FieldType(i) == std::string(1, letter));
    check_read(got, row[static_cast<std::size_t>(i - 1)], f, letter);
    // By name: the first column of that name, whatever its case.
    long long first = 1;
    while (!store::same_name((*fields)[static_cast<std::size_t>(first - 1)].name, f.name)) ++first;
    check(r.FieldPos(f.name) == first);
    check(r.FieldGet(f.name) == r.FieldGet(first));
  }
  check(store::is_nil(r.FieldGet(std::string_view("\x01no such column"))));
  return 0;
}
