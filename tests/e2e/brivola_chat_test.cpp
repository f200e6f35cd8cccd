// build/brivola in the chat against the tests' MariaDB server: the chat
// screen as a terminal shows it, a post on the screen and in the table,
// clients that follow one room by the automatic refresh while another room
// stays apart, a message of only quotes posted as typed, and the Escape way
// out that posts nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

// A time of day "hh:mm:ss". The status clock writes the hour without a
// leading zero (" 2:54:17"); the server's DATETIME text always has one.
bool is_clock(std::string t, bool blank_padded_hour = false) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
  if (blank_padded_hour) {
    if (t[0] == '0') return false;
    if (t[0] == ' ') t[0] = '0';
  }
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return t.substr(0, 2) < "24" && t.substr(3, 2) < "60" && t.substr(6, 2) < "60";
}

// The message area rows [first, last] look blank: blanks on black inside
// the frame (a row the view writes from a blank row holds blanks in its
// columns' colours).
::testing::AssertionResult blank_rows(const PtyTerminal& term, int first, int last) {
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= 98; ++c)
      if (const Cell cell = term.cell(r, c); cell.ch() != U' ' || cell.bg != 0)
        return ::testing::AssertionFailure() << "message area row " << r << " is not blank at column " << c << "\n"
                                             << term.dump();
  return ::testing::AssertionSuccess();
}

// One message line of the view: time (bright white), author and message in
// the own colour or the others' colour.
::testing::AssertionResult message_line(const PtyTerminal& term, int row, const std::string& author,
                                        const std::string& message, bool own) {
  const int colour = own ? 0x0B : 0x07;
  const std::string time = term.text_at(row, 2, 8);
  if (!is_clock(time)) return ::testing::AssertionFailure() << "no time at " << row << ",2: \"" << time << "\"";
  if (auto r = term.text_is(row, 2, time, 0x0F); !r) return r;
  if (auto r = term.text_is(row, 10, "  ", 0x07); !r) return r;
  // Values come padded to their column's width: 15 and 70.
  if (auto r = term.text_is(row, 12, padded(author, 15), colour); !r) return r;
  if (auto r = term.text_is(row, 28, padded(message, 70), colour); !r) return r;
  return term.text_is(row, 98, " ", 0x07);
}

