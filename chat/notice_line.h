// The notice right of "<ESC> to close" (in the design's screen row 28,
// columns 58 to 98): a post the server refused, a move to another server,
// text that did not fit the message field and the question whether to post
// it as several messages. Every text goes through here, so what is on that
// line and when it goes is decided in one place. The line's place follows
// the window's size (chat/layout.h); the notice shown is kept, to be drawn
// again there.
#pragma once

#include <cstddef>
#include <string>

namespace chat {

class NoticeLine {
 public:
  // "Not sent: " and the server's error, in white on red. The field offers
  // the text again; the next post that goes through clears it.
  void not_sent(const std::string& error);
  // "Reconnected to host:port", in white on blue. It stays past the end of
  // the post during which the move happened, and the next post clears it.
  void moved(const std::string& where);

  // "N characters did not fit, kept", in white on red: the message field
  // keeps that many past its end. The bell rings when the notice comes;
  // 0 takes it away (and the question below).
  void overflow(std::size_t kept);
  // "Post as N messages? Enter: yes, Esc: no", in white on red; the cursor
  // after it.
  void confirm_split(std::size_t messages);

  // A post begins.
  void post_begins() { moved_during_post_ = false; }
  // A post went through: a notice from before goes.
  void post_stored();

  // The line's place from now on: its row, first column and width (none:
  // the window has no room for it). The notice shown is not drawn again.
  void place(int row, int col, int width);
  // Draws the notice shown, if any, at the line's place: after a resize.
  // The question, while it is asked, gets the cursor after it again.
  void redraw();

 private:
  void show(const std::string& text, const char* colour, bool fill);
  void clear();
  void draw();

  int row_ = 28;
  int col_ = 58;
  int width_ = 41;  // to column 98, inside the screen
  bool shown_ = false;
  bool moved_during_post_ = false;
  bool about_overflow_ = false;  // what shows is the overflow's notice or question
  bool asking_ = false;          // what shows is the question, the cursor after it
  std::string text_;
  const char* colour_ = "";
  bool fill_ = false;  // the text's colour fills the whole width
};

}  // namespace chat
