// What the end-to-end runs of build/brivola share: a scratch chat database
// on the tests' MariaDB server, the environment that points the program at
// it, the way through the login form, and where the program's own source
// says a call level stands (the reports name those lines).
//
// A run costs real time: the form, a 989 ms pause, the connection screen
// and a 3296 ms pause before the chat; the chat refreshes every 5 s.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/tmysql.h"
#include "tests/e2e/pty_terminal.h"

namespace e2e {

// Budget of one run that goes as far as the chat.
inline constexpr Millis kChatRunBudget{40'000};
// Longest wait for a message another client posted: one refresh period
// (5 s counted from the end of the previous refresh) plus slack for a
// loaded machine.
inline constexpr Millis kOneRefresh{9'000};

// A fresh database holding the message table of store/schema.sql, named
// after the running test and dropped at the end. The administrator's
// connection never chooses it, so the server's process list shows the
// database only against the chat's own connections.
class ChatDatabase {
 public:
  ChatDatabase();
  // The same on another server, through `admin`, an account that may
  // create and drop databases there.
  explicit ChatDatabase(std::shared_ptr<store::TMySQLServer> admin);
  ~ChatDatabase();
  ChatDatabase(const ChatDatabase&) = delete;
  ChatDatabase& operator=(const ChatDatabase&) = delete;

  const std::string& name() const { return name_; }
  // The table, qualified with the database.
  std::string table() const { return "`" + name_ + "`.brivola"; }
  // Runs a statement as the administrator; fails the test if it fails.
  void exec(const std::string& sql);
  // The first column of the first row, trailing blanks removed; "" when
  // there is no row.
  std::string text(const std::string& sql);
  // The messages in posting order, as "utente|stanza|messaggio".
  std::vector<std::string> messages();
  // The connections the server holds open with this database chosen: the
  // chat's own.
  int connections();

 private:
  std::shared_ptr<store::TMySQLServer> admin_;
  std::string name_;
};

// build/brivola against `database` on the tests' server, with the
// administrator as the chat's account, at 30 x 100, the read line, title,
// notifications and nickname colours off (the design's screen and bytes).
// `env` goes on top.
Options chat_options(const std::string& database, std::vector<std::pair<std::string, std::string>> env = {});

// Waits for the login form (cursor in the nickname field), then types the
// nickname, Enter, the room and Enter.
::testing::AssertionResult log_in(PtyTerminal& term, std::string_view nickname, std::string_view room);

// Until the chat screen is drawn and its message field waits for keys (the
// cursor at its start).
::testing::AssertionResult wait_for_chat(PtyTerminal& term);

// Until the clock at the bottom right has shown two new seconds. Each is
// drawn by an idle pass, and the key wait looks at the terminal between
// any two passes: once the second has shown, the program has found the
// terminal quiet since the first, however slow the machine.
::testing::AssertionResult wait_for_two_seconds(PtyTerminal& term);

// The number of the first line of chat/chat.cpp holding `fragment`
// (0, with a test failure, when none does).
// The first line at or below the first line holding `after`, when given.
int chat_source_line(std::string_view fragment, std::string_view after = {});

// The login form at 100 x 30 and nothing else: every other cell blank in
// the standard colour. The fields hold `nickname` and `room` (padded).
void expect_login_form(const PtyTerminal& term, std::string_view nickname = "", std::string_view room = "");

// `text` padded with blanks (or cut) to `width`.
std::string padded(std::string_view text, std::size_t width);

// A directory of the build tree made for the running test: XDG state
// (the internal-error log) goes there instead of the user's home.
std::string test_state_dir();

// A frame drawn on the terminal: corners and edges in one colour. `chars`
// holds top-left, horizontal, top-right, vertical, bottom-left, bottom-right.
struct FrameChars {
  const char *top_left, *horizontal, *top_right, *vertical, *bottom_left, *bottom_right;
};
inline constexpr FrameChars kDoubleFrame{"╔", "═", "╗", "║", "╚", "╝"};
inline constexpr FrameChars kSingleFrame{"┌", "─", "┐", "│", "└", "┘"};
void expect_frame(const PtyTerminal& term, int top, int left, int bottom, int right, const FrameChars& chars,
                  int colour);

}  // namespace e2e
