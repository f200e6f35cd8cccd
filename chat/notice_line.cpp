// The notice line's texts and colours.
#include "chat/notice_line.h"

#include <algorithm>

#include "console/base/port.h"
#include "console/base/state.h"
#include "console/screen/screen_ops.h"

namespace chat {

void NoticeLine::place(int row, int col, int width) {
  row_ = row;
  col_ = col;
  width_ = width;
}

void NoticeLine::draw() {
  if (row_ < 0 || width_ <= 0) return;
  const auto width = static_cast<std::size_t>(width_);
  std::string cut = text_.substr(0, width);
  // The word of a move fills its whole width in its colour.
  if (fill_ && cut.size() < width) cut.append(width - cut.size(), ' ');
  console::DEVPOS(row_, col_);
  console::DEVOUT(cut, colour_);
  // What an earlier, longer notice left to the right goes.
  if (cut.size() < width) console::DEVOUT(std::string(width - cut.size(), ' '));
  // The answer is waited for right after the question.
  if (asking_) console::SETPOS(row_, col_ + static_cast<int>(std::min(text_.size(), width - 1)));
}

void NoticeLine::show(const std::string& text, const char* colour, bool fill) {
  text_ = text;
  colour_ = colour;
  fill_ = fill;
  shown_ = true;
  about_overflow_ = false;
  asking_ = false;
  draw();
}

void NoticeLine::clear() {
  shown_ = false;
  about_overflow_ = false;
  asking_ = false;
  if (row_ < 0 || width_ <= 0) return;
  console::DEVPOS(row_, col_);
  console::DEVOUT(std::string(static_cast<std::size_t>(width_), ' '));
}

void NoticeLine::redraw() {
  if (shown_) draw();
}

void NoticeLine::not_sent(const std::string& error) { show("Not sent: " + error, "W+/R", false); }

void NoticeLine::moved(const std::string& where) {
  show("Reconnected to " + where, "W+/B", true);
  moved_during_post_ = true;
}

void NoticeLine::overflow(std::size_t kept) {
  if (kept == 0) {
    if (shown_ && about_overflow_) clear();
    return;
  }
  const bool comes = !(shown_ && about_overflow_);
  show(std::to_string(kept) + (kept == 1 ? " character" : " characters") + " did not fit, kept", "W+/R", false);
  about_overflow_ = true;
  // BEL moves nothing on the terminal, so it can go straight to the device.
  if (comes)
    if (console::Device* device = console::con().device) device->write("\a");
}

void NoticeLine::confirm_split(std::size_t messages) {
  const std::string question =
      "Post as " + std::to_string(messages) + (messages == 1 ? " message" : " messages") + "? Enter: yes, Esc: no";
  text_ = question;
  colour_ = "W+/R";
  fill_ = false;
  shown_ = true;
  about_overflow_ = true;
  asking_ = true;
  draw();
}

void NoticeLine::post_stored() {
  if (!shown_ || moved_during_post_) return;
  clear();
}

}  // namespace chat
