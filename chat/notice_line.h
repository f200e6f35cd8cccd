// The notice right of "<ESC> to close" (row 28, columns 58 to 98): a post
// the server refused, or a move to another server. Both texts go through
// here, so what is on that line and when it goes is decided in one place.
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

 private:
  void show(const std::string& text, const char* colour);

  bool shown_ = false;
  bool moved_during_post_ = false;
};

}  // namespace chat
