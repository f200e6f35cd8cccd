// Running statements and reading their results row by row: positions, the
// blank row past the end, field access, and how a statement is classified.
#include "store/statements.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

using store::FieldValue;

// Text fields read back padded to the column's width, so equality checks need the exact number of
// spaces: 19 for adesso, 15 for utente and stanza, 70 for messaggio.
const std::string k19(19, ' ');
const std::string k15(15, ' ');
const std::string k70(70, ' ');

class Results : public StoreDb {
 protected:
  // The values go in without store::clean, so callers pass plain names. Tests that read by
  // position rely on ids rising in posting order.
  void post(const std::string& who, const std::string& room, const std::string& text) {
    exec(store::post_statement(server->nSocket, who, room, text));
  }
};

// A blank row is still a row: its number is 0 and its texts are spaces to full width. An absent
// row fails here instead, and that ASSERT leaves only this helper, so the calling test goes on.
void expect_blank(const std::optional<store::TMySQLRow>& row) {
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->FieldGet("id"), FieldValue(std::int64_t{0}));
  EXPECT_EQ(row->FieldGet("utente"), FieldValue(k15));
  EXPECT_EQ(row->FieldGet("stanza"), FieldValue(k15));
  EXPECT_EQ(row->FieldGet("messaggio"), FieldValue(k70));
  EXPECT_EQ(row->FieldGet("adesso"), FieldValue(k19));
}

TEST_F(Results, RowsInServerOrderThenBlankRowsPastEitherEnd) {
  post("anna", "tre", "uno");
  post("bruno", "tre", "due");
  post("carla", "tre", "tre");
  // A row of another room, which the WHERE must leave out: four posts, but LastRec is 3.
  post("dario", "altra", "fuori");
  auto q = exec("SELECT * FROM brivola WHERE stanza='tre' ORDER BY id;");
  ASSERT_EQ(q->LastRec(), 3);

  // New leaves the result on row 1, its members set from it.
  EXPECT_EQ(q->nCurRow, 1);
  EXPECT_FALSE(q->lEof);
  EXPECT_FALSE(q->lBof);
  // The same value in two forms: FieldGet pads it to the column (3 letters and 67 spaces make 70),
  // while the member holds it without padding.
  EXPECT_EQ(q->FieldGet("messaggio"), FieldValue("uno" + std::string(67, ' ')));
  EXPECT_EQ(q->member("MESSAGGIO"), FieldValue(std::string("uno")));

  const char* authors[] = {"anna", "bruno", "carla"};
  // Backwards too: each row is reached by position, not by reading on.
  for (long long n : {1, 2, 3, 2, 1, 3}) {
    SCOPED_TRACE(n);
    auto row = q->GetRow(n);
    ASSERT_TRUE(row.has_value());
    // Rows count from 1 and the array from 0, hence n - 1.
    EXPECT_EQ(row->FieldGet("utente"), FieldValue(store::pad_to_width(authors[n - 1], 15)));
    EXPECT_EQ(q->nCurRow, n);
    EXPECT_FALSE(q->lEof);
    EXPECT_EQ(q->member("utente"), FieldValue(std::string(authors[n - 1])));
    // The time comes from the server's NOW(), so only its shape is checked: in a text like
    // 2000-01-31 12:00:00, index 4 is the first dash and index 13 the first colon.
    const std::string adesso = std::get<std::string>(row->FieldGet("adesso"));
    EXPECT_EQ(adesso.size(), 19u);
    EXPECT_EQ(adesso[4], '-');
    EXPECT_EQ(adesso[13], ':');
  }

  // Positions before the first row are treated like those after the last. With 3 rows, 0, -1 and 4
  // to 24 all leave nCurRow at 4, one past the end, with lEof set and lBof clear.
  std::vector<long long> outside = {0, -1};
  for (long long n = 4; n <= 24; ++n) outside.push_back(n);
  for (long long n : outside) {
    SCOPED_TRACE(n);
    q->GetRow(2);  // start from a real row each time
    auto row = q->GetRow(n);
    expect_blank(row);
    EXPECT_EQ(q->nCurRow, 4);
    EXPECT_TRUE(q->lEof);
    EXPECT_FALSE(q->lBof);
    // On the blank row the member is an empty string, while FieldGet still gives the full width in
    // spaces.
    EXPECT_EQ(q->member("utente"), FieldValue(std::string()));
    EXPECT_EQ(q->FieldGet("adesso"), FieldValue(k19));
  }
  // The current row after the end stays the blank one.
  expect_blank(q->GetRow());
}

