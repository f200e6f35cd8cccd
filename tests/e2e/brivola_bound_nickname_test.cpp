// The administrator's remedy of the README for a shared server that wants
// nicknames bound to accounts: one account per person and a trigger that
// writes the account's name into every new row. The chat needs no change:
// a post lands under the account's name whatever nickname was typed, and
// the view shows it so.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"

namespace e2e {
namespace {

// The README's statements, run on the test's database.
class BoundNicknames {
 public:
  // A name that fits the nickname column (15 characters).
  explicit BoundNicknames(ChatDatabase& db) : db_(db), user_(store_test::unique_name("anna")) {
    db_.exec("DROP USER IF EXISTS " + account());
    db_.exec("CREATE USER " + account() + " IDENTIFIED BY '" + kPassword + "'");
    db_.exec("GRANT SELECT, INSERT ON " + db_.table() + " TO " + account());
    db_.exec("CREATE TRIGGER `" + db_.name() + "`.brivola_utente BEFORE INSERT ON " + db_.table() +
             " FOR EACH ROW SET NEW.utente = SUBSTRING_INDEX(USER(), '@', 1)");
  }
  ~BoundNicknames() { db_.exec("DROP USER IF EXISTS " + account()); }

  const std::string& user() const { return user_; }
  static constexpr const char* kPassword = "anna-pw";

 private:
  std::string account() const { return "'" + user_ + "'@'%'"; }
  ChatDatabase& db_;
  std::string user_;
};

TEST(BrivolaBoundNickname, APostLandsUnderTheAccountsNameWhateverTheNickname) {
  ChatDatabase db;
  BoundNicknames bound(db);

  PtyTerminal term(
      chat_options(db.name(), {{"BRIVOLA_USER", bound.user()}, {"BRIVOLA_PASSWORD", BoundNicknames::kPassword}}));
  ASSERT_TRUE(log_in(term, "impostore", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("sono io");
  term.send(keys::enter);

  // The view shows the row as stored: the account's name, in the others'
  // colour, since the nickname typed was another.
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "sono io"); }, "the post on row 25"));
  EXPECT_TRUE(term.text_is(25, 12, padded(bound.user(), 15), 0x07));
  EXPECT_EQ(term.text_at(0, 50, 25), "Nickname: impostore      ") << "the screen keeps what was typed";
  EXPECT_EQ(db.messages(), std::vector<std::string>{bound.user() + "|lobby|sono io"});

  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "");
}

}  // namespace
}  // namespace e2e
