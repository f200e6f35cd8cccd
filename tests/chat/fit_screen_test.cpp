// The chat laid out for the window it is in, headless on a fake terminal of
// each size against the tests' server: the login form, the chat with short
// and 70-character messages in the own and mention colours, the history
// view, and the small-window notice below the smallest size; at 100 x 30 the
// very cells of the fixed layout. Then resizes while the chat runs: the
// field's text and cursor, the history view and the posts kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/layout.h"
#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/errors/alert.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "tests/chat/chat_driver.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"
#include "tests/support/screen_check.h"

namespace chat {
namespace {

using namespace console;
using testing_support::FakeDevice;
using testing_support::text_at;

enum : std::uint8_t { STANDARD = 0x07, OWN = 0x0B, MENTION = 0x0D };

struct Size {
  int rows, cols;
};
constexpr Size kSizes[] = {{1, 1},   {6, 20},   {12, 40},  {23, 79},  {24, 80},
                           {29, 99}, {30, 100}, {31, 101}, {45, 140}, {100, 300}};

std::string name(const Size& s) { return std::to_string(s.cols) + " x " + std::to_string(s.rows); }

// Words of one letter, blank-separated, `length` characters in all: the
// letter tells in the screen's cells whose message a cell shows.
std::string words(char letter, std::size_t length) {
  std::string out;
  while (out.size() < length) out += (out.size() % 6 == 5) ? ' ' : letter;
  if (out.back() == ' ') out.back() = letter;
  return out;
}

std::string without_blanks(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

// What a run saw at each step.
struct Shots {
  std::optional<Screen> form, chat, history, alert;
  bool notice_at_form = false;
  std::vector<ShownMessage> live, page;  // the messages shown, newest first
};

class FitScreen : public store_test::StoreDb {
 protected:
  chat_test::ChatDriver chat;
  FakeDevice device;

  void TearDown() override {
    chat.finish();
    StoreDb::TearDown();
  }

  void insert(const std::string& author, const std::string& message, int minute) {
    exec("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('" + author + "', 'lobby', '" + message +
         "', '2024-05-06 07:" + (minute < 10 ? "0" : "") + std::to_string(minute) + ":09')");
  }

  // A room of 120 messages, four kinds in turn: alice's own (o), one of
  // bartolomeo's naming alice (q), a short one (x) and a 70-character one
  // (x) of bob's.
  void fill_room() {
    for (int i = 0; i < 120; ++i) {
      switch (i % 4) {
        case 0: insert("alice", words('o', 70), i % 60); break;
        case 1: insert("bartolomeo_ross", "alice " + words('q', 40), i % 60); break;
        case 2: insert("bob", words('x', 9), i % 60); break;
        default: insert("bob", words('x', 70), i % 60); break;
      }
    }
  }

  void start(const Size& size, const char* layout) {
    device.term = {size.rows, size.cols};
    chat.clock.time = {21, 7, 5};
    chat.start(&device);
    chat.connect_to(database);
    chat.setting("BRIVOLA_NOTIFY", "mention");
    chat.setting("BRIVOLA_LAYOUT", layout);
  }

  // The form, the chat after a refresh, a page back; Escape.
  Shots run_screens(const Size& size, const char* layout) {
    start(size, layout);
    Shots shots;
    chat.then([&] {
      shots.form = con().screen;
      shots.notice_at_form = small_window_shown();
    });
    if (size.rows < kMinRows || size.cols < kMinCols) {
      chat.then([] { KEYPUT(K_ESC); });
      chat.run();
      return shots;
    }
    chat.then([] { chat_test::ChatDriver::login("alice", "lobby"); });
    chat.wait_for("the chat screen", [] { return state().eShowing == Showing::Chat; });
    chat.press(K_F5);
    chat.then([&] {
      shots.chat = con().screen;
      const ProgramState& s = state();
      shots.live.assign(s.aLive.begin(), s.aLive.begin() + s.oHistory.live_rows);
      KEYPUT(K_CTRL_UP);
    });
    chat.then([&] {
      shots.history = con().screen;
      const HistoryView& h = state().oHistory;
      ASSERT_TRUE(h.open());
      for (std::size_t k = 0; k < h.page->shown; ++k) {
        const store::TMySQLRow& row = h.page->rows[k];
        shots.page.push_back({std::get<std::string>(row.FieldGet("adesso")),
                              std::get<std::string>(row.FieldGet("utente")),
                              std::get<std::string>(row.FieldGet("messaggio")), 0});
      }
      KEYPUT(K_ESC);
    });
    chat.run();
    // The error box on the console the chat leaves, at the window's size:
    // taken while it waits for a key pressed after it shows.
    chat.script.outside_read = [&] {
      if (shots.alert) return;
      shots.alert = con().screen;
      KEYPUT(K_ENTER);
    };
    KEYPUT(K_F5);
    ALERT("The server went away;(error 2013, lost connection)", {"Quit", "Retry"});
    chat.script.outside_read = nullptr;
    return shots;
  }
};

// The area of a screen: the message column's cells of every row, in order,
// blanks left out; and every letter's cells in its message's colour.
void expect_messages_whole(const Screen& shot, const ChatLayout& l, const std::vector<ShownMessage>& shown) {
  ASSERT_FALSE(shown.empty()) << "no message shown";
  std::string area;
  for (int r = l.area_top; r < l.area_top + l.area_rows; ++r) {
    area += text_at(shot, r, l.message_col, l.message_width);
    for (int c = l.message_col; c < l.message_col + l.message_width; ++c) {
      const char ch = text_at(shot, r, c, 1)[0];
      const std::uint8_t want = ch == 'o' ? OWN : ch == 'q' ? MENTION : STANDARD;
      if (ch == 'o' || ch == 'q' || ch == 'x') {
        EXPECT_EQ(shot.at(r, c).colour, want) << "row " << r << " column " << c;
      }
    }
  }
  area = without_blanks(area);
  std::string texts;
  for (auto m = shown.rbegin(); m != shown.rend(); ++m) texts += without_blanks(m->messaggio);
  // Oldest on top, each whole, nothing between: the area holds exactly the
  // shown messages' texts in order.
  EXPECT_EQ(area, texts);
  // The newest ends on the area's bottom row.
  const std::string last = rtrim(text_at(shot, l.area_top + l.area_rows - 1, l.message_col, l.message_width));
  EXPECT_FALSE(last.empty()) << "the bottom row of the area is empty";
}

TEST_F(FitScreen, EverySizeShowsEachScreenInsideTheWindowWithEveryMessageWhole) {
  fill_room();
  for (const Size& size : kSizes) {
    SCOPED_TRACE(name(size));
    const Shots shots = run_screens(size, "fit");
    chat.finish();
    ASSERT_TRUE(shots.form);
    // The model is the window: no cell outside it.
    EXPECT_EQ(shots.form->rows(), size.rows);
    EXPECT_EQ(shots.form->cols(), size.cols);
    const bool small = size.rows < kMinRows || size.cols < kMinCols;
    EXPECT_EQ(shots.notice_at_form, small) << "the notice only below the smallest size";
    if (small) continue;

    const LoginLayout f = login_layout(size.rows, size.cols);
    EXPECT_EQ(text_at(*shots.form, f.nickname_label.row, f.nickname_label.col, 24), "Nick Name (nome utente) ");
    EXPECT_EQ(text_at(*shots.form, f.room_label.row, f.room_label.col, 24), "Room (stanza)           ");
    EXPECT_EQ(text_at(*shots.form, f.escape.row, f.escape.col, 14), "<ESC> to close");
    EXPECT_EQ(shots.form->cursor_row, f.nickname_field.row);
    EXPECT_EQ(shots.form->cursor_col, f.nickname_field.col);
    EXPECT_EQ(shots.form->at(f.nickname_field.row, f.nickname_field.col + 14).colour,
              shots.form->at(f.nickname_field.row, f.nickname_field.col).colour)
        << "the whole field shows";

    const ChatLayout l = chat_layout(size.rows, size.cols);
    ASSERT_TRUE(shots.chat && shots.history);
    EXPECT_EQ(shots.chat->rows(), size.rows);
    EXPECT_EQ(shots.chat->cols(), size.cols);
    {
      SCOPED_TRACE("the newest messages");
      expect_messages_whole(*shots.chat, l, shots.live);
      // As many as fit: one more would not.
      EXPECT_LT(static_cast<int>(shots.live.size()), 120);
    }
    {
      SCOPED_TRACE("a page back");
      expect_messages_whole(*shots.history, l, shots.page);
    }
    ASSERT_TRUE(shots.alert) << "the error box";
    EXPECT_EQ(shots.alert->rows(), size.rows);
    EXPECT_EQ(shots.alert->cols(), size.cols);
    bool message = false, options = false;
    for (int r = 0; r < size.rows; ++r) {
      const std::string row = text_at(*shots.alert, r, 0, size.cols);
      message = message || row.find("The server went away") != std::string::npos;
      options = options || (row.find("Quit") != std::string::npos && row.find("Retry") != std::string::npos);
    }
    EXPECT_TRUE(message) << "the box's message whole on a row";
    EXPECT_TRUE(options) << "both options";
    EXPECT_EQ(text_at(*shots.chat, l.escape.row, l.escape.col, 14), "<ESC> to close");
    EXPECT_EQ(text_at(*shots.chat, l.clock.row, l.clock.col, 8), "21:07:05");
    EXPECT_EQ(shots.chat->cursor_row, l.field.row) << "the cursor in the message field";
    EXPECT_EQ(shots.chat->cursor_col, l.field.col);
    if (l.nick_room.shown()) {
      EXPECT_NE(text_at(*shots.chat, 0, l.nick_room.col, l.nick_room.width).find("alice"), std::string::npos);
    }
    if (size.rows >= 24 && size.cols >= 80) {
      // From 80 x 24 up a 70-character message takes two rows at most, so
      // at least half the area's rows' worth of messages show.
      EXPECT_GE(static_cast<int>(shots.live.size()) * 2, l.area_rows);
    }

    if (size.rows == 30 && size.cols == 100) {
      SCOPED_TRACE("the design's size: the fixed layout's cells");
      const Shots fixed = run_screens(size, "fixed");
      chat.finish();
      ASSERT_TRUE(fixed.form && fixed.chat && fixed.history);
      EXPECT_TRUE(*fixed.form == *shots.form) << "the login form";
      EXPECT_TRUE(*fixed.chat == *shots.chat) << "the chat screen";
      EXPECT_TRUE(*fixed.history == *shots.history) << "the history view";
      EXPECT_EQ(shots.live.size(), 24U);
    }
  }
}

// A chat resized under the user: from 80 x 24 with a message half typed to
// the design's 100 x 30 (the fixed layout's screen), 140 x 45 with older
// messages shown, and 40 x 12, then posted whole. Every redraw keeps the
// field's text and cursor; the history view keeps its messages; no key is
// lost.
TEST_F(FitScreen, AResizeRedrawsTheScreenForTheNewSizeKeepingTheFieldAndTheView) {
  fill_room();
  const std::string typed = words('t', 70);
  auto resize = [&](int rows, int cols) {
    chat.then([this, rows, cols] {
      device.term = {rows, cols};
      device.resized = true;
    });
    chat.wait_for("the new size", [rows, cols] { return MAXROW() + 1 == rows && MAXCOL() + 1 == cols; });
  };
  Shots at_design;
  std::optional<Screen> fixed_design;
  {
    // The design's screen, for the comparison: the fixed layout with the
    // same text typed and the cursor moved the same.
    start({30, 100}, "fixed");
    chat_test::ChatDriver::login("alice", "lobby");
    chat.wait_for("the chat screen", [] { return state().eShowing == Showing::Chat; });
    chat.press(K_F5);
    chat.type(typed.substr(0, 25));  // the key ring holds 49 keys
    chat.type(typed.substr(25, 25));
    chat.then([] {
      for (int i = 0; i < 5; ++i) KEYPUT(K_LEFT);
    });
    chat.then([&] {
      fixed_design = con().screen;
      KEYPUT(K_ESC);
    });
    chat.run();
    chat.finish();
  }
  ASSERT_TRUE(fixed_design);

  start({24, 80}, "fit");
  chat_test::ChatDriver::login("alice", "lobby");
  chat.wait_for("the chat screen", [] { return state().eShowing == Showing::Chat; });
  chat.press(K_F5);
  chat.type(typed.substr(0, 25));
  chat.type(typed.substr(25, 25));
  chat.then([] {
    for (int i = 0; i < 5; ++i) KEYPUT(K_LEFT);
  });
  std::optional<Screen> design;
  resize(30, 100);
  chat.then([&] { design = con().screen; });
  // Older messages, then a taller and wider window: the same page.
  unsigned long long page_newest = 0;
  std::size_t page_shown = 0;
  chat.press(K_CTRL_UP);
  chat.then([&] {
    ASSERT_TRUE(state().oHistory.open());
    page_newest = state().oHistory.page->newest;
    page_shown = state().oHistory.page->shown;
  });
  resize(45, 140);
  std::optional<Screen> tall;
  unsigned long long tall_newest = 0;
  chat.then([&] {
    tall = con().screen;
    ASSERT_TRUE(state().oHistory.open());
    tall_newest = state().oHistory.page->newest;
  });
  // Typing goes on through a resize: keys queued before it all arrive.
  chat.then([this, &typed] {
    KEYPUT(K_END);
    KEYPUT(typed.substr(50, 10));
    device.term = {12, 40};
    device.resized = true;
  });
  chat.wait_for("40 x 12", [] { return MAXCOL() + 1 == 40; });
  std::optional<Screen> small;
  chat.then([&] { small = con().screen; });
  chat.type(typed.substr(60));
  chat.press(K_ENTER);
  chat.wait_for("the post", [] { return !state().oHistory.open() && state().cUnsent.empty(); });
  chat.press(K_ESC);
  chat.run();

  ASSERT_TRUE(design && tall && small);
  EXPECT_TRUE(*design == *fixed_design) << "at 100 x 30 the design's screen, typed text and cursor included";
  {
    SCOPED_TRACE("140 x 45 with the history view");
    const ChatLayout l = chat_layout(45, 140);
    EXPECT_EQ(tall->rows(), 45);
    EXPECT_EQ(text_at(*tall, l.field.row, l.field.col, 50), typed.substr(0, 50));
    EXPECT_EQ(tall->cursor_row, l.field.row);
    EXPECT_EQ(tall->cursor_col, l.field.col + 45);
    EXPECT_NE(text_at(*tall, l.frame_bottom, 3, 40).find("newer messages"), std::string::npos);
    EXPECT_GT(page_newest, 0U);
    EXPECT_GE(page_shown, 1U);
    EXPECT_EQ(tall_newest, page_newest) << "the same page of older messages";
  }
  {
    SCOPED_TRACE("40 x 12");
    const ChatLayout l = chat_layout(12, 40);
    // The field scrolled to keep the cursor (on the blank after the 60th
    // character) in its window: the window ends there.
    const auto width = static_cast<std::size_t>(l.field.width);
    const std::string buffer = typed.substr(0, 60) + std::string(10, ' ');
    EXPECT_EQ(text_at(*small, l.field.row, l.field.col, l.field.width), buffer.substr(61 - width, width));
    EXPECT_EQ(small->cursor_col, l.field.col + l.field.width - 1);
    EXPECT_EQ(small->cursor_row, l.field.row);
    EXPECT_GE(small->cursor_col, l.field.col);
    EXPECT_LT(small->cursor_col, l.field.col + l.field.width);
  }
  // Posted whole: the text typed before and after the resizes, each key.
  auto last = exec("SELECT messaggio FROM brivola ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(rtrim(std::get<std::string>(last->GetRow(1)->FieldGet(1))), typed);
}

// The login form resized while the nickname is half typed: laid out again
// with its text and cursor, and at 100 x 30 the fixed layout's form.
TEST_F(FitScreen, TheLoginFormFollowsAResizeWithItsTextAndCursor) {
  std::optional<Screen> fixed_form;
  start({30, 100}, "fixed");
  chat.then([] { KEYPUT("ann"); });
  chat.then([&] {
    fixed_form = con().screen;
    KEYPUT(K_ESC);
  });
  chat.run();
  chat.finish();
  ASSERT_TRUE(fixed_form);

  start({24, 80}, "fit");
  std::optional<Screen> small, design;
  chat.then([] { KEYPUT("ann"); });
  chat.then([this] {
    device.term = {12, 40};
    device.resized = true;
  });
  chat.wait_for("40 x 12", [] { return MAXCOL() + 1 == 40; });
  chat.then([&] { small = con().screen; });
  chat.then([this] {
    device.term = {30, 100};
    device.resized = true;
  });
  chat.wait_for("100 x 30", [] { return MAXCOL() + 1 == 100; });
  chat.then([&] {
    design = con().screen;
    KEYPUT(K_ESC);
  });
  chat.run();
  ASSERT_TRUE(small && design);
  const LoginLayout f = login_layout(12, 40);
  EXPECT_EQ(text_at(*small, f.nickname_label.row, f.nickname_label.col, 24), "Nick Name (nome utente) ");
  EXPECT_EQ(text_at(*small, f.nickname_field.row, f.nickname_field.col, 15), "ann            ");
  EXPECT_EQ(text_at(*small, f.room_label.row, f.room_label.col, 24), "Room (stanza)           ");
  EXPECT_EQ(small->at(f.room_field.row, f.room_field.col + 14).colour,
            small->at(f.room_field.row, f.room_field.col).colour)
      << "the room's field drawn at its new place too";
  EXPECT_EQ(text_at(*small, f.escape.row, f.escape.col, 14), "<ESC> to close");
  EXPECT_EQ(small->cursor_row, f.nickname_field.row);
  EXPECT_EQ(small->cursor_col, f.nickname_field.col + 3);
  EXPECT_TRUE(*design == *fixed_form) << "the design's form, text and cursor included";
}

// The question whether a long text goes as several messages, asked when the
// window takes a new size: drawn again at the notice line's new place with
// the cursor after it, and Escape gives the field the text back there.
TEST_F(FitScreen, TheSplitQuestionFollowsAResizeWithTheCursorAfterIt) {
  const std::string pasted = std::string(60, 'a') + " " + std::string(30, 'b');
  const std::string question = "Post as 2 messages? Enter: yes, Esc: no";
  start({24, 80}, "fit");
  chat_test::ChatDriver::login("alice", "lobby");
  chat.wait_for("the chat screen", [] { return state().eShowing == Showing::Chat; });
  chat.script.outside_read = nullptr;
  chat.script.until([] { return active_read() != nullptr; });
  chat.then([&] { device.pending.push_back("\x1b[200~" + pasted + "\x1b[201~"); });
  chat.then([] { KEYPUT(K_ENTER); });  // after a pause: right after a paste it would be the paste's
  const ChatLayout small = chat_layout(24, 80);
  chat.wait_for("the question", [&] {
    return text_at(con().screen, small.notice.row, small.notice.col, small.notice.width) ==
           question.substr(0, static_cast<std::size_t>(small.notice.width));
  });
  std::optional<Screen> asked, back;
  chat.then([this] {
    device.term = {45, 140};
    device.resized = true;
  });
  chat.wait_for("140 x 45", [] { return MAXCOL() + 1 == 140 && MAXROW() + 1 == 45; });
  chat.then([&] {
    asked = con().screen;
    KEYPUT(K_ESC);
  });
  chat.then([&] {
    back = con().screen;
    KEYPUT(K_ESC);
  });
  chat.run();
  ASSERT_TRUE(asked && back);
  const ChatLayout l = chat_layout(45, 140);
  ASSERT_TRUE(l.notice.shown());
  const auto width = static_cast<std::size_t>(l.notice.width);
  const std::string shown = question.substr(0, width);
  EXPECT_EQ(text_at(*asked, l.notice.row, l.notice.col, static_cast<int>(shown.size())), shown);
  EXPECT_EQ(asked->cursor_row, l.notice.row);
  EXPECT_EQ(asked->cursor_col, l.notice.col + static_cast<int>(std::min(question.size(), width - 1)));
  const std::string kept = std::string("21 characters did not fit, kept").substr(0, width);
  EXPECT_EQ(text_at(*back, l.notice.row, l.notice.col, static_cast<int>(kept.size())), kept);
  EXPECT_EQ(back->cursor_row, l.field.row) << "the field has the cursor again";
}

// A storm of 200 resizes, some faster than the key wait takes them, with
// keys typed among them: no key is lost, and the screen it ends on is the
// one a chat started at that size shows.
TEST_F(FitScreen, AStormOfResizesLosesNoKeyAndEndsOnTheScreenOfItsLastSize) {
  fill_room();
  const std::string typed = words('s', 60);
  auto to_the_field = [&] {
    chat_test::ChatDriver::login("alice", "lobby");
    chat.wait_for("the chat screen", [] { return state().eShowing == Showing::Chat; });
    chat.press(K_F5);
  };
  // The screen at 80 x 24 with the text typed there.
  std::optional<Screen> direct;
  start({24, 80}, "fit");
  to_the_field();
  chat.type(typed.substr(0, 30));
  chat.type(typed.substr(30));
  chat.then([&] {
    direct = con().screen;
    KEYPUT(K_ESC);
  });
  chat.run();
  chat.finish();
  ASSERT_TRUE(direct);

  start({30, 100}, "fit");
  to_the_field();
  static constexpr Size kStorm[] = {{8, 40}, {45, 140}, {12, 41}, {60, 200}, {24, 80}, {31, 101}, {9, 57}, {100, 300}};
  std::size_t next = 0;
  for (int i = 0; i < 200; ++i) {
    chat.then([this, i, &next, &typed] {
      const Size& size = kStorm[(i * 5 + i / 8) % 8];
      device.term = {size.rows, size.cols};
      if (i % 7 == 0) device.term = {kStorm[(i + 3) % 8].rows, kStorm[(i + 3) % 8].cols};  // two before one wait
      device.resized = true;
      if (i % 3 == 0 && next < typed.size()) KEYPUT(typed[next++]);
    });
  }
  chat.then([this, &next, &typed] {
    KEYPUT(typed.substr(next));
    next = typed.size();
    device.term = {24, 80};
    device.resized = true;
  });
  chat.wait_for("80 x 24", [] { return MAXROW() + 1 == 24 && MAXCOL() + 1 == 80; });
  chat.wait(50);
  std::optional<Screen> stormed;
  std::string field;
  chat.then([&] {
    stormed = con().screen;
    field = rtrim(state().pFields->back().buffer());
    KEYPUT(K_ESC);
  });
  chat.run();
  ASSERT_TRUE(stormed);
  EXPECT_EQ(field, typed) << "every key typed during the storm";
  EXPECT_TRUE(*stormed == *direct) << "the screen of a chat started at 80 x 24";
}

}  // namespace
}  // namespace chat
