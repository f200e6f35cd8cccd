// The notice line's texts and colours.
#include "chat/notice_line.h"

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
}

void NoticeLine::show(const std::string& text, const char* colour, bool fill) {
  text_ = text;
  colour_ = colour;
  fill_ = fill;
  shown_ = true;
  draw();
}

void NoticeLine::redraw() {
  if (shown_) draw();
}

void NoticeLine::not_sent(const std::string& error) { show("Not sent: " + error, "W+/R", false); }

void NoticeLine::moved(const std::string& where) {
  show("Reconnected to " + where, "W+/B", true);
  moved_during_post_ = true;
}

void NoticeLine::post_stored() {
  if (!shown_ || moved_during_post_) return;
  shown_ = false;
  if (row_ < 0 || width_ <= 0) return;
  console::DEVPOS(row_, col_);
  console::DEVOUT(std::string(static_cast<std::size_t>(width_), ' '));
}

}  // namespace chat
