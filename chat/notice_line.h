// The notice right of "<ESC> to close" (in the design's screen row 28,
// columns 58 to 98): a post the server refused, or a move to another server.
// Both texts go through here, so what is on that line and when it goes is
// decided in one place. The line's place follows the window's size
// (chat/layout.h); the notice shown is kept, to be drawn again there.
#pragma once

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

  // A post begins.
  void post_begins() { moved_during_post_ = false; }
  // A post went through: a notice from before goes.
  void post_stored();

  // The line's place from now on: its row, first column and width (none:
  // the window has no room for it). The notice shown is not drawn again.
  void place(int row, int col, int width);
  // Draws the notice shown, if any, at the line's place: after a resize.
  void redraw();

 private:
  void show(const std::string& text, const char* colour, bool fill);
  void draw();

  int row_ = 28;
  int col_ = 58;
  int width_ = 41;  // to column 98, inside the screen
  bool shown_ = false;
  bool moved_during_post_ = false;
  std::string text_;
  const char* colour_ = "";
  bool fill_ = false;  // the text's colour fills the whole width
};

}  // namespace chat