TEST_F(Results, ReadOfAnEmptyRoomGivesOnlyBlankRows) {
  auto q = exec(store::latest_statement("vuota"));
  EXPECT_EQ(q->LastRec(), 0);
  // With no rows both flags are set from the start, unlike a read past the end of a result that
  // has rows, where lBof stays false.
  EXPECT_TRUE(q->lBof);
  EXPECT_TRUE(q->lEof);
  for (long long n : {1, 24}) {
    SCOPED_TRACE(n);
    expect_blank(q->GetRow(n));
    // One past the end of 0 rows is 1, whichever row was asked for.
    EXPECT_EQ(q->nCurRow, 1);
  }
}

TEST_F(Results, InsertGivesNoResultSetAndLeavesTheServerFlagAlone) {
  // Fails on purpose, to raise the server's flag before the good statement runs.
  server->Query("SELEKT");
  ASSERT_TRUE(server->lError);
  auto q = server->Query(store::post_statement(server->nSocket, "anna", "lobby", "hi there"));
  EXPECT_FALSE(q->lError);
  EXPECT_TRUE(server->lError) << "a successful statement does not clear the server's flag";
  EXPECT_EQ(q->LastRec(), 0);
  EXPECT_STREQ(q->ClassName(), "TMYSQLTABLE");
  // A statement without a result set gives no row at all, where an empty SELECT gives blank ones.
  // Callers must test the optional before using it.
  for (long long n : {0, 1, 2, 25}) EXPECT_FALSE(q->GetRow(n).has_value()) << n;
  EXPECT_FALSE(q->GetRow().has_value());
  EXPECT_EQ(number("SELECT COUNT(*) FROM brivola WHERE stanza='lobby'"), 1);
}

TEST_F(Results, FailingStatementsSetBothFlagsAndGiveNoRows) {
  // In turn: a syntax error, an unknown table, an unknown column and an empty text.
  const char* statements[] = {"SELEKT * FROM brivola", "SELECT * FROM nessuna WHERE stanza='x';",
                              "SELECT nessuna FROM brivola", ""};
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    // Reading the error clears the server's flag. Without this the flag left by the previous case
    // would hide a statement that failed to set it.
    server->Error();
    ASSERT_FALSE(server->lError);
    auto q = server->Query(sql);
    EXPECT_TRUE(q->lError);
    EXPECT_TRUE(q->NetErr());
    EXPECT_TRUE(server->lError);
    EXPECT_EQ(q->LastRec(), 0);
    EXPECT_FALSE(q->GetRow(1).has_value());
    EXPECT_TRUE(store::is_nil(q->FieldGet(1)));
  }
}

