// One field: the pure editing of its text (FieldText), and GET, which binds
// the text to a variable through the set-get callback and draws it.
#include "console/editor/get.h"

#include <algorithm>

#include "console/base/call_record.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/base/unicode_text.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"

namespace console {

// --- editing ------------------------------------------------------------------

void FieldText::home() {
  past_end = false;
  typeOut = false;
  pos = 1;
}

void FieldText::end() {
  past_end = false;
  typeOut = false;
  if (text.empty()) return;
  // Right after the last non-blank character, but never past the field;
  // a second End from there goes to the last position.
  int target = std::min(static_cast<int>(rtrim(text).size()) + 1, last());
  pos = pos == target ? last() : target;
}

void FieldText::right() {
  past_end = false;
  if (pos >= last()) {
    typeOut = true;
    return;
  }
  typeOut = false;
  ++pos;
}

void FieldText::left() {
  past_end = false;
  if (pos <= 1) {
    typeOut = true;
    return;
  }
  typeOut = false;
  --pos;
}

void FieldText::wordRight() {
  past_end = false;
  if (pos >= last()) {
    typeOut = true;
    return;
  }
  typeOut = false;
  int q = pos;
  while (q < last() && !blank_at(q)) ++q;
  while (q < last() && blank_at(q)) ++q;
  pos = q;
}

void FieldText::wordLeft() {
  past_end = false;
  if (pos <= 1) {
    typeOut = true;
    return;
  }
  typeOut = false;
  int q = blank_at(pos) ? pos : pos - 1;
  while (q > 1 && blank_at(q)) --q;
  while (q > 1 && !blank_at(q)) --q;
  pos = q > 1 ? q + 1 : 1;
}

void FieldText::del() {
  past_end = false;
  if (pos < 1 || pos > last()) return;
  text.erase(static_cast<std::size_t>(pos - 1), 1);
  text.push_back(' ');
  changed = true;
}

void FieldText::backSpace() {
  // Right after characters typed past the end: the last of them goes.
  if (past_end && overflow_at > 0) {
    overflow.erase(--overflow_at, 1);
    changed = true;
    return;
  }
  if (past_end) {
    // Right after the last position's own character: that one goes, and
    // what was kept past the end moves up into its place.
    del();
    if (!overflow.empty() && last() > 0) {
      text[static_cast<std::size_t>(last() - 1)] = overflow.front();
      overflow.erase(0, 1);
    }
    return;
  }
  past_end = false;
  if (pos <= 1) return;
  --pos;
  del();
}

void FieldText::delEnd() {
  past_end = false;
  if (text.empty() || pos > last()) return;
  int from = pos;
  pos = last();
  del();
  while (pos > from) backSpace();
}

void FieldText::delWordRight() {
  past_end = false;
  if (pos >= last()) {
    typeOut = true;
    return;
  }
  typeOut = false;
  // Each delete pulls a blank in at the end, so a blank reaches the cursor.
  while (pos <= last() && !blank_at(pos)) del();
  del();
}

void FieldText::delWordLeft() {
  past_end = false;
  if (text.empty()) return;
  if (!blank_at(pos)) {
    // At position 1 there is nothing before the cursor; the character there
    // counts, so the word under the cursor goes.
    bool blank_before = pos > 1 && blank_at(pos - 1);
    if (blank_before) {
      backSpace();
    } else {
      wordRight();
      backSpace();
    }
  }
  if (blank_at(pos)) backSpace();
  while (pos > 1 && !blank_at(pos - 1)) backSpace();
}

void FieldText::after_text() {
  typeOut = false;
  typed_at = 0;
  const int end = static_cast<int>(rtrim(text).size());
  if (keep_overflow && !text.empty() && (end >= last() || !overflow.empty())) {
    // The text goes on past the end: the cursor after all of it.
    pos = last();
    past_end = true;
    overflow_at = overflow.size();
    return;
  }
  pos = end + 1;
}

void FieldText::type(char ch, bool insert) {
  if (text.empty() || pos > last()) {
    typeOut = true;
    return;
  }
  if (keep_overflow && past_end) {
    overflow.insert(overflow_at++, 1, ch);
    changed = true;
    typeOut = true;
    return;
  }
  auto at = static_cast<std::size_t>(pos - 1);
  typed_at = pos;
  if (insert) {
    std::size_t length = text.size();
    const char pushed = text.back();
    text.insert(at, 1, ch);
    text.resize(length);  // the field's last character is pushed out
    // Kept, unless it only padded the field.
    if (keep_overflow && (pushed != ' ' || !overflow.empty())) overflow.insert(0, 1, pushed);
  } else {
    text[at] = ch;
  }
  changed = true;
  if (pos >= last()) {
    typeOut = true;
    past_end = keep_overflow;
    overflow_at = 0;
  } else {
    typeOut = false;
    ++pos;
  }
}

// --- the field ------------------------------------------------------------------

namespace {

std::vector<std::string> split_commas(const std::string& text) {
  // Starts with one entry, so an empty text gives one empty entry and "a,,b" gives three.
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == ',') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

}  // namespace

GET::GET(int row, int col, GetSetBlock block, std::string name, ValidBlock valid, WhenBlock when)
    : nRow_(row),
      nCol_(col),
      bBlock_(std::move(block)),
      cName_(std::move(name)),
      bPostBlock_(std::move(valid)),
      bPreBlock_(std::move(when)) {
  colorSpec("N/W,N/W,W/N,W+/N");
}

void GET::colorSpec(const std::string& colours) {
  // An entry that names no colour takes the first one; the first one, black.
  auto entries = split_commas(colours);
  // Extra entries are dropped; missing ones become empty and take the fallback below.
  entries.resize(4);
  std::string text;
  for (int i = 0; i < 4; ++i) {
    auto value = colour_value(entries[i]);
    colours_[i] = value ? *value : (i == 0 ? 0 : colours_[0]);
    if (i) text += ',';
    text += colour_text(colours_[i]);
  }
  // Rebuilt from the decoded values, so the stored text shows the colours in use, fallbacks
  // included.
  cColorSpec_ = text;
}

std::string GET::buffer() const { return hasFocus_ ? edit_.text : varGet(); }

void GET::pos(int p) {
  if (!hasFocus_) return;
  edit_.pos = std::clamp(p, 1, std::max(1, edit_.last()));
  edit_.typed_at = 0;
  edit_.past_end = false;
  lSuppDisplay_ = true;
  display();
}

// Calling the block with nothing reads the variable; varPut() calls it with the value to store.
std::string GET::varGet() const { return bBlock_ ? bBlock_(std::nullopt) : std::string(); }

void GET::varPut(const std::string& value) {
  if (bBlock_) bBlock_(value);
}

void GET::width(int columns) {
  nWidth_ = std::max(columns, 0);
  follow_cursor();
}

void GET::place(int row, int col, int columns) {
  nRow_ = row;
  nCol_ = col;
  width(columns);
  lSuppDisplay_ = false;
  display();
}

bool GET::follow_cursor() {
  const int before = nScroll_;
  if (nWidth_ <= 0) {  // as wide as its text: the variable is not even asked
    nScroll_ = 0;
    return nScroll_ != before;
  }
  const int length = static_cast<int>(buffer().size());
  if (nWidth_ >= length) {
    nScroll_ = 0;
  } else {
    // An unfocused field shows its start; a focused one the cursor's part,
    // scrolled no further than the window's last column at the text's end.
    const int cursor = hasFocus_ ? edit_.pos - 1 : 0;
    if (cursor < nScroll_) nScroll_ = cursor;
    else if (cursor >= nScroll_ + nWidth_) nScroll_ = cursor - nWidth_ + 1;
    nScroll_ = std::clamp(nScroll_, 0, length - nWidth_);
  }
  return nScroll_ != before;
}

void GET::display() {
  CallFrame frame("GET:DISPLAY");
  int shape = SETCURSOR(SC_NONE);
  if (follow_cursor()) lSuppDisplay_ = false;  // the window scrolled: all of it again
  std::string text = hasFocus_ ? edit_.text : varGet();
  if (nWidth_ > 0 && nWidth_ < static_cast<int>(text.size()))
    text = text.substr(static_cast<std::size_t>(nScroll_), static_cast<std::size_t>(nWidth_));
  int length = static_cast<int>(text.size());
  if (!(hasFocus_ && lSuppDisplay_)) {
    PUTTEXTAT(nRow_, nCol_, text, static_cast<int>(colours_[hasFocus_ ? 1 : 0]));
    if (set_on(SET_DELIMITERS)) {
      auto v = SET(SET_DELIMCHARS);
      if (auto* chars = std::get_if<std::string>(&v); chars && !chars->empty()) {
        PUTTEXTAT(nRow_, nCol_ - 1, chars->substr(0, 1));
        PUTTEXTAT(nRow_, nCol_ + length, chars->size() > 1 ? chars->substr(1, 1) : chars->substr(0, 1));
      }
    }
  }
  lSuppDisplay_ = false;
  if (hasFocus_) SETPOS(nRow_, nCol_ + edit_.pos - 1 - nScroll_);
  else SETPOS(nRow_, nCol_ + length);
  SETCURSOR(shape);
}

void GET::setFocus() {
  if (hasFocus_) return;
  CallFrame frame("GET:SETFOCUS");
  original_ = varGet();
  edit_ = FieldText{*original_};
  edit_.keep_overflow = static_cast<bool>(bOverflow_);
  edit_.overflow = std::move(overflow_);
  overflow_.clear();
  originalOverflow_ = edit_.overflow;
  if (lStartAfterText_) edit_.after_text();
  hasFocus_ = true;
  lSuppDisplay_ = false;
  display();
}

void GET::killFocus() {
  if (!hasFocus_) return;
  CallFrame frame("GET:KILLFOCUS");
  int row = ROW(), col = COL();
  hasFocus_ = false;
  original_.reset();
  overflow_ = std::move(edit_.overflow);
  edit_ = FieldText{};
  lSuppDisplay_ = false;
  display();
  SETPOS(row, col);
}

void GET::assign() {
  if (!hasFocus_) return;
  CallFrame frame("GET:ASSIGN");
  varPut(edit_.text);
}

void GET::reset() {
  if (!hasFocus_) return;
  CallFrame frame("GET:RESET");
  edit_.text = varGet();
  edit_.pos = 1;
  edit_.typeOut = false;
  lSuppDisplay_ = false;
  display();
}

void GET::updateBuffer() {
  if (!hasFocus_) return;
  CallFrame frame("GET:UPDATEBUFFER");
  const bool past_end = edit_.pos > edit_.last();
  edit_.text = varGet();
  // A cursor past the end of a full field (after_text) stays there.
  edit_.pos =
      past_end && edit_.pos == edit_.last() + 1 ? edit_.pos : std::clamp(edit_.pos, 1, std::max(1, edit_.last()));
  lSuppDisplay_ = false;
  display();
}

void GET::undo() {
  if (!hasFocus_) return;
  CallFrame frame("GET:UNDO");
  if (original_) varPut(*original_);
  const std::size_t before = edit_.overflow.size();
  edit_.overflow = originalOverflow_;
  edit_.past_end = false;
  tell_overflow(before);
  reset();
  edit_.changed = false;
}

bool GET::postBlock(GetMessage& msg) {
  if (!bPostBlock_) return true;
  CallFrame frame("GET:POSTBLOCK");
  return bPostBlock_(*this, msg);
}

bool GET::preBlock() {
  if (!bPreBlock_) return true;
  CallFrame frame("GET:PREBLOCK");
  return bPreBlock_(*this);
}

// For operations that leave the text alone: display() skips drawing it, so one that alters text
// must go through edit() or the old characters stay on screen.
void GET::move(void (FieldText::*op)()) {
  if (!hasFocus_) return;
  edit_.typed_at = 0;
  (edit_.*op)();
  lSuppDisplay_ = true;  // only the cursor moved
  display();
}

void GET::edit(void (FieldText::*op)()) {
  if (!hasFocus_) return;
  edit_.typed_at = 0;
  const std::size_t before = edit_.overflow.size();
  (edit_.*op)();
  tell_overflow(before);
  lSuppDisplay_ = false;
  display();
}

void GET::type(char ch, bool insert) {
  if (!hasFocus_) return;
  const std::size_t before = edit_.overflow.size();
  edit_.type(ch, insert);
  tell_overflow(before);
  lSuppDisplay_ = false;
  display();
}

void GET::keepOverflow(OverflowBlock told) {
  bOverflow_ = std::move(told);
  edit_.keep_overflow = static_cast<bool>(bOverflow_);
}

void GET::tell_overflow(std::size_t before) {
  // Told before the field is drawn, so the cursor goes back to the field
  // whatever the block wrote elsewhere.
  if (bOverflow_ && edit_.overflow.size() != before) bOverflow_(edit_.overflow.size());
}

bool GET::compose(char32_t mark) {
  if (!hasFocus_ || edit_.typed_at == 0) return false;
  // The character just typed went past the end: the mark is for it.
  if (edit_.past_end && edit_.overflow_at > 0) {
    char& kept = edit_.overflow[edit_.overflow_at - 1];
    if (auto composed = compose_with(static_cast<unsigned char>(kept), mark)) {
      kept = static_cast<char>(*composed);
      edit_.changed = true;
    }
    return true;
  }
  char& letter = edit_.text[static_cast<std::size_t>(edit_.typed_at - 1)];
  if (auto composed = compose_with(static_cast<unsigned char>(letter), mark)) {
    letter = static_cast<char>(*composed);
    edit_.changed = true;
    lSuppDisplay_ = false;
    display();
  }
  return true;
}

GET make_get(GetSetBlock block, std::string name, std::optional<std::string> /*picture*/, ValidBlock valid,
             WhenBlock when, std::optional<int> width) {
  CallFrame frame("__GET");
  int col = COL() + (set_on(SET_DELIMITERS) ? 1 : 0);
  GET get(ROW(), col, std::move(block), std::move(name), std::move(valid), std::move(when));

  // Slots of the colour setting: unselected, enhanced, standard, and the
  // accelerator colour, which under the start-up setting depends on the
  // intensity setting.
  std::string setting = SETCOLOR();
  auto slots = split_commas(setting);
  slots.resize(std::max<std::size_t>(slots.size(), 5));
  std::string accelerator = con().colours == kDefaultColours ? (set_on(SET_INTENSITY) ? "W+/N" : "W/N") : slots[3];
  get.colorSpec(slots[4] + "," + slots[1] + "," + slots[0] + "," + accelerator);
  if (width) get.width(*width);
  return get;
}

}  // namespace console