TEST(BrivolaChat, TheChatScreenAPostOnScreenAndInTheTableAndEscapeThatPostsNothing) {
  ChatDatabase db;
  PtyTerminal term(chat_options(db.name()));
  // Leading blanks stay in the nickname on screen; the table gets it trimmed.
  ASSERT_TRUE(log_in(term, " mario", "Sala Blu"));
  ASSERT_TRUE(wait_for_chat(term));

  EXPECT_TRUE(term.text_is(0, 0, "  ", 0x07));
  EXPECT_TRUE(term.text_is(0, 2, "Brivola ver. 2.28", 0x0E));
  EXPECT_TRUE(term.text_is(0, 25, chat::kWebAddress, 0x0C));
  EXPECT_EQ(std::string(chat::kWebAddress).size(), 18u);
  EXPECT_TRUE(term.text_is(0, 50, "Nickname:  mario          Room: Sala Blu       ", 0x0A));
  EXPECT_TRUE(term.text_is(0, 97, "   ", 0x07));
  // The double frame around the message area.
  expect_frame(term, 1, 0, 26, 99, kDoubleFrame, 0x09);
  EXPECT_TRUE(blank_rows(term, 2, 25));
  EXPECT_TRUE(term.text_is(27, 2, " mario         ", 0x0B));
  EXPECT_TRUE(term.text_is(27, 18, std::string(70, ' '), 0x70));
  EXPECT_TRUE(term.text_is(28, 43, "<ESC> to close", 0x0E));
  EXPECT_TRUE(term.text_is(29, 1, "Special for QUADRIFOGLIO", 0x4E));
  const std::string clock = term.text_at(29, 90, 8);
  EXPECT_TRUE(is_clock(clock, true)) << clock;
  EXPECT_TRUE(term.text_is(29, 90, clock, 0x2E));
  // The clock runs while the field waits.
  EXPECT_TRUE(term.wait_for([&] { return is_clock(term.text_at(29, 90, 8), true) && term.text_at(29, 90, 8) != clock; },
                            "the clock to move on", Millis(5'000)));
  EXPECT_EQ(term.bells(), 0);

  // Quotes stay, outer blanks go; the server gives the time.
  term.send("  Buongiorno, it's me  ");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "Buongiorno, it's me"); }, "the post on row 25"));
  EXPECT_TRUE(message_line(term, 25, "mario", "Buongiorno, it's me", true));
  EXPECT_TRUE(blank_rows(term, 2, 24));
  EXPECT_TRUE(term.text_is(28, 18, "       ", 0x07));  // "Wait..." erased
  ASSERT_TRUE(term.wait_for(
      [&] { return term.cursor().row == 27 && term.cursor().col == 18 && term.text_is(27, 18, std::string(70, ' ')); },
      "an empty message field again"));
  EXPECT_TRUE(term.text_is(27, 18, std::string(70, ' '), 0x70));
  EXPECT_EQ(term.bells(), 1) << "the room's count changed: one tone";

  EXPECT_EQ(db.messages(), std::vector<std::string>{"mario|Sala Blu|Buongiorno, it's me"});
  EXPECT_EQ(db.text("SELECT DATE_FORMAT(adesso, '%H:%i:%s') FROM " + db.table()), term.text_at(25, 2, 8));
  const std::string age = db.text("SELECT TIMESTAMPDIFF(SECOND, adesso, NOW()) FROM " + db.table());
  EXPECT_TRUE(!age.empty() && std::stoi(age) >= 0 && std::stoi(age) < 60) << "posted " << age << " s ago";

  // A post from elsewhere comes in at once on F5: the next timed refresh
  // is still about 5 s away.
  db.exec("INSERT INTO " + db.table() +
          " (utente, stanza, messaggio, adesso) VALUES ('giulia', 'Sala Blu', 'da fuori', NOW())");
  term.send(keys::f5);
  ASSERT_TRUE(
      term.wait_for([&] { return term.text_is(25, 28, "da fuori"); }, "the other post after F5", Millis(2'500)));
  EXPECT_TRUE(message_line(term, 25, "giulia", "da fuori", false));
  EXPECT_TRUE(message_line(term, 24, "mario", "Buongiorno, it's me", true));
  EXPECT_EQ(term.bells(), 2);

  // A message of the field's full width, typed to its last position: the
  // field waits for Enter; on screen it ends in column 97 and leaves the
  // frame whole.
  const std::string full = std::string(69, 'x') + "z";
  term.send(full);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, full); }, "a full message field"));
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, full); }, "the full-width post"));
  EXPECT_TRUE(message_line(term, 25, "mario", full, true));
  EXPECT_TRUE(message_line(term, 23, "mario", "Buongiorno, it's me", true));
  for (int r = 2; r <= 25; ++r) EXPECT_TRUE(term.cell_is(r, 99, "║", 0x09));

  // Escape with text in the field: nothing posted, status 0.
  term.send("not to be sent");
  ASSERT_TRUE(term.wait_for_text("not to be sent"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_EQ(db.messages(), (std::vector<std::string>{"mario|Sala Blu|Buongiorno, it's me", "giulia|Sala Blu|da fuori",
                                                     "mario|Sala Blu|" + full}));
  // Laid out for the window (the default): the terminal was asked for no
  // size, 25 x 80 at the end neither.
  EXPECT_TRUE(term.resize_requests().empty());
}

// Three clients at once: anna and bruno in one room, carla in another.
// bruno's half-typed message survives the refresh that brings anna's post.
TEST(BrivolaChat, ClientsInOneRoomSeeEachOthersPostsByTheRefreshAndAnotherRoomNever) {
  ChatDatabase db;
  PtyTerminal anna(chat_options(db.name()));
  PtyTerminal bruno(chat_options(db.name()));
  PtyTerminal carla(chat_options(db.name()));
  // A wait on one client keeps the others' output read.
  auto others = [&](PtyTerminal& waiting) {
    for (PtyTerminal* t : {&anna, &bruno, &carla})
      if (t != &waiting) t->pump();
  };
  ASSERT_TRUE(log_in(anna, "anna", "lobby"));
  ASSERT_TRUE(log_in(bruno, "bruno", "lobby"));
  ASSERT_TRUE(log_in(carla, "carla", "altra"));
  for (PtyTerminal* t : {&anna, &bruno, &carla}) ASSERT_TRUE(wait_for_chat(*t));

  bruno.send("half typed");
  ASSERT_TRUE(bruno.wait_for([&] { return bruno.cursor().col == 28 && bruno.text_is(27, 18, "half typed"); },
                             "bruno's half-typed text"));

  anna.send("ciao da anna");
  anna.send(keys::enter);
  ASSERT_TRUE(anna.wait_for([&] { return anna.text_is(25, 28, "ciao da anna"); }, "anna's post on her screen"));
  EXPECT_TRUE(message_line(anna, 25, "anna", "ciao da anna", true));

  // Within one refresh period bruno's view shows it, not as his own, and
  // sounds the tone; his typing is still there, the cursor after it.
  ASSERT_TRUE(bruno.wait_for(
      [&] {
        others(bruno);
        return bruno.text_is(25, 28, "ciao da anna");
      },
      "anna's post on bruno's screen", kOneRefresh));
  EXPECT_TRUE(message_line(bruno, 25, "anna", "ciao da anna", false));
  EXPECT_TRUE(blank_rows(bruno, 2, 24));
  EXPECT_EQ(bruno.bells(), 1);
  ASSERT_TRUE(bruno.wait_for([&] { return bruno.cursor().row == 27 && bruno.cursor().col == 28; },
                             "bruno's cursor back after his text"));
  EXPECT_TRUE(bruno.text_is(27, 18, padded("half typed", 70), 0x70));

  bruno.send(" by bruno");
  bruno.send(keys::enter);
  ASSERT_TRUE(bruno.wait_for([&] { return bruno.text_is(25, 28, "half typed by bruno"); }, "bruno's post"));
  EXPECT_TRUE(message_line(bruno, 25, "bruno", "half typed by bruno", true));
  EXPECT_TRUE(message_line(bruno, 24, "anna", "ciao da anna", false));

  ASSERT_TRUE(anna.wait_for(
      [&] {
        others(anna);
        return anna.text_is(25, 28, "half typed by bruno");
      },
      "bruno's post on anna's screen", kOneRefresh));
  EXPECT_TRUE(message_line(anna, 25, "bruno", "half typed by bruno", false));
  EXPECT_TRUE(message_line(anna, 24, "anna", "ciao da anna", true));
  EXPECT_TRUE(blank_rows(anna, 2, 23));

  // Both lobby posts are in the table now; carla's own post refreshes her
  // view at once, and it shows her room alone.
  carla.send("solo carla");
  carla.send(keys::enter);
  ASSERT_TRUE(carla.wait_for([&] { return carla.text_is(25, 28, "solo carla"); }, "carla's post"));
  EXPECT_TRUE(message_line(carla, 25, "carla", "solo carla", true));
  EXPECT_TRUE(blank_rows(carla, 2, 24));
  EXPECT_FALSE(carla.contains("anna"));
  EXPECT_FALSE(carla.contains("bruno"));

  EXPECT_EQ(db.messages(), (std::vector<std::string>{"anna|lobby|ciao da anna", "bruno|lobby|half typed by bruno",
                                                     "carla|altra|solo carla"}));

  for (PtyTerminal* t : {&anna, &bruno, &carla}) {
    t->send(keys::escape);
    ASSERT_TRUE(t->wait_for_exit());
    EXPECT_EQ(t->exit_status().code, 0) << t->exit_status().describe();
    EXPECT_TRUE(t->terminal_restored());
    EXPECT_EQ(t->stderr_text(), "");
  }
  EXPECT_EQ(db.messages().size(), 3u);
}

// A message of only quotes and backslashes is posted as typed.
TEST(BrivolaChat, AMessageOfOnlyQuotesAndBackslashesIsPostedAsTyped) {
  ChatDatabase db;
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "mario", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("'\"\\ '");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, padded("'\"\\ '", 70)); }, "the post on row 25"));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, std::string(70, ' ')); }, "an empty field again"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(db.messages(), std::vector<std::string>{"mario|lobby|'\"\\ '"});
}

