// One-line character fields: the text being edited and its cursor
// (FieldText, pure editing) and the field bound to a variable, drawn on the
// screen (GET). The modal read over a list of fields is read_modal.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace console {

class GET;

// The message line of a read, handed to validation callbacks. Reads of the
// program have none.
struct GetMessage {
  bool shown = false;
  int row = -1, left = -1, right = -1;
  std::string colour;
};

// Set-get callback: with no argument gives the variable's value, with one
// stores it (and gives it back).
using GetSetBlock = std::function<std::string(std::optional<std::string>)>;
// Validation: holds (true) or refuses (false) leaving the field.
using ValidBlock = std::function<bool(GET&, GetMessage&)>;
// Precondition: false skips the field.
using WhenBlock = std::function<bool(GET&)>;
// Told how many characters the field keeps past its end, each time that
// changes (GET::keepOverflow).
using OverflowBlock = std::function<void(std::size_t kept)>;

// Exit states of a field: how the user asked to leave it.
enum : int {
  GE_NOEXIT = 0,
  GE_UP = 1,
  GE_DOWN = 2,
  GE_TOP = 3,
  GE_BOTTOM = 4,
  GE_ENTER = 5,
  GE_WRITE = 6,
  GE_ESCAPE = 7,
  GE_WHEN = 8,
  GE_SHORTCUT = 9,
  GE_MOUSEHIT = 10,
};

// The text of a focused field and the cursor in it (from 1). Pure editing:
// nothing here draws or touches the variable. No operation changes the
// length of the text.
struct FieldText {
  std::string text;
  int pos = 1;
  bool changed = false;  // edited since focus or the last undo
  bool typeOut = false;  // the last move or character tried to pass an end
  int typed_at = 0;      // where the last character went, while nothing else happened since; 0: none
  // Characters typed past the last position, kept in order, when the field
  // keeps them (else each one replaces the last character). Whatever goes
  // past the end follows the field's text: a character typed at the last
  // position puts the cursor after it, where the next one goes, and one
  // pushed out of the field by an insert goes first.
  bool keep_overflow = false;
  std::string overflow{};
  bool past_end = false;        // the cursor stands after the last position
  std::size_t overflow_at = 0;  // where in overflow the next character past the end goes

  int last() const { return static_cast<int>(text.size()); }
  bool blank_at(int p) const { return p < 1 || p > last() || text[p - 1] == ' '; }

  void home();
  void end();
  void right();
  void left();
  void wordRight();
  void wordLeft();
  void del();  // delete under the cursor, a blank fills the end
  void backSpace();
  void delEnd();        // Ctrl+Y
  void delWordRight();  // Ctrl+T
  void delWordLeft();   // Ctrl+Backspace
  void type(char ch, bool insert);
  // Right after the last non-blank character; past the field's end when the
  // text fills it, where typing changes nothing (the bell rings). A field
  // that keeps what goes past its end, full or with characters kept there,
  // puts the cursor after the last of those instead, where typing adds to
  // them.
  void after_text();
};

class GET {
 public:
  GET(int row, int col, GetSetBlock block, std::string name, ValidBlock valid = {}, WhenBlock when = {});

  int row() const { return nRow_; }
  int col() const { return nCol_; }
  // The columns the field takes on the screen; 0: as many as its text has.
  // A field narrower than its text shows a window of it that scrolls so
  // that the cursor stays visible.
  int width() const { return nWidth_; }
  void width(int columns);
  // The first character of the text shown (from 0): the window's scroll.
  int scrolled() const { return nScroll_; }
  // Draws the field at a new place and width, its text and the cursor's
  // position in the text kept.
  void place(int row, int col, int columns);
  const std::string& name() const { return cName_; }
  const std::string& colorSpec() const { return cColorSpec_; }
  void colorSpec(const std::string& colours);  // four entries: inactive, active, caption, accelerator
  std::uint8_t colour(int entry) const { return colours_[entry]; }
  std::string type() const { return "C"; }

