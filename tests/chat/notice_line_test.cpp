// The notice line at row 28, columns 58 to 98: what a refused post and a
// move to another server write there, and which post clears it.
#include "chat/notice_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "console/base/state.h"
#include "console/screen/screen_ops.h"
#include "tests/support/fake_port.h"
#include "tests/support/screen_check.h"

namespace chat {
namespace {

using testing_support::colour_run;
using testing_support::text_at;

// Cell colours, with the background in the high four bits and the text in the low four: 0x4F is
// bright white on red, 0x1F bright white on blue.
enum : std::uint8_t { STANDARD = 0x07, REFUSED = 0x4F, MOVED = 0x1F };

// Fills a text up to the 41 columns from 58 to 98. The text must not be longer than that: 41 -
// size() is unsigned and would wrap to a huge count. The cut refusal in the table is exactly 41
// characters long and is written without it.
std::string pad41(const std::string& text) { return text + std::string(41 - text.size(), ' '); }

// Each row plays its steps on a new NoticeLine and then compares the screen, not the object's
// state. Taken together, the rows say that a stored post clears the notice that was already there
// when the post began: {moved, begins, stored} ends blank, while {begins, moved, stored} keeps the
// move.
TEST(NoticeLine, EachStepLeavesTheLineAsAUserShouldSeeIt) {
  using Step = std::function<void(NoticeLine&)>;
  const Step refused = [](NoticeLine& n) { n.not_sent("INSERT command denied"); };
  const Step refused_long = [](NoticeLine& n) {
    n.not_sent("Lost connection to server at 'handshake: reading initial communication packet'");
  };
  const Step moved = [](NoticeLine& n) { n.moved("10.0.0.2:3306"); };
  const Step begins = [](NoticeLine& n) { n.post_begins(); };
  const Step stored = [](NoticeLine& n) { n.post_stored(); };
  // The count is captured by value because the step runs long after this call has returned.
  const auto kept = [](std::size_t n) { return Step([n](NoticeLine& line) { line.overflow(n); }); };
  const auto ask = [](std::size_t n) { return Step([n](NoticeLine& line) { line.confirm_split(n); }); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string text;      // columns 58 to 98 afterwards
    // A refusal is coloured only as far as its text, 10 characters of "Not sent: " and 21 of the
    // reason making 31. A move is coloured over all 41 columns, though its text has 28 characters.
    std::size_t coloured;  // of them, from column 58, in `colour`; the rest standard
    std::uint8_t colour;
  };
  // Text put on the line before the steps run, so that a step that writes nothing (this text
  // stays) can be told from one that clears the line (41 blanks).
  const std::string was_there = pad41("left by the screen");
  const Case cases[] = {
      {"refused", {begins, refused}, pad41("Not sent: INSERT command denied"), 31, REFUSED},
      {"refused, cut at column 98", {begins, refused_long}, "Not sent: Lost connection to server at 'h", 41, REFUSED},
      {"a shorter refusal leaves nothing of a longer one",
       {begins, refused_long, begins, refused},
       pad41("Not sent: INSERT command denied"),
       31,
       REFUSED},
      {"moved, in its colour to column 98", {moved}, pad41("Reconnected to 10.0.0.2:3306"), 41, MOVED},
      {"the post during which it moved keeps the move",
       {begins, moved, stored},
       pad41("Reconnected to 10.0.0.2:3306"),
       41,
       MOVED},
      {"the next post clears a move", {begins, moved, stored, begins, stored}, std::string(41, ' '), 0, STANDARD},
      {"a move during a refresh goes with the next post", {moved, begins, stored}, std::string(41, ' '), 0, STANDARD},
      {"a stored post clears a refusal", {begins, refused, begins, stored}, std::string(41, ' '), 0, STANDARD},
      {"a move over a refusal stays past its post",
       {begins, refused, begins, moved, stored},
       pad41("Reconnected to 10.0.0.2:3306"),
       41,
       MOVED},
      {"no notice: a stored post writes nothing", {begins, stored}, was_there, 0, STANDARD},
      {"characters that did not fit", {kept(1), kept(80)}, pad41("80 characters did not fit, kept"), 31, REFUSED},
      {"one character", {kept(1)}, pad41("1 character did not fit, kept"), 29, REFUSED},
      {"none kept any more: the notice goes", {kept(3), kept(0)}, std::string(41, ' '), 0, STANDARD},
      {"none kept leaves another notice alone",
       {begins, refused, kept(0)},
       pad41("Not sent: INSERT command denied"),
       31,
       REFUSED},
      {"the question", {kept(80), ask(3)}, pad41("Post as 3 messages? Enter: yes, Esc: no"), 39, REFUSED},
      {"a question of one", {ask(1)}, pad41("Post as 1 message? Enter: yes, Esc: no"), 38, REFUSED},
      {"a stored post clears the question", {ask(3), begins, stored}, std::string(41, ' '), 0, STANDARD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs a blank screen, or the notice of the row before would still be on it.
    console::reset(30, 100);
    console::PUTTEXTAT(28, 58, was_there);
    // A mark in column 99, the last one, just right of the line: a notice cut one character too
    // late would overwrite it.
    console::PUTTEXTAT(28, 99, "|");
    NoticeLine notice;
    for (const Step& step : c.steps) step(notice);
    const console::Screen& s = console::con().screen;
    EXPECT_EQ(text_at(s, 28, 58, 41), c.text);
    EXPECT_TRUE(colour_run(s, 28, 58, static_cast<int>(c.coloured), c.colour));
    // The two runs always add up to 41 columns. With `coloured` at 0 the whole line must be
    // standard, and with 41 this second run is empty.
    EXPECT_TRUE(colour_run(s, 28, 58 + static_cast<int>(c.coloured), 41 - static_cast<int>(c.coloured), STANDARD));
    EXPECT_EQ(text_at(s, 28, 99, 1), "|");  // never past column 98
    EXPECT_EQ(text_at(s, 28, 0, 58), std::string(58, ' '));
  }
}

// The bell rings when the notice of characters that did not fit comes, not
// for every character more, nor when the question goes back to it.
TEST(NoticeLine, TheBellRingsWhenTextFirstDoesNotFit) {
  testing_support::FakeDevice device;
  console::reset(30, 100, &device);
  // Counts the bell characters among all that the device has been sent so far, so the numbers in
  // `rung` are running totals and not rings per step.
  auto bells = [&] { return std::count(device.written.begin(), device.written.end(), '\a'); };
  NoticeLine notice;
  std::vector<std::ptrdiff_t> rung;
  for (std::size_t n : {1, 2, 3}) {
    notice.overflow(n);
    rung.push_back(bells());
  }
  // The question takes the place of the notice, and the same count as before then brings the
  // notice back: the total must stay at 1.
  notice.confirm_split(1);
  notice.overflow(3);
  rung.push_back(bells());
  // A count of zero takes the notice away, so the next character that doesn't fit is a first one
  // again and rings the second bell.
  notice.overflow(0);
  notice.overflow(1);
  rung.push_back(bells());
  EXPECT_EQ(rung, (std::vector<std::ptrdiff_t>{1, 1, 1, 1, 2}));
  // The console was given the address of `device`, a local of this test, so it is set up again
  // without it before the device goes out of scope.
  console::reset(25, 80);
}

// The line follows the window's size: placed anew, the notice shown is drawn
// there again, cut to the new width, and a stored post clears it there.
TEST(NoticeLine, PlacedAnewTheNoticeShownIsDrawnThereAgain) {
  console::reset(24, 80);
  NoticeLine notice;
  notice.post_begins();
  notice.not_sent("INSERT command denied");
  // Row, first column and width: the line now covers columns 19 to 38 of row 22.
  notice.place(22, 19, 20);
  // This also wipes whatever place() may have drawn, so the text checked below can only come from
  // redraw().
  console::reset(24, 80);  // a resized screen starts blank
  notice.redraw();
  const console::Screen& s = console::con().screen;
  // The first 20 characters of the 31 in the full notice.
  EXPECT_EQ(text_at(s, 22, 19, 20), "Not sent: INSERT com");
  EXPECT_TRUE(colour_run(s, 22, 19, 20, REFUSED));
  EXPECT_EQ(text_at(s, 22, 39, 41), std::string(41, ' ')) << "never past its width";
  EXPECT_EQ(text_at(s, 28 - 6, 0, 19), std::string(19, ' '));
  // The refusal was there before this post began, so storing the post clears it, at the new place
  // and in the standard colour.
  notice.post_begins();
  notice.post_stored();
  EXPECT_EQ(text_at(s, 22, 19, 20), std::string(20, ' '));
  EXPECT_TRUE(colour_run(s, 22, 19, 20, STANDARD));
  notice.redraw();
  EXPECT_EQ(text_at(s, 22, 19, 20), std::string(20, ' ')) << "nothing shown, nothing drawn again";
  // A window without room for the line: nothing is drawn, nothing fails.
  notice.moved("10.0.0.2:3306");
  // The move is still showing here, so redraw() and the stored post both have a notice to deal
  // with while the line has no row and no width. Nothing is compared afterwards: the test is that
  // these calls return.
  notice.place(-1, 0, 0);
  notice.redraw();
  notice.post_begins();
  notice.post_stored();
}

}  // namespace
}  // namespace chat
