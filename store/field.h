// What a row holds for one column, what the server says about a column, and
// the pure rules that turn the library's text into values: conversion by
// type code, the field letter, and the padding of text to the column width.
// Nothing here talks to the client library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "console/base/value.h"

namespace store {

// A calendar day. The empty date (all zero) is a valid value of its own: it
// is what an empty or impossible date column reads as.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  bool empty() const { return year == 0; }
  bool operator==(const Date&) const = default;
};

// A field value: no value, text, a number (integer when the text had no
// decimal point and fits in 64 bits, otherwise with decimals), or a date.
using FieldValue = std::variant<console::Nil, std::string, std::int64_t, double, Date>;

inline bool is_nil(const FieldValue& v) { return std::holds_alternative<console::Nil>(v); }
inline bool is_text(const FieldValue& v) { return std::holds_alternative<std::string>(v); }
inline bool is_number(const FieldValue& v) {
  return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
}
inline bool is_date(const FieldValue& v) { return std::holds_alternative<Date>(v); }
// The number held, as a double; 0 for anything that is not a number.
double number_value(const FieldValue& v);
// A row id as read: the number held, below 0 (or no number) as 0.
unsigned long long id_value(const FieldValue& v);

// The library's description of one column, in the order the layer keeps
// it. `present` is false when the library gave no description; every other
// entry then stands for no value.
struct FieldStruct {
  bool present = false;
  std::string name;              // 1
  std::string table;             // 2
  std::string def;               // 3 default value
  int type = 0;                  // 4 the server's field type code
  unsigned long length = 0;      // 5 display width in bytes
  unsigned long max_length = 0;  // 6 longest value in this result
  unsigned flags = 0;            // 7
  unsigned decimals = 0;         // 8
};

// The server's field type codes the conversion rules name.
// clang-format off
enum : int {
  TYPE_DECIMAL = 0, TYPE_TINY = 1, TYPE_SHORT = 2, TYPE_LONG = 3, TYPE_FLOAT = 4,
  TYPE_DOUBLE = 5, TYPE_TIMESTAMP = 7, TYPE_LONGLONG = 8, TYPE_INT24 = 9, TYPE_DATE = 10,
  TYPE_TIME = 11, TYPE_DATETIME = 12, TYPE_YEAR = 13, TYPE_NEWDECIMAL = 246,
  TYPE_MEDIUM_BLOB = 250, TYPE_BLOB = 252, TYPE_VAR_STRING = 253, TYPE_STRING = 254,
};
// clang-format on

// The value the library gave for a column (text, or no value) converted by
// the column's type code: numbers for the numeric codes, a date for DATE,
// the text unchanged for everything else.
FieldValue convert_value(FieldValue raw, int type);

// Reads a decimal number as the numeric conversion does: leading blanks,
// optional sign, digits, optional point and digits; anything else gives 0.
FieldValue read_number(std::string_view text);

// A date from text laid out as YYYY-MM-DD (year from characters 1-4, month
// from 6-7, day from the last two); the empty date when impossible.
Date read_date(std::string_view text);

// "N", "C", "D", "M" or "U" for a type code.
char field_letter(int type);

// Text made exactly `width` long: filled with spaces or cut.
std::string pad_to_width(std::string_view text, unsigned long width);

// Upper-case comparison of two names, as column names are compared.
bool same_name(std::string_view a, std::string_view b);

// A field value as an error record argument (dates as YYYYMMDD text).
console::Value to_value(const FieldValue& v);

}  // namespace store