  bool hasFocus() const { return hasFocus_; }
  // The edit buffer while focused, otherwise the variable's text.
  std::string buffer() const;
  int pos() const { return hasFocus_ ? edit_.pos : 0; }
  void pos(int p);  // moves the cursor in the focused field (clamped) and on the screen
  bool changed() const { return edit_.changed; }
  bool typeOut() const { return edit_.typeOut; }
  const std::optional<std::string>& original() const { return original_; }
  int exitState() const { return xExitState_; }
  void exitState(int state) { xExitState_ = state; }
  bool hasPostBlock() const { return static_cast<bool>(bPostBlock_); }
  bool hasPreBlock() const { return static_cast<bool>(bPreBlock_); }

  std::string varGet() const;
  void varPut(const std::string& value);
  // Draws the field; focused, the cursor goes on its position, otherwise
  // right after the field.
  void display();
  void setFocus();
  void killFocus();
  // Focus puts the cursor after the text instead of on its first character,
  // so that keys typed before the field shows add to the text and overwrite
  // none of it (FieldText::after_text).
  void startAfterText(bool on = true) { lStartAfterText_ = on; }
  // Writes the buffer, trailing blanks included, to the variable.
  void assign();
  // Reloads the buffer from the variable, cursor to 1, redraws.
  void reset();
  // Reloads the buffer from the variable and redraws it whole; the cursor
  // keeps its position in the text.
  void updateBuffer();
  // Puts back the value the variable had at focus.
  void undo();
  bool postBlock(GetMessage& msg);
  bool preBlock();

  // Editing keys on the focused field: edit, then draw.
  void home() { move(&FieldText::home); }
  void end() { move(&FieldText::end); }
  void right() { move(&FieldText::right); }
  void left() { move(&FieldText::left); }
  void wordRight() { move(&FieldText::wordRight); }
  void wordLeft() { move(&FieldText::wordLeft); }
  void del() { edit(&FieldText::del); }
  void backSpace() { edit(&FieldText::backSpace); }
  void delEnd() { edit(&FieldText::delEnd); }
  void delWordRight() { edit(&FieldText::delWordRight); }
  void delWordLeft() { edit(&FieldText::delWordLeft); }
  void type(char ch, bool insert);
  // A combining mark right after a typed character: the two composed where
  // the code page has the result (e + U+0301 is é), else the letter stays.
  // False when no character was just typed.
  bool compose(char32_t mark);

  // From now on the characters typed past the field's end are kept (in
  // place of each replacing the last one) and `told` hears how many there
  // are whenever that changes. What is kept is given by overflow(): while
  // focused, and after the read, until the next focus. overflow(text) sets
  // what the next focus starts with.
  void keepOverflow(OverflowBlock told);
  const std::string& overflow() const { return hasFocus_ ? edit_.overflow : overflow_; }
  bool keepsOverflow() const { return static_cast<bool>(bOverflow_); }
  void overflow(std::string text) { overflow_ = std::move(text); }

 private:
  void move(void (FieldText::*op)());
  void edit(void (FieldText::*op)());
  // Tells the overflow block when what is kept past the end changed size.
  void tell_overflow(std::size_t before);
  // The scroll that keeps the cursor inside the window; true when it moved.
  bool follow_cursor();

  int nRow_, nCol_;
  int nWidth_ = 0;
  int nScroll_ = 0;
  GetSetBlock bBlock_;
  std::string cName_;
  ValidBlock bPostBlock_;
  WhenBlock bPreBlock_;
  std::string cColorSpec_;
  std::uint8_t colours_[4] = {0, 0, 0, 0};
  bool hasFocus_ = false;
  FieldText edit_;
  std::optional<std::string> original_;
  int xExitState_ = GE_NOEXIT;
  bool lSuppDisplay_ = false;
  bool lStartAfterText_ = false;
  OverflowBlock bOverflow_;       // set: characters past the end are kept
  std::string overflow_;          // kept past the end, while not focused
  std::string originalOverflow_;  // what was kept at focus, for undo
};

// A new field (the design's __GET) at the cursor (one column on with
// delimiters on), coloured from the colour setting; not drawn. The picture
// is accepted for form's sake: fields here are plain character fields.
// A width narrower than the variable's text makes a scrolling field
// (GET::width); none: as wide as the text.
GET make_get(GetSetBlock block, std::string name, std::optional<std::string> picture = {}, ValidBlock valid = {},
             WhenBlock when = {}, std::optional<int> width = {});

using GetList = std::vector<GET>;

}  // namespace console