TEST_F(Results, FieldsByNameInAnyCaseAndByNumber) {
  post("anna", "lobby", "ciao a tutti");
  std::optional<store::TMySQLRow> row;
  {
    auto q = exec(store::latest_statement("lobby"));
    // The row is copied out of the block, and the result is destroyed at its closing brace.
    row = q->GetRow(1);
    EXPECT_EQ(q->FieldPos("Messaggio"), 4);
    EXPECT_EQ(q->FieldType(5), "C");
  }
  // The row keeps its own values after its result is gone.
  ASSERT_TRUE(row.has_value());
  const FieldValue text = row->FieldGet("messaggio");
  EXPECT_EQ(text, FieldValue(store::pad_to_width("ciao a tutti", 70)));
  for (const char* name : {"MESSAGGIO", "Messaggio", "mEsSaGgIo"}) EXPECT_EQ(row->FieldGet(name), text) << name;
  EXPECT_EQ(row->FieldGet(4), text);
  EXPECT_EQ(row->FieldPos("UTENTE"), 2);
  // Names match whole: a prefix is not found, and position 0 means no such column. Below, a
  // trailing space is enough to miss as well.
  EXPECT_EQ(row->FieldPos("utent"), 0);
  for (const char* name : {"nessuna", "", "messaggio "}) EXPECT_TRUE(store::is_nil(row->FieldGet(name))) << name;
  for (long long i : {0LL, -1LL, 6LL}) EXPECT_TRUE(store::is_nil(row->FieldGet(i))) << i;
  EXPECT_TRUE(store::is_number(row->FieldGet("id")));

  struct Letter {
    long long column;
    const char* letter;
  };
  // The table has five columns, so 0 and 6 fall just outside and give U. The time in column 5
  // counts as text.
  for (const Letter& l :
       {Letter{1, "N"}, Letter{2, "C"}, Letter{4, "C"}, Letter{5, "C"}, Letter{0, "U"}, Letter{6, "U"}})
    EXPECT_EQ(row->FieldType(l.column), l.letter) << l.column;
}

TEST_F(Results, SqlNullReadsAsZeroInNumbersAndSpacesInText) {
  exec("CREATE TABLE nulli (id INT NULL, utente VARCHAR(15) CHARACTER SET latin1 NULL, giorno DATE NULL)");
  exec("INSERT INTO nulli VALUES (NULL, NULL, NULL)");
  auto q = exec("SELECT * FROM nulli");
  auto row = q->GetRow(1);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->FieldGet("id"), FieldValue(std::int64_t{0}));
  EXPECT_EQ(row->FieldGet("utente"), FieldValue(k15));
  EXPECT_EQ(row->FieldGet("giorno"), FieldValue(store::Date{}));
  // aOriValue counts from 0, so index 1 is utente, which FieldGet reads at position 2. It keeps
  // the unpadded value, here empty.
  EXPECT_EQ(row->aOriValue[1], FieldValue(std::string()));
}

// Columns become members of the result; a column named like one of the
// object's operations cannot, and stops the read.
TEST_F(Results, ColumnNamedLikeAnOperationRaisesMessageNotFound) {
  CatchErrors catcher;
  struct Case {
    const char* sql;
    const char* operation;  // nullptr: nothing raised
  };
  // The kind of result decides which names are refused. Append is an operation of the table result
  // only, so the same column passes in a join, which gives a TMYSQLQUERY. A SELECT without FROM
  // counts as one table and gives a TMYSQLTABLE.
  const Case cases[] = {
      {"SELECT 1 AS GetRow", "TMYSQLTABLE:_GETROW"},
      {"SELECT 'x' AS fieldget FROM brivola a JOIN brivola b ON a.id = b.id", "TMYSQLQUERY:_FIELDGET"},
      {"SELECT 2 AS Eof", "TMYSQLTABLE:_EOF"},
      {"SELECT 3 AS Append", "TMYSQLTABLE:_APPEND"},
      {"SELECT 3 AS Append FROM brivola a JOIN brivola b ON a.id = b.id", nullptr},
      {"SELECT 5 AS lError, 6 AS nCurRow", nullptr},
      {"SELECT 7 AS colonna", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      auto q = server->Query(c.sql);
      // Reached only when the query returned normally, so a case that names an operation fails
      // here.
      EXPECT_EQ(c.operation, nullptr) << "nothing raised";
      EXPECT_FALSE(q->lError);
      EXPECT_EQ(q->nCurRow, 1) << "own members keep their values";
      // A column named like one of the result's own data members raises nothing, but it does not
      // become a member either.
      EXPECT_FALSE(q->member("lError").has_value());
      if (q->FieldPos("colonna")) {
        EXPECT_EQ(q->member("COLONNA"), FieldValue(std::int64_t{7}));
      }
    } catch (const Raised& r) {
      ASSERT_NE(c.operation, nullptr) << r.error.OPERATION;
      EXPECT_EQ(std::get<std::string>(r.error.SUBSYSTEM), "BASE");
      EXPECT_EQ(r.error.GENCODE, 16);
      EXPECT_EQ(r.error.SUBCODE, 1005);
      EXPECT_EQ(std::get<std::string>(r.error.DESCRIPTION), "Message not found");
      EXPECT_EQ(r.error.OPERATION, c.operation);
    }
  }
}

