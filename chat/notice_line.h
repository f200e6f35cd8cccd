// The notice right of "<ESC> to close" (row 28, columns 58 to 98): a post
// the server refused, a move to another server, text that did not fit the
// message field and the question whether to post it as several messages.
// Every text goes through here, so what is on that line and when it goes is
// decided in one place.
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

 private:
  void show(const std::string& text, const char* colour);

  void clear();

  bool shown_ = false;
  bool moved_during_post_ = false;
  bool about_overflow_ = false;  // what shows is the overflow's notice or question
};

}  // namespace chat