// A paste of 150 characters into the 70 of the message field: nothing of it
// is cut. The notice line says how much did not fit, with the bell; Enter
// asks there before posting it as several messages; Escape goes back to the
// field with the text, and Enter at the question posts the three parts in
// order, each split at a blank.
TEST(BrivolaChat, APasteLongerThanTheFieldIsPostedAsSeveralMessagesOnlyOnceConfirmed) {
  const std::string parts[] = {
      "Ieri sera abbiamo finito il backup dei server della sala macchine, e",
      "l'archivio nuovo regge bene; domani alle nove controllo i dischi del",
      "terzo banco.",
  };
  const std::string pasted = parts[0] + " " + parts[1] + " " + parts[2];
  ASSERT_EQ(pasted.size(), 150u);
  ChatDatabase db;
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "mario", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  const int bells = term.bells();
  term.send("\x1b[200~" + pasted + "\x1b[201~");
  ASSERT_TRUE(term.wait_for(
      [&] {
        return term.text_is(27, 18, pasted.substr(0, 70), 0x70) &&
               term.text_is(28, 58, padded("80 characters did not fit, kept", 41));
      },
      "the field's 70 characters and the notice"));
  EXPECT_TRUE(term.text_is(28, 58, "80 characters did not fit, kept", 0x4F));
  EXPECT_EQ(term.bells(), bells + 1);

  const std::string question = padded("Post as 3 messages? Enter: yes, Esc: no", 41);
  // After a pause: an Enter right after the paste's end is the paste's blank.
  ASSERT_TRUE(wait_for_two_seconds(term));
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 58, question); }, "the question"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for(
      [&] { return term.text_is(28, 58, padded("80 characters did not fit, kept", 41)) && term.cursor().row == 27; },
      "the field again with the notice"));
  EXPECT_TRUE(term.text_is(27, 18, pasted.substr(0, 70), 0x70));
  EXPECT_EQ(db.messages(), std::vector<std::string>{});

  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 58, question); }, "the question again"));
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, padded(parts[2], 70)); }, "the last part on row 25"));
  EXPECT_TRUE(message_line(term, 23, "mario", parts[0], true));
  EXPECT_TRUE(message_line(term, 24, "mario", parts[1], true));
  EXPECT_TRUE(message_line(term, 25, "mario", parts[2], true));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, std::string(70, ' ')); }, "an empty field again"));
  EXPECT_TRUE(term.text_is(28, 58, std::string(41, ' ')));

  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_EQ(db.messages(), (std::vector<std::string>{"mario|lobby|" + parts[0], "mario|lobby|" + parts[1],
                                                     "mario|lobby|" + parts[2]}));
}