TEST_F(Results, SingleTableReadsGiveATableResult) {
  post("anna", "lobby", "x");
  auto q = exec("select * from brivola where stanza='lobby'  ");
  auto* table = dynamic_cast<store::TMySQLTable*>(q.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->cTable, "brivola");
  EXPECT_EQ(table->cQuery, "select * from brivola where stanza='lobby'") << "the variant trims its text";
  auto row = table->GetRow(1);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->cTable, "brivola");
  ASSERT_EQ(table->aOldValue.size(), 5u);
  EXPECT_EQ(table->aOldValue[1], FieldValue(store::pad_to_width("anna", 15)));
  // Row 2 is past the only row, so the old values become those of the blank row.
  table->GetRow(2);
  EXPECT_EQ(table->aOldValue[1], FieldValue(k15)) << "refreshed by every GetRow";

  // Two tables make a plain query result, whose rows carry no table name.
  auto joined = exec("SELECT a.id FROM brivola a JOIN brivola b ON a.id = b.id");
  EXPECT_EQ(dynamic_cast<store::TMySQLTable*>(joined.get()), nullptr);
  EXPECT_STREQ(joined->ClassName(), "TMYSQLQUERY");
  auto joined_row = joined->GetRow(1);
  ASSERT_TRUE(joined_row.has_value());
  EXPECT_EQ(joined_row->cTable, "");
}

// The text is split at single spaces, and the name is the token after the one where the search
// stopped. In "SELECT *  FROM a" the search stops at the empty third token, so the name is the
// fourth, FROM. With two leading spaces FROM is third in the trimmed text, but the fourth token of
// the untrimmed text is the asterisk. The count starts at 1 and grows with each lone comma or
// JOIN, though not for the JOIN in the subquery after WHERE.
TEST(Classify, TableAfterFromAndTheNumberOfTables) {
  struct Case {
    const char* statement;
    const char* table;
    int count;
  } const cases[] = {
      {"SELECT * FROM brivola WHERE stanza='lobby';", "brivola", 1},
      {"SELECT * FROM brivola WHERE stanza='lobby' ORDER BY id DESC LIMIT 24;", "brivola", 1},
      {"select * from Brivola where x = 1", "Brivola", 1},
      {"INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('a','b','c', NOW() );", "", 1},
      {"INSERT INTO brivola VALUES ('take it FROM me')", "me')", 1},
      {"SELECT * FROM a , b WHERE a.x = b.x", "a", 2},
      {"SELECT * FROM a , b , c", "a", 3},
      {"SELECT * FROM a JOIN b ON a.x = b.x JOIN c", "a", 3},
      {"SELECT * FROM a WHERE x IN (SELECT y FROM b JOIN c)", "a", 1},
      {"SELECT * FROM a, b", "a,", 1},  // a comma only counts as its own token
      {"SELECT *  FROM a", "FROM", 1},  // two spaces: the empty token ends the search
      {"  SELECT * FROM a", "*", 1},    // the name is taken from the untrimmed text
      {"SELECT 1", "", 1},
      {"", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const store::StatementTables got = store::classify_statement(c.statement);
    EXPECT_EQ(got.table, c.table);
    EXPECT_EQ(got.count, c.count);
  }
}

}  // namespace
}  // namespace store_test
