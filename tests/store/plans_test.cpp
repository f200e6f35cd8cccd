// How the server runs the statements that read a room: in a room big enough
// that a walk of the room would show, each page of older or newer messages
// and the refresh read about their own rows at any depth, never the rows
// between the page and the room's newest. ANALYZE runs each statement and
// says, per table read, the access and the rows it read.
#include <string>
#include <vector>

#include "console/base/text.h"
#include "store/statements.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

// A page is 24 rows (25 forward); reading up to twice as many is still a
// page's cost, reading the room is not.
constexpr double kMostRows = 50;

struct Access {
  std::string table, type, key, extra;
  double rows = 0;
};

std::string text(const store::FieldValue& v) {
  if (auto* t = std::get_if<std::string>(&v)) return console::trim(*t);
  if (store::is_number(v)) return std::to_string(store::number_value(v));
  return "";
}

class Plans : public StoreDb {
 protected:
  static constexpr const char* kRoom = "grande";
  static constexpr long long kSize = 24000;

  void SetUp() override {
    StoreDb::SetUp();
    if (HasFatalFailure()) return;
    // The room's rows with other rooms' rows among them, as in a shared
    // table: one row in six belongs to one of 40 other rooms.
    exec(
        "INSERT INTO brivola (utente,stanza,messaggio,adesso) SELECT CONCAT('u',seq%97),IF(seq%6=0,CONCAT('altra',"
        "seq%40),'" +
        std::string(kRoom) + "'),CONCAT('messaggio numero ',seq),NOW() FROM seq_1_to_" + std::to_string(kSize * 6 / 5));
    ASSERT_EQ(number(std::string("SELECT COUNT(*) FROM brivola WHERE stanza='") + kRoom + "'"), kSize);
    exec("ANALYZE TABLE brivola");
  }

  // The id of the room's message with `depth` newer ones above it.
  unsigned long long id_at(long long depth) {
    return static_cast<unsigned long long>(number(std::string("SELECT id FROM brivola WHERE stanza='") + kRoom +
                                                  "' ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(depth)));
  }

  // The statement run under ANALYZE: every table it read.
  std::vector<Access> analyze(const std::string& statement) {
    auto result = exec("ANALYZE " + statement);
    std::vector<Access> out;
    for (long long i = 1; i <= result->LastRec(); ++i) {
      const auto row = result->GetRow(i);
      out.push_back({text(row->FieldGet("table")), text(row->FieldGet("type")), text(row->FieldGet("key")),
                     text(row->FieldGet("Extra")),
                     store::number_value(store::read_number(text(row->FieldGet("r_rows"))))});
    }
    return out;
  }

  // Each read of the message table is a range of an index, or a lookup of
  // the room with no condition left for the engine to test (which would
  // skip rows without counting them), and reads at most kMostRows rows.
  void expect_page_cost(const std::string& what, const std::string& statement) {
    SCOPED_TRACE(what + ": " + statement);
    bool read = false;
    for (const Access& a : analyze(statement)) {
      if (a.table != "brivola") continue;
      read = true;
      const bool range = a.type == "range";
      const bool plain_lookup = a.type == "ref" && a.extra.find("Using index condition") == std::string::npos;
      EXPECT_TRUE(range || plain_lookup) << "access " << a.type << " on " << a.key << " (" << a.extra << ")";
      EXPECT_LE(a.rows, kMostRows) << "rows read, access " << a.type << " on " << a.key;
    }
    EXPECT_TRUE(read) << "no read of the table";
  }
};

TEST_F(Plans, PagesAndTheRefreshReadAboutTheirOwnRowsAtAnyDepth) {
  for (long long depth : {24LL, 1000LL, kSize / 2, kSize - 24}) {
    const unsigned long long id = id_at(depth);
    const std::string at = " at depth " + std::to_string(depth);
    expect_page_cost("back" + at, store::page_before_statement(kRoom, id, 24));
    expect_page_cost("forward" + at, store::page_after_statement(kRoom, id, 25));
  }
  // The refresh in its usual state: a few dozen rows above the settled mark.
  const unsigned long long recent = id_at(24);
  expect_page_cost("refresh", store::refresh_statement(kRoom, recent, std::nullopt, 256));
  expect_page_cost("refresh settling", store::refresh_statement(kRoom, recent, recent + 10, 256));
  // A taller window's area: the same range, as deep as the area is high.
  expect_page_cost("refresh of 40 rows", store::refresh_statement(kRoom, id_at(40), std::nullopt, 256, 40));
}

}  // namespace
}  // namespace store_test