// Paging back through the room's history: the older page stays put while a
// message arrives (the frame counts it among the newer ones), and a post
// brings back the newest messages; F7 and F8 page as Ctrl+Up and Ctrl+Down
// do, and paging past the newest page is the live view again.
TEST(BrivolaChat, PagingBackAMessageArrivingMeanwhileAndAPostBackToTheNewest) {
  constexpr std::string_view ctrl_up = "\x1b[1;5A", f7 = "\x1b[18~", f8 = "\x1b[19~";
  ChatDatabase db;
  for (int i = 1; i <= 60; ++i)
    db.exec("INSERT INTO " + db.table() + " (utente, stanza, messaggio, adesso) VALUES ('giulia', 'Storia', 'm" +
            std::to_string(i) + "', NOW())");
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "mario", "Storia"));
  ASSERT_TRUE(wait_for_chat(term));
  const auto shows = [&](int row, const std::string& message) { return term.text_is(row, 28, padded(message, 70)); };
  const auto label = [&] { return term.text_at(26, 3, 40); };
  ASSERT_TRUE(term.wait_for([&] { return shows(25, "m60") && shows(2, "m37"); }, "the newest 24 with the screen"));

  term.send(ctrl_up);
  ASSERT_TRUE(term.wait_for([&] { return shows(25, "m36") && shows(2, "m13"); }, "the 24 before them"));
  EXPECT_EQ(label().rfind(" 24 newer messages: Ctrl+Down or F8 ", 0), 0u) << term.dump();

  // Someone posts: within the look's second and its refresh the count says
  // so, and the page stays where it is.
  db.exec("INSERT INTO " + db.table() +
          " (utente, stanza, messaggio, adesso) VALUES ('giulia', 'Storia', 'nuovo', NOW())");
  ASSERT_TRUE(term.wait_for([&] { return label().rfind(" 25 newer messages", 0) == 0; }, "the newer count to grow",
                            Millis(7'000)));
  EXPECT_TRUE(shows(25, "m36"));
  EXPECT_TRUE(shows(2, "m13"));

  // Typing works as always; the post returns to the newest messages.
  term.send("di nuovo qui");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return shows(25, "di nuovo qui") && shows(24, "nuovo"); }, "the live view"));
  EXPECT_TRUE(shows(2, "m39"));
  EXPECT_EQ(label().find("newer"), std::string::npos) << term.dump();

  // The function-key fallback: F7 back, F8 past the newest page is live.
  term.send(f7);
  ASSERT_TRUE(term.wait_for([&] { return shows(25, "m38"); }, "F7's older page"));
  term.send(f8);
  ASSERT_TRUE(term.wait_for([&] { return shows(25, "di nuovo qui") && label().find("newer") == std::string::npos; },
                            "F8 back to the newest"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
}

}  // namespace
}  // namespace e2e
