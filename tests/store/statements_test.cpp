// The three statements, the cleaning of the nickname and room, and what they
// do to a real table: rooms, counts, the newest rows, 8-bit text, hostile
// texts kept as typed, injection attempts.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "config/settings.h"
#include "console/base/text.h"
#include "store/statements.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"
#include "tests/support/layer_names.h"

namespace store_test {
namespace {

using store::FieldValue;

TEST(Statements, TextsAreBuiltFromTrimmedValues) {
  EXPECT_EQ(store::count_statement("lobby          "), "SELECT id FROM brivola WHERE stanza='lobby';");
  EXPECT_EQ(store::latest_statement("my room        "),
            "SELECT id,utente,stanza,messaggio,adesso FROM brivola WHERE stanza='my room' ORDER BY id DESC LIMIT 24;");
}

// One for one: the typed width is kept (the login's fields, a message).
TEST(Statements, CleaningTurnsQuotesAndBackslashesIntoSpaces) {
  struct Case {
    std::string typed, cleaned;
  } const cases[] = {
      {"O'Neil         ", "O Neil         "},
      {"O'Neil", "O Neil"},
      {"\"x\"", " x "},
      {"a\\b", "a b"},
      {"'\"\\", "   "},
      {"'\"\\'\"\\", "      "},
      {"fine\\", "fine "},
      {"a\\\\b", "a  b"},
      {"it''s \\\\ok\"", "it  s   ok "},
      {"nothing to do", "nothing to do"},
      {"\x80\xe9\xff`;--", "\x80\xe9\xff`;--"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(store::clean(c.typed), c.cleaned) << c.typed;
}

class Chat : public StoreDb {
 protected:
  // What the chat does with typed values: clean the nickname and the room,
  // then post the message as typed.
  void post(const std::string& who, const std::string& room, const std::string& text) {
    auto q = server->Query(store::post_statement(server->nSocket, store::clean(who), store::clean(room), text));
    EXPECT_FALSE(q->lError) << server->Error();
  }
  long long count(const std::string& room) { return exec(store::count_statement(store::clean(room)))->LastRec(); }
  // The newest message of the room as stored: its bytes, unpadded.
  std::string newest_text(const std::string& room) {
    auto row = exec("SELECT messaggio FROM brivola WHERE stanza='" + room + "' ORDER BY id DESC LIMIT 1")->GetRow(1);
    if (!row || row->aOriValue.empty()) return "(no row)";
    return std::get<std::string>(row->aOriValue[0]);
  }
};

TEST_F(Chat, ThePostIsBuiltFromTrimmedValues) {
  const std::string post =
      "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('anna','lobby','hi there', NOW() );";
  EXPECT_EQ(store::post_statement(server->nSocket, "anna", "lobby", "hi there"), post);
  // The fixed-width fields as the chat holds them, spaces typed at the ends too.
  EXPECT_EQ(
      store::post_statement(server->nSocket, "anna           ", "  lobby        ", " hi there" + std::string(61, ' ')),
      post);
  EXPECT_EQ(store::post_statement(server->nSocket, "a", "b", std::string(70, ' ')),
            "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('a','b','', NOW() );");
}

// Texts that break a statement built by pasting them in, or that a LIKE or
// an escape would change.
struct Hostile {
  const char* name;
  std::string text;
};
std::vector<Hostile> hostile_texts() {
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  return {
      {"apostrophes", "c'\x8a ... l'ho visto \"ieri\""},
      {"every quote and its double", "' \" ` '' \"\" `` '\"`"},
      {"backslashes in the middle", "C:\\temp\\new \\n \\' \\\" \\\\ \\%"},
      {"ending in a backslash", "fine\\"},
      {"ending in a quote and a backslash", "x'\\"},
      {"a NUL byte", std::string("before\0after", 12)},
      {"control bytes", "\x1a\x01\x7f\x1b[0m\r\n"},
      {"LIKE wildcards", "100% _sure_ %_%"},
      {"closing the string and DROP", "'; DROP TABLE brivola; --"},
      {"a second statement", "'); INSERT INTO brivola VALUES (1,'x','y','z',NOW()); --"},
      {"escaped quote", "\\'); DELETE FROM brivola; #"},
      {"comment and semicolon", "/* c */ ok; -- end"},
      {"bytes 80 to BF", high.substr(0, 64)},
      {"bytes C0 to FF", high.substr(64)},
      {"only quotes", "'''"},
      {"only quotes and backslashes", "'\"\\'\"\\"},
      {"an older client's cleaned text", "c  ... l ho visto  ieri "},
  };
}

// Each text posted by the chat's path and read back byte for byte: once on a
// session in the server's usual mode, once on one where a backslash is an
// ordinary character (sql_mode NO_BACKSLASH_ESCAPES), which the escaping
// follows on that connection.
TEST_F(Chat, HostileTextsAreStoredAsTypedInEitherMode) {
  exec("CREATE TABLE sentinella (x INT)");
  exec("INSERT INTO sentinella VALUES (1)");
  long long total = 0;
  for (const bool no_backslash : {false, true}) {
    SCOPED_TRACE(no_backslash ? "NO_BACKSLASH_ESCAPES" : "backslash escapes");
    if (no_backslash) exec("SET SESSION sql_mode=CONCAT(@@sql_mode,',NO_BACKSLASH_ESCAPES')");
    ASSERT_EQ(number("SELECT @@sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'"), no_backslash ? 1 : 0);
    const std::string room = no_backslash ? "plain" : "escapes";
    for (const Hostile& h : hostile_texts()) {
      SCOPED_TRACE(h.name);
      post("anna", room, h.text);
      ++total;
      // Trimmed at the ends, as every post is.
      EXPECT_EQ(newest_text(room), console::trim(h.text));
      EXPECT_EQ(number("SELECT COUNT(*) FROM brivola"), total) << "one row per post, nothing else";
      EXPECT_EQ(number("SELECT COUNT(*) FROM sentinella"), 1);
    }
  }
}

// A row an older client stored (quotes made blanks) reads as it always did.
TEST_F(Chat, AnOlderClientsCleanedRowReadsAsBefore) {
  exec("INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('anna','lobby','l ho visto  ieri ',NOW())");
  auto latest = exec(store::latest_statement("lobby"));
  EXPECT_EQ(latest->GetRow(1)->FieldGet("messaggio"), FieldValue(store::pad_to_width("l ho visto  ieri", 70)));
}

TEST_F(Chat, CountAndNewestRowsOfARoomOf30) {
  for (int i = 1; i <= 30; ++i) post("anna", "trenta", "m" + std::to_string(i));
  for (int i = 1; i <= 5; ++i) post("bruno", "altra", "a" + std::to_string(i));
  EXPECT_EQ(count("trenta"), 30);
  EXPECT_EQ(count("altra"), 5);

  auto latest = exec(store::latest_statement("trenta"));
  ASSERT_EQ(latest->LastRec(), 24);
  for (int n = 1; n <= 24; ++n) {
    auto row = latest->GetRow(n);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->FieldGet("messaggio"), FieldValue(store::pad_to_width("m" + std::to_string(31 - n), 70)))
        << "row " << n;
  }
  EXPECT_EQ(latest->GetRow(25)->FieldGet("messaggio"), FieldValue(std::string(70, ' ')));
}

// The refresh in one statement: on every row the recent count's columns as
// the count statement gives them, beside the rows the newest-rows statement
// reads, in its order and with its values; an empty room gives one row whose
// message columns read as the blank row past the end of the newest rows.
TEST_F(Chat, TheRefreshStatementIsTheCountBesideTheNewestRows) {
  for (int i = 1; i <= 30; ++i) post("anna", "trenta", "m" + std::to_string(i));
  for (int i = 1; i <= 3; ++i) post("bruno", "tre", "t" + std::to_string(i));
  const auto tenth = static_cast<unsigned long long>(
      store::number_value(exec("SELECT MIN(id)+9 FROM brivola WHERE stanza='trenta'")->FieldGet(1LL)));
  struct Case {
    const char* room;
    unsigned long long above;
    std::optional<unsigned long long> settle_to;
    int asked;  // the message area's height
    long long rows;
  } const cases[] = {{"trenta", 0, std::nullopt, 24, 24},
                     {"trenta", tenth, tenth + 5, 24, 24},
                     {"trenta", tenth, tenth + 5, 18, 18},
                     {"trenta", 0, std::nullopt, 94, 30},
                     {"tre", 0, 0, 24, 3},
                     {"vuota", 0, std::nullopt, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + " above " + std::to_string(c.above) + ", " + std::to_string(c.asked) + " rows");
    auto count = exec(store::recent_count_statement(c.room, c.above, c.settle_to, 2));
    auto latest = exec(store::latest_statement(c.room, c.asked));
    auto both = exec(store::refresh_statement(c.room, c.above, c.settle_to, 2, c.asked));
    ASSERT_EQ(latest->LastRec(), c.rows);
    ASSERT_EQ(both->LastRec(), std::max(c.rows, 1LL));
    for (long long n = 1; n <= both->LastRec(); ++n) {
      SCOPED_TRACE(n);
      const auto row = both->GetRow(n);
      for (long long k = 1; k <= 3; ++k) EXPECT_EQ(row->FieldGet(k), count->GetRow(1)->FieldGet(k)) << k;
      for (const char* column : {"id", "utente", "messaggio", "adesso"})
        EXPECT_EQ(row->FieldGet(column), latest->GetRow(n)->FieldGet(column)) << column;
    }
  }
}

// The history pages are the room's rows next to an id, whatever the case of
// the room's name as each row was posted, the other rooms' rows among them
// (one with a longer name) left out; a page stops at the room's ends.
TEST_F(Chat, HistoryPagesAreTheRoomsRowsBeforeAndAfterAnId) {
  for (int i = 1; i <= 40; ++i) {
    post("anna", i % 3 == 0 ? "Lobby" : i % 3 == 1 ? "lobby " : "LOBBY", "m" + std::to_string(i));
    if (i % 4 == 0) post("bruno", "lobbyx", "other");
  }
  // The room's ids in order, and the ids a page statement gives.
  auto ids = [&](const std::string& sql) {
    std::vector<long long> out;
    auto page = exec(sql);
    for (long long n = 1; n <= page->LastRec(); ++n)
      out.push_back(static_cast<long long>(store::number_value(page->GetRow(n)->FieldGet("id"))));
    return out;
  };
  const std::vector<long long> room = ids("SELECT id FROM brivola WHERE stanza='lobby' ORDER BY id");
  ASSERT_EQ(room.size(), 40u);
  auto at = [&](std::size_t i) { return static_cast<unsigned long long>(room[i]); };
  auto slice = [&](std::size_t from, std::size_t to, bool newest_first) {
    std::vector<long long> out(room.begin() + static_cast<long>(from), room.begin() + static_cast<long>(to));
    if (newest_first) std::reverse(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* what;
    std::string sql;
    std::vector<long long> rows;
  } const cases[] = {
      {"back from the newest", store::page_before_statement("lobby", at(39), 24), slice(15, 39, true)},
      {"back, a short page at the oldest", store::page_before_statement("LOBBY  ", at(10), 24), slice(0, 10, true)},
      {"back from the oldest: none", store::page_before_statement("lobby", at(0), 24), {}},
      {"forward from before the oldest", store::page_after_statement("Lobby", 0, 25), slice(0, 25, false)},
      {"forward, a short page at the newest", store::page_after_statement("lobby", at(29), 25), slice(30, 40, false)},
      {"forward from the newest: none", store::page_after_statement("lobby", at(39), 25), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.sql), c.rows) << c.what;
  // The count after an id, as the frame tells it for a page that opened at
  // the first unread message: the room's rows only, other rooms left out.
  const struct {
    unsigned long long after;
    long long count;
  } counts[] = {{0, 40}, {at(0), 39}, {at(29), 10}, {at(39), 0}};
  for (const auto& c : counts)
    EXPECT_EQ(number(store::count_after_statement("LOBBY ", c.after)), c.count) << "after " << c.after;
}

// Columns an administrator added, named like every member and operation of
// the layer's results and put first or among the table's own, never reach
// what the reads give: each gives the rows it gave before, and a post is
// stored as before.
TEST_F(Chat, ColumnsAddedUnderTheLayersOwnNamesLeaveEveryReadAsItWas) {
  for (int i = 1; i <= 30; ++i) post(i % 2 ? "anna" : "bruno", "lobby", "m" + std::to_string(i));
  const auto first = static_cast<unsigned long long>(number("SELECT MIN(id) FROM brivola"));
  const auto last = static_cast<unsigned long long>(number("SELECT MAX(id) FROM brivola"));
  const std::string reads[] = {
      store::count_statement("lobby"),
      store::latest_statement("lobby"),
      store::refresh_statement("lobby", first + 3, first + 5, 2),
      store::page_before_statement("lobby", last - 2, 24),
      store::page_after_statement("lobby", first, 25),
  };
  // Each read's rows: its number of rows, and the message's columns by name.
  auto rows_of = [&](const std::string& sql) {
    std::vector<std::string> out;
    auto result = exec(sql);
    out.push_back(std::to_string(result->LastRec()));
    for (long long n = 1; n <= result->LastRec(); ++n) {
      const auto row = result->GetRow(n);
      std::string line;
      for (const char* column : {"id", "utente", "stanza", "messaggio", "adesso"})
        line += show(row->FieldGet(column)) + "|";
      out.push_back(line);
    }
    return out;
  };
  std::vector<std::vector<std::string>> before;
  for (const std::string& sql : reads) before.push_back(rows_of(sql));

  std::string alter = "ALTER TABLE brivola";
  for (std::size_t i = 0; i < testing_support::kLayerNames.size(); ++i) {
    alter += std::string(i ? "," : "") + " ADD COLUMN `" + testing_support::kLayerNames[i] + "` " +
             (i % 2 ? "TINYINT" : "VARCHAR(5) NOT NULL DEFAULT 'x'") +
             (i % 3 == 0   ? " FIRST"
              : i % 3 == 1 ? " AFTER utente"
                           : "");
  }
  exec(alter);
  CatchErrors errors;
  for (std::size_t i = 0; i < std::size(reads); ++i) {
    try {
      EXPECT_EQ(rows_of(reads[i]), before[i]) << reads[i];
    } catch (const Raised& raised) {
      ADD_FAILURE() << reads[i] << " raised " << raised.error.OPERATION;
    }
  }
  post("carla", "lobby", "after the columns");
  EXPECT_EQ(number("SELECT COUNT(*) FROM brivola WHERE messaggio='after the columns' AND `new`='x'"), 1);
}

TEST_F(Chat, RoomsMeetWithoutRegardToCaseAndSpacesAtTheEnds) {
  post("anna", "Lobby", "uno");
  post("bruno", "  lobby  ", "due");
  post("carla", "my room", "tre");
  EXPECT_EQ(count("LOBBY"), 2);
  EXPECT_EQ(count("my room"), 1);
  EXPECT_EQ(count("myroom"), 0);
}

// Every byte above 127 goes in and comes back unchanged, in a column wide
// enough for the view's frame.
TEST_F(Chat, HighBytesRoundTripByteForByte) {
  std::string high;
  for (int b = 128; b < 256; ++b) high += static_cast<char>(b);
  const std::string halves[] = {high.substr(0, 64), high.substr(64)};
  const std::string nick = high.substr(100, 15);
  for (const std::string& h : halves) post(nick, "alta", h);

  auto latest = exec(store::latest_statement("alta"));
  ASSERT_EQ(latest->LastRec(), 2);
  EXPECT_EQ((*latest->aFieldStruct)[3].length, 70u);
  EXPECT_EQ((*latest->aFieldStruct)[1].length, 15u);
  for (int n = 1; n <= 2; ++n) {
    auto row = latest->GetRow(n);
    EXPECT_EQ(row->FieldGet("messaggio"), FieldValue(store::pad_to_width(halves[2 - n], 70))) << n;
    EXPECT_EQ(row->FieldGet("utente"), FieldValue(nick));
  }
  // Stored as single bytes, not converted to a multi-byte form.
  auto hex = exec("SELECT HEX(messaggio) AS h FROM brivola WHERE stanza='alta' ORDER BY id");
  std::string expected;
  char buf[3];
  for (unsigned char c : halves[0]) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    expected += buf;
  }
  EXPECT_EQ(std::get<std::string>(hex->GetRow(1)->aRow[0]), expected);
}

// The query README.md and schema.sql give other programs: the server's cp850
// shows every letter the clients type as the code page 437 bytes they stored.
TEST_F(Chat, TheDocumentedQueryShowsTypedLettersRight) {
  post("lettore", "cp", "\x8a \x85 \x97 \x82 \x95 \x8d \x87 \x81 \xa4 \x90 \x8e \x99 \x9a \xe1 \xe6 \xf8 \xf1");
  auto shown = exec(
      "SELECT HEX(CONVERT(CONVERT(CAST(messaggio AS BINARY) USING cp850) USING utf8mb4)) FROM brivola "
      "WHERE stanza='cp'");
  std::string expected;
  char buf[3];
  for (unsigned char c : std::string("è à ù é ò ì ç ü ñ É Ä Ö Ü ß µ ° ±")) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    expected += buf;
  }
  EXPECT_EQ(std::get<std::string>(shown->GetRow(1)->aRow[0]), expected);
}

// The nickname and the room keep the cleaning: they are compared by every
// client and shown as the login form held them.
TEST_F(Chat, InjectionAttemptsStayOneString) {
  exec("CREATE TABLE sentinella (x INT)");
  exec("INSERT INTO sentinella VALUES (1)");
  struct Case {
    const char* name;
    std::string nick, room, text;
  } const cases[] = {
      {"closing quote and DROP", "anna", "lobby", "x'); DROP TABLE sentinella; --"},
      {"escaped quote", "anna", "lobby", "\\'); DELETE FROM brivola; #"},
      {"always-true nickname", "a' OR '1'='1", "lobby", "ciao"},
      {"room closing the string", "anna", "r' OR stanza<>'", "nella stanza"},
      {"double quotes", "\"anna\"", "lobby", "say \"hi\""},
      {"comment and semicolon", "anna", "lobby", "/* c */ ok; -- end"},
      {"second statement", "anna", "lobby", "'); INSERT INTO brivola VALUES (1,'x','y','z',NOW()); --"},
      {"trailing backslash", "anna", "lobby", "fine\\"},
      {"only quotes", "anna", "lobby", "'\"\\'"},
  };
  long long total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long long before = count(c.room);
    post(c.nick, c.room, c.text);
    ++total;
    EXPECT_EQ(count(c.room), before + 1);
    auto row = exec(store::latest_statement(store::clean(c.room)))->GetRow(1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->FieldGet("utente"), FieldValue(store::pad_to_width(console::trim(store::clean(c.nick)), 15)));
    EXPECT_EQ(row->FieldGet("messaggio"), FieldValue(store::pad_to_width(console::trim(c.text), 70)));
    EXPECT_EQ(number("SELECT COUNT(*) FROM brivola"), total) << "one row per post, nothing else";
    EXPECT_EQ(number("SELECT COUNT(*) FROM sentinella"), 1);
  }
  // Pasted into the statement as it is, the first attempt would break out
  // of its string.
  auto raw = server->Query("INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('anna','lobby','" +
                           cases[0].text + "', NOW() );");
  EXPECT_TRUE(raw->lError);
}

// The account scripts/provision-db.sh made with the client's settings may
// read and post, and do nothing else.
TEST(ProvisionedAccount, SettingsReachTheDatabaseWithSelectAndInsertOnly) {
  const config::Settings s = config::settings();
  auto server = store::TMySQLServer::New("127.0.0.1", s.user, s.password, test_port());
  ASSERT_FALSE(server->lError) << server->Error();
  ASSERT_TRUE(server->SelectDB(s.database));
  const std::string room = unique_name("prov");
  EXPECT_FALSE(server->Query(store::post_statement(server->nSocket, "anna", room, "ciao"))->lError);
  EXPECT_EQ(server->Query(store::count_statement(room))->LastRec(), 1);
  for (const std::string& sql : {"DELETE FROM brivola WHERE stanza='" + room + "'",
                                 "UPDATE brivola SET messaggio='x' WHERE stanza='" + room + "'",
                                 std::string("CREATE TABLE altro (x INT)"), std::string("DROP TABLE brivola")}) {
    EXPECT_TRUE(server->Query(sql)->lError) << sql;
  }
  EXPECT_EQ(server->Query(store::count_statement(room))->LastRec(), 1);
}

}  // namespace
}  // namespace store_test
