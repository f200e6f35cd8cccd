// Values converted by the column's type code, read from real columns of
// every type the server can send, and the conversion rules on their own.
#include "store/field.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

using store::Date;
using store::FieldValue;

// The server builds one row of values and one of NULLs, and each column is then checked for its
// reported type code, its letter and its converted value. The cases stand in the order of the
// table's columns, since one index walks both; a column added to the table needs its case at the
// same place.
TEST_F(StoreDb, EveryColumnTypeConvertsByItsCode) {
  // TIMESTAMP is declared NULL DEFAULT NULL because a server may otherwise make such a column NOT
  // NULL and store the current time where NULL is inserted.
  exec(
      "CREATE TABLE tipi ("
      " c_tiny TINYINT NULL, c_short SMALLINT NULL, c_long INT NULL, c_longlong BIGINT NULL,"
      " c_int24 MEDIUMINT NULL, c_newdecimal DECIMAL(8,2) NULL, c_float FLOAT NULL,"
      " c_double DOUBLE NULL, c_date DATE NULL, c_datetime DATETIME NULL,"
      " c_blob TEXT CHARACTER SET latin1 NULL, c_varchar VARCHAR(10) CHARACTER SET latin1 NULL,"
      " c_char CHAR(4) CHARACTER SET latin1 NULL, c_timestamp TIMESTAMP NULL DEFAULT NULL,"
      " c_time TIME NULL, c_year YEAR NULL)");
  // The fractions 12.50, 1.5 and -0.25 are exact in binary, so the cases can compare them with ==
  // and need no tolerance. The 29th of February exists in 2024, so it must come back as a date and
  // not as the empty one.
  exec(
      "INSERT INTO tipi VALUES (-5, 300, 70000, 9007199254740993, -8000000, 12.50, 1.5, -0.25,"
      " '2024-02-29', '2024-02-29 13:45:07', 'lungo testo', 'abc', 'xy', '2023-12-31 23:59:58',"
      " '10:11:12', 2024)");
  // This row goes in second because the test reads it back as row 2, after the values in row 1.
  exec(
      "INSERT INTO tipi VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL)");

  struct Case {
    const char* column;
    // The number the server gives for the column's type in the result's field description; the
    // conversion is chosen by it.
    int code;
    const char* letter;
    FieldValue value;       // FieldGet of the first row
    FieldValue null_value;  // FieldGet of the row of NULLs
  };
  // The letter goes with how a value is padded and what NULL reads as. "C" text is filled with
  // blanks to the column's width, so 'abc' in VARCHAR(10) gets seven and a NULL DATETIME reads as
  // 19 blanks. "M" and "U" text keeps its own length and a NULL is empty. A NULL number is the
  // integer 0 even in a DECIMAL or DOUBLE column, and the comparison tells it from a floating 0.0.
  const Case cases[] = {
      {"c_tiny", 1, "N", std::int64_t{-5}, std::int64_t{0}},
      {"c_short", 2, "N", std::int64_t{300}, std::int64_t{0}},
      {"c_long", 3, "N", std::int64_t{70000}, std::int64_t{0}},
      // Past 2^53: a double would round it to ...992.
      {"c_longlong", 8, "N", std::int64_t{9007199254740993}, std::int64_t{0}},
      {"c_int24", 9, "N", std::int64_t{-8000000}, std::int64_t{0}},
      {"c_newdecimal", 246, "N", 12.5, std::int64_t{0}},
      {"c_float", 4, "N", 1.5, std::int64_t{0}},
      {"c_double", 5, "N", -0.25, std::int64_t{0}},
      {"c_date", 10, "D", Date{2024, 2, 29}, Date{}},
      {"c_datetime", 12, "C", std::string("2024-02-29 13:45:07"), std::string(19, ' ')},
      {"c_blob", 252, "M", std::string("lungo testo"), std::string()},
      {"c_varchar", 253, "C", std::string("abc       "), std::string(10, ' ')},
      {"c_char", 254, "C", std::string("xy  "), std::string(4, ' ')},
      {"c_timestamp", 7, "U", std::string("2023-12-31 23:59:58"), std::string()},
      {"c_time", 11, "U", std::string("10:11:12"), std::string()},
      {"c_year", 13, "U", std::string("2024"), std::string()},
  };
  auto q = exec("SELECT * FROM tipi");
  // Fatal on a mismatch, because the loop below indexes the field descriptions by the position in
  // the cases.
  ASSERT_EQ(q->nNumFields, static_cast<long long>(std::size(cases)));
  // Rows count from 1. The table holds two, and asking for the third still gives a row, not an
  // empty result.
  auto values = q->GetRow(1);
  auto nulls = q->GetRow(2);
  auto blank = q->GetRow(3);
  ASSERT_TRUE(values && nulls && blank);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.column);
    // The vector of descriptions counts from 0, while FieldType counts columns from 1, hence the +
    // 1 further down.
    const store::FieldStruct& f = (*q->aFieldStruct)[i];
    EXPECT_EQ(f.name, c.column);
    EXPECT_EQ(f.type, c.code);
    EXPECT_EQ(values->FieldType(static_cast<long long>(i) + 1), c.letter);
    EXPECT_EQ(values->FieldGet(c.column), c.value) << show(values->FieldGet(c.column));
    EXPECT_EQ(nulls->FieldGet(c.column), c.null_value) << show(nulls->FieldGet(c.column));
    // The blank row past the end reads like a row of NULLs.
    EXPECT_EQ(blank->FieldGet(c.column), c.null_value) << show(blank->FieldGet(c.column));
  }
}

