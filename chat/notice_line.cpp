// The notice line's texts and colours.
#include "chat/notice_line.h"

#include <algorithm>

#include "console/base/port.h"
#include "console/base/state.h"
#include "console/screen/screen_ops.h"

namespace chat {

namespace {

constexpr int kRow = 28;
constexpr int kCol = 58;
constexpr std::size_t kWidth = 41;  // to column 98, inside the screen

}  // namespace

void NoticeLine::show(const std::string& text, const char* colour) {
  const std::string cut = text.substr(0, kWidth);
  console::DEVPOS(kRow, kCol);
  console::DEVOUT(cut, colour);
  // What an earlier, longer notice left to the right goes.
  if (cut.size() < kWidth) console::DEVOUT(std::string(kWidth - cut.size(), ' '));
  shown_ = true;
  about_overflow_ = false;
}

void NoticeLine::clear() {
  console::DEVPOS(kRow, kCol);
  console::DEVOUT(std::string(kWidth, ' '));
  shown_ = false;
  about_overflow_ = false;
}

void NoticeLine::not_sent(const std::string& error) { show("Not sent: " + error, "W+/R"); }

void NoticeLine::moved(const std::string& where) {
  const std::string text = "Reconnected to " + where;
  // The word of a move fills its whole width in its colour.
  show(text.size() < kWidth ? text + std::string(kWidth - text.size(), ' ') : text, "W+/B");
  moved_during_post_ = true;
}

void NoticeLine::overflow(std::size_t kept) {
  if (kept == 0) {
    if (shown_ && about_overflow_) clear();
    return;
  }
  const bool comes = !(shown_ && about_overflow_);
  show(std::to_string(kept) + (kept == 1 ? " character" : " characters") + " did not fit, kept", "W+/R");
  about_overflow_ = true;
  // BEL moves nothing on the terminal, so it can go straight to the device.
  if (comes)
    if (console::Device* device = console::con().device) device->write("\a");
}

void NoticeLine::confirm_split(std::size_t messages) {
  const std::string question =
      "Post as " + std::to_string(messages) + (messages == 1 ? " message" : " messages") + "? Enter: yes, Esc: no";
  show(question, "W+/R");
  about_overflow_ = true;
  // The answer is waited for right after the question.
  console::SETPOS(kRow, kCol + static_cast<int>(std::min(question.size(), kWidth - 1)));
}

void NoticeLine::post_stored() {
  if (!shown_ || moved_during_post_) return;
  clear();
}

}  // namespace chat
