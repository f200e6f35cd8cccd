// Field values and their conversion rules.
#include "store/field.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "console/base/ascii.h"

namespace store {

// Turns the library's text into typed values, and values into what callers compare, pad or report.
// convert_value chooses by type code: numeric codes go through read_number, which gives an integer
// or a double, DATE goes through read_date, and other values pass unchanged. Neither reader
// reports an error: text without digits becomes 0 and an impossible day the empty date.
// number_value brings both kinds of number to a double, on which id_value and to_value build.
double number_value(const FieldValue& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v)) return *d;
  return 0.0;
}

unsigned long long id_value(const FieldValue& v) {
  // Cut off at 0 before the cast, because converting a negative double to an unsigned type is
  // undefined; -5 gives 0.
  return static_cast<unsigned long long>(std::max(0.0, number_value(v)));
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of text as a number; 0 when there are none.
int leading_int(std::string_view text) {
  int n = 0;
  for (char c : text) {
    // The bound is tested before each step, so n ends at 1000009 at most and a long run of digits
    // cannot overflow.
    if (!digit(c) || n > 100000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; read_date tests it earlier in the same
// condition.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

FieldValue read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t int_start = i;
  while (i < text.size() && digit(text[i])) ++i;
  std::string_view int_part = text.substr(int_start, i - int_start);
  std::string_view frac_part;
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    std::size_t frac_start = ++i;
    while (i < text.size() && digit(text[i])) ++i;
    frac_part = text.substr(frac_start, i - frac_start);
  }
  // Bytes after the number are ignored, so "12abc" reads as 12. A lone sign or point has no digits
  // and gives the integer 0, while "7." counts as having a point and gives the double 7.0.
  if (int_part.empty() && frac_part.empty()) return std::int64_t{0};

  if (!point) {
    // Exact while it fits; larger integers fall back to a double below.
    std::uint64_t n = 0;
    bool fits = true;
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (char c : int_part) {
      unsigned d = static_cast<unsigned>(c - '0');
      // Asks whether n * 10 + d would pass the limit without computing it. With n =
      // 922337203685477580 and the positive limit, d = 7 still fits and d = 8 does not; the
      // negative limit is one higher and takes the 8.
      if (n > (limit - d) / 10) {
        fits = false;
        break;
      }
      n = n * 10 + d;
    }
    if (fits) {
      // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is returned
      // directly.
      if (negative)
        return n == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(n);
      return static_cast<std::int64_t>(n);
    }
  }
  double value = 0.0;
  for (char c : int_part) value = value * 10.0 + (c - '0');
  double scale = 1.0;
  double fraction = 0.0;
  for (char c : frac_part) {
    scale /= 10.0;
    fraction += (c - '0') * scale;
  }
  value += fraction;
  return negative ? -value : value;
}

Date read_date(std::string_view text) {
  // Keeps size() - 2 below from wrapping around.
  if (text.size() < 2) return {};
  int y = leading_int(text.substr(0, 4));
  int m = text.size() > 5 ? leading_int(text.substr(5, 2)) : 0;
  int d = leading_int(text.substr(text.size() - 2));
  // The year test also turns "0000-00-00" into the empty date. "2024-02-29" passes, "2023-02-29"
  // does not.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return {};
  return {y, m, d};
}

FieldValue convert_value(FieldValue raw, int type) {
  switch (type) {
    case TYPE_TINY:
    case TYPE_SHORT:
    case TYPE_LONG:
    case TYPE_LONGLONG:
    case TYPE_INT24:
    case TYPE_NEWDECIMAL:
    case TYPE_FLOAT:
    case TYPE_DOUBLE: {
      auto* text = std::get_if<std::string>(&raw);
      // A column with no value reads as the integer 0 here, not as nil.
      return read_number(text ? std::string_view(*text) : std::string_view("0"));
    }
    case TYPE_DATE: {
      auto* text = std::get_if<std::string>(&raw);
      return text ? read_date(*text) : Date{};
    }
    default: return raw;
  }
}

// The codes under N are the same ones convert_value turns into numbers; a code added to one switch
// belongs in the other.
char field_letter(int type) {
  switch (type) {
    case TYPE_TINY:
    case TYPE_SHORT:
    case TYPE_LONG:
    case TYPE_LONGLONG:
    case TYPE_FLOAT:
    case TYPE_DOUBLE:
    case TYPE_NEWDECIMAL:
    case TYPE_INT24: return 'N';
    case TYPE_VAR_STRING:
    case TYPE_STRING:
    case TYPE_DATETIME: return 'C';
    case TYPE_DATE: return 'D';
    case TYPE_BLOB:
    case TYPE_MEDIUM_BLOB: return 'M';
    default: return 'U';
  }
}

std::string pad_to_width(std::string_view text, unsigned long width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return console::ascii_iequal(a, b); }

console::Value to_value(const FieldValue& v) {
  if (auto* t = std::get_if<std::string>(&v)) return *t;
  if (is_number(v)) return number_value(v);
  if (auto* d = std::get_if<Date>(&v)) {
    // Eight blanks, as long as a written date such as "20240305".
    if (d->empty()) return std::string("        ");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year, d->month, d->day);
    return std::string(buf);
  }
  return console::Nil{};
}

}  // namespace store