// The same conversion without a server, for texts a column would seldom or never deliver. The raw
// value is what the library hands over, and the code alone picks the rule.
TEST(Conversion, TextOfTheLibraryByTypeCode) {
  struct Case {
    const char* name;
    FieldValue raw;
    int code;
    FieldValue expected;
  };
  // For a number the text decides the kind of result, not the code: without a decimal point it is
  // an integer even under code 5, so "1e5" stops at the "e" and gives the integer 1. Past
  // 9223372036854775807 the value no longer fits and becomes a double. A date that does not exist
  // gives the empty Date, not an error.
  const Case cases[] = {
      {"no value is 0", console::Nil{}, 3, std::int64_t{0}},
      {"empty text is 0", std::string(), 5, std::int64_t{0}},
      {"leading blanks", std::string("  42"), 1, std::int64_t{42}},
      {"plus sign", std::string("+7"), 2, std::int64_t{7}},
      {"point without digits before", std::string("-.5"), 246, -0.5},
      {"stops at the first non-digit", std::string("12abc"), 3, std::int64_t{12}},
      {"no exponent", std::string("1e5"), 5, std::int64_t{1}},
      {"no number", std::string("abc"), 4, std::int64_t{0}},
      {"largest integer", std::string("9223372036854775807"), 8, std::int64_t{9223372036854775807}},
      {"smallest integer", std::string("-9223372036854775808"), 8, INT64_MIN},
      {"too large for 64 bits", std::string("18446744073709551615"), 8, 18446744073709551615.0},
      {"date", std::string("1999-12-31"), 10, Date{1999, 12, 31}},
      {"leap day of a common year", std::string("2023-02-29"), 10, Date{}},
      {"leap day of 2000", std::string("2000-02-29"), 10, Date{2000, 2, 29}},
      {"no leap day in 1900", std::string("1900-02-29"), 10, Date{}},
      {"month 13", std::string("2024-13-01"), 10, Date{}},
      {"zero date", std::string("0000-00-00"), 10, Date{}},
      {"empty date", std::string(), 10, Date{}},
      {"date of no value", console::Nil{}, 10, Date{}},
      {"old DECIMAL stays text", std::string("1.50"), 0, std::string("1.50")},
      {"MEDIUM_BLOB stays text", std::string("x"), 250, std::string("x")},
      {"DATETIME stays text", std::string("2024-01-02 03:04:05"), 12, std::string("2024-01-02 03:04:05")},
      {"other codes keep no value", console::Nil{}, 254, console::Nil{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldValue got = store::convert_value(c.raw, c.code);
    // Equality covers the kind of value as well as its content: an integer 0 does not match a
    // floating 0.0.
    EXPECT_EQ(got, c.expected) << show(got);
  }
}

// A row id as the chat reads it: any number, none below 0; no number is 0.
TEST(Conversion, AnIdIsTheNumberHeldAndNeverBelowZero) {
  struct Case {
    const char* name;
    FieldValue value;
    unsigned long long expected;
  };
  // Only a value already held as a number counts. The text "12" gives 0, since it is not parsed
  // here, and 17.9 gives 17, cut and not rounded.
  const Case cases[] = {
      {"integer", std::int64_t{4242}, 4242},
      {"large id", std::int64_t{9007199254740992}, 9007199254740992ULL},
      {"decimals cut", 17.9, 17},
      {"negative", std::int64_t{-3}, 0},
      {"no value", console::Nil{}, 0},
      {"text", std::string("12"), 0},
      {"date", Date{2024, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::id_value(c.value), c.expected);
  }
}

// Filling and cutting both happen on the right, so the start of a value survives; a width of 0
// leaves nothing.
TEST(Conversion, TextIsMadeExactlyAsWideAsTheColumn) {
  EXPECT_EQ(store::pad_to_width("abc", 5), "abc  ");
  EXPECT_EQ(store::pad_to_width("abcdefg", 5), "abcde");
  EXPECT_EQ(store::pad_to_width("", 3), "   ");
  EXPECT_EQ(store::pad_to_width("abc", 0), "");

  // A value longer than its column's width is cut by FieldGet.
  auto fields = std::make_shared<std::vector<store::FieldStruct>>(1);
  (*fields)[0] = {true, "utente", "brivola", "", store::TYPE_VAR_STRING, 4, 4, 0, 0};
  // A row made by hand, without a server, from one value and the description it shares with this
  // test. The name is found whatever its case: "UTENTE" reaches "utente".
  store::TMySQLRow row({std::string("lunghissimo")}, fields);
  EXPECT_EQ(row.FieldGet("UTENTE"), FieldValue(std::string("lung")));
  (*fields)[0].length = 0;
  // The same row now gives an empty text, because the width is looked up at each read and not
  // fixed when the row is made.
  EXPECT_EQ(row.FieldGet(1), FieldValue(std::string()));
}

}  // namespace
}  // namespace store_test
