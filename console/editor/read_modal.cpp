// The modal read: READMODAL and GETLISTREADER, which waits for keys, hands
// them to the active field, runs hot keys, validates on leaving a field and
// chooses the next one.
#include "console/editor/read_modal.h"

#include "console/base/call_record.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/text.h"
#include "console/base/unicode_text.h"
#include "console/editor/editor_state.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"

namespace console {

namespace {

GETLISTREADER*& active() { return part(con().editor).active_read; }

// Makes a read the active one for its lifetime; reads nest inside callbacks.
class ActiveRead {
 public:
  explicit ActiveRead(GETLISTREADER* reader) : previous_(active()) { active() = reader; }
  ~ActiveRead() { active() = previous_; }
  ActiveRead(const ActiveRead&) = delete;
  ActiveRead& operator=(const ActiveRead&) = delete;

 private:
  GETLISTREADER* previous_;
};

void ring_bell() {
  // BEL moves nothing on the terminal, so it can go straight to the device.
  if (Device* device = con().device) device->write("\a");
}

void type_into(GET& get, char ch) {
  get.type(ch, set_on(SET_INSERT));
  if (get.typeOut()) {
    if (set_on(SET_BELL)) ring_bell();
    if (!set_on(SET_CONFIRM)) get.exitState(GE_ENTER);  // a full field moves on by itself
  }
}

// A character the code page lacks, typed or pasted: an accent composes with
// the letter typed just before it, anything else goes in as its nearest form
// in the page (code_page_form). What has none rings the bell, so that the
// key is seen to do nothing; zero-width characters are nothing to see.
void type_unicode(GET& get, char32_t ch) {
  if (combining_mark(ch)) {
    if (!get.compose(ch)) ring_bell();
    return;
  }
  const std::string form = code_page_form(ch);
  if (form.empty() && !ignorable(ch)) ring_bell();
  for (char c : form) {
    type_into(get, c);
    // A field that keeps what goes past its end takes the whole form.
    if (get.exitState() != GE_NOEXIT || (get.typeOut() && !get.keepsOverflow())) break;
  }
}

// The keys that only edit the field: no exit, no hot key, no setting. A
// typed character only while a full field waits for Enter (a field that
// moves on when full would leave it in the middle of a wait).
bool edits_only(int key) {
  switch (key) {
    case K_HOME:
    case K_END:
    case K_RIGHT:
    case K_LEFT:
    case K_CTRL_RIGHT:
    case K_CTRL_LEFT:
    case K_BS:
    case K_DEL:
    case K_CTRL_T:
    case K_CTRL_Y:
    case K_CTRL_BS: return !SETKEY(key);
    default: break;
  }
  if ((key >= K_SPACE && key <= 255) || key >= K_UNICODE_BASE) return set_on(SET_CONFIRM) && !SETKEY(key);
  return false;
}

// The keys that leave a field towards the one before it, or after it.
bool moves_up(int key) { return key == K_UP || key == K_SH_TAB; }
bool moves_down(int key) { return key == K_DOWN || key == K_TAB; }

}  // namespace

GETLISTREADER* active_read() { return active(); }

bool relocate_running_field(int row, int col, int width) {
  GETLISTREADER* reader = active();
  GET* get = reader ? reader->activeGet() : nullptr;
  if (!get) return false;
  get->place(row, col, width);
  return true;
}

void keys_while_waiting() {
  const int next = NEXTKEY();
  if (GETLISTREADER* reader = active()) reader->EchoWaitingKeys(next);
}

void GETLISTREADER::EchoWaitingKeys(int next) {
  // Only in this read's own waits: not in a box's key wait inside a hot
  // key, nor behind the small-window notice.
  const KeyToken* held = key_token_held();
  if (!oGet_ || (held != &ownWait_ && held != &hotKey_) || small_window_shown()) return;
  const bool assigns = held->assigns;
  GET& get = *oGet_;
  if (get.exitState() != GE_NOEXIT || !TakesWhileWaiting(next)) return;
  // Where the waiting code had the cursor, and its shape.
  const int row = ROW(), col = COL();
  const int shape = SETCURSOR();
  {
    // A validation run by a move back into the field that waits in turn
    // takes no keys of its own: they stay queued, in order.
    KeyTokenScope none(nullptr);
    do {
      GetApplyKey(INKEY());
      if (get.exitState() == GE_UP || get.exitState() == GE_DOWN) ComeBack();
    } while (get.exitState() == GE_NOEXIT && TakesWhileWaiting(NEXTKEY()));
  }
  if (lUpdated_) lEchoUpdated_ = true;  // a move back assigned the field
  if (assigns && get.changed()) {
    get.assign();
    lEchoUpdated_ = true;
  }
  get.display();
  SETCURSOR(nWaitingShape_);
  UpdateHold::show_now();
  // A hot key gets its cursor back; in the read's own key wait the cursor
  // is the field's, now after what was typed.
  if (assigns) {
    con().waiting_cursor = Console::ShownCursor{ROW(), COL(), SETCURSOR()};
    SETCURSOR(shape);
    SETPOS(row, col);
  }
}

bool GETLISTREADER::TakesWhileWaiting(int key) const {
  if (edits_only(key)) return true;
  // Up and Shift+Tab on the first field, Down and Tab on the last (both in
  // a read of one field) leave it and come back to it with the cursor on
  // its first character: they only edit it, when nothing else can happen
  // on the way (the read does not end there, the key has no hot key, the
  // field no precondition that could skip it).
  const bool up = moves_up(key), down = moves_down(key);
  if (!up && !down) return false;
  if (SETKEY(key) || set_on(SET_EXIT) || oGet_->hasPreBlock()) return false;
  return up ? nPos_ == 1 : nPos_ == static_cast<int>(aGetList_.size());
}

void GETLISTREADER::ComeBack() {
  GET& get = *oGet_;
  // What the read does for the key: the field is left, validated and, when
  // it holds, entered again through the choice of the next field.
  if (!GetPostValidate()) {
    get.exitState(GE_NOEXIT);
    return;
  }
  if (get.exitState() == GE_ESCAPE) return;  // the validation asked the read to end
  get.killFocus();
  nPos_ = Settle(nPos_);
  activate(nPos_);
  show_scoreboard();
  if (GetPreValidate()) get.setFocus();
}

void GETLISTREADER::TakeTypedAhead() noexcept {
  if (!oGet_ || !oGet_->hasFocus()) return;
  GET& get = *oGet_;
  Console& c = con();
  try {
    // Taken from the queue as it is: a poll of the terminal could start
    // the cancel path a second time.
    for (; c.ring_head != c.ring_tail; c.ring_head = (c.ring_head + 1) % Console::kRingSlots) {
      const int key = c.ring[c.ring_head].code;
      if (key == K_ESC) break;  // what follows was typed to leave
      if (SETKEY(key)) continue;
      switch (key) {
        case K_ENTER:
        case K_PGUP:
        case K_PGDN:
        case K_CTRL_W: {
          // It would have posted what is there: what follows goes after it,
          // a blank between.
          const std::size_t text = rtrim(get.buffer()).size();
          if (text == 0 || text >= get.buffer().size()) break;
          get.home();
          for (std::size_t i = 0; i < text; ++i) get.right();
          type_into(get, ' ');
          break;
        }
        case K_UP:
        case K_DOWN:
        case K_TAB:
        case K_SH_TAB:
        case K_CTRL_HOME: get.home(); break;  // in the field again at its start
        default: GetApplyKey(key); break;
      }
      get.exitState(GE_NOEXIT);
    }
    c.ring_head = c.ring_tail;
  } catch (...) {
    // The end goes on with what the field has.
  }
}

bool READKILL(std::optional<bool> kill) {
  GETLISTREADER* reader = active();
  if (!reader) return false;
  bool previous = reader->killRead();
  if (kill) reader->killRead(*kill);
  return previous;
}

GETLISTREADER::GETLISTREADER(GetList& list, std::string procName, int procLine)
    : aGetList_(list), cReadProcName_(ascii_upper(procName)), nReadProcLine_(procLine) {}

void GETLISTREADER::activate(int pos) {
  nPos_ = pos;
  oGet_ = &aGetList_[static_cast<std::size_t>(pos - 1)];
  cVarName_ = ascii_upper(oGet_->name());
}

bool GETLISTREADER::ReadModal(std::optional<int> pos) {
  CallFrame frame("GETLISTREADER:READMODAL");
  ActiveRead scope(this);
  nSaveCursor_ = SETCURSOR(SC_NONE);
  int count = static_cast<int>(aGetList_.size());
  if (pos && *pos >= 1 && *pos <= count) {
    nPos_ = *pos;
    nLastExitState_ = GE_DOWN;
  } else {
    nPos_ = Settle(0);
  }
  try {
    while (nPos_ != 0) {
      activate(nPos_);
      show_scoreboard();
      Reader();
      nPos_ = Settle(nPos_);
    }
  } catch (const Quit&) {
    TakeTypedAhead();
    throw;
  }
  oGet_ = nullptr;
  SETCURSOR(nSaveCursor_);
  return lUpdated_;
}

void GETLISTREADER::Reader() {
  CallFrame frame("GETLISTREADER:READER");
  GET& get = *oGet_;
  if (!GetPreValidate()) return;
  get.setFocus();
  nWaitingShape_ = nSaveCursor_ != SC_NONE ? nSaveCursor_ : SC_NORMAL;
  const int waiting_shape = nWaitingShape_;
  while (get.exitState() == GE_NOEXIT) {
    SETCURSOR(waiting_shape);
    // The key wait's idle tasks may wait on the server: the field takes
    // keys meanwhile, as this loop would.
    const int key = wait_key(ownWait_);
    if (process_ending()) throw Quit{ERRORLEVEL()};
    // What the key does reaches the terminal as one write, with the cursor
    // shown again for the next key: a typed key shows as soon as it is
    // handled, not after a hide and a show of the cursor around it, and a
    // refresh that changed nothing writes nothing. A wait for a key inside
    // (a hot key's own read, a box) shows what is held first.
    UpdateHold hold;
    SETCURSOR(SC_NONE);
    GetApplyKey(key);
    if (get.exitState() != GE_NOEXIT && !GetPostValidate()) get.exitState(GE_NOEXIT);
    if (get.exitState() == GE_NOEXIT) SETCURSOR(waiting_shape);
  }
  get.killFocus();
}

void GETLISTREADER::GetApplyKey(int key) {
  CallFrame frame("GETLISTREADER:GETAPPLYKEY");
  GET& get = *oGet_;
  // A copy: the callback may unbind its own key.
  if (auto block = SETKEY(key)) {
    if (GetDoSetKey(*block)) return;
  }
  // Alt+letter would look for a caption accelerator; fields here have none.
  switch (key) {
    case K_UP:
    case K_SH_TAB: get.exitState(GE_UP); break;
    case K_DOWN:
    case K_TAB: get.exitState(GE_DOWN); break;
    case K_ENTER: get.exitState(GE_ENTER); break;
    case K_ESC:
      if (set_on(SET_ESCAPE)) {
        get.undo();
        get.exitState(GE_ESCAPE);
      }
      break;
    case K_PGUP:
    case K_PGDN:
    case K_CTRL_W: get.exitState(GE_WRITE); break;  // PgDn is also Ctrl+C
    case K_CTRL_HOME: get.exitState(GE_TOP); break;
    case K_CTRL_U: get.undo(); break;
    case K_HOME: get.home(); break;
    case K_END: get.end(); break;
    case K_RIGHT: get.right(); break;
    case K_LEFT: get.left(); break;
    case K_CTRL_RIGHT: get.wordRight(); break;
    case K_CTRL_LEFT: get.wordLeft(); break;
    case K_BS: get.backSpace(); break;
    case K_DEL: get.del(); break;
    case K_CTRL_T: get.delWordRight(); break;
    case K_CTRL_Y: get.delEnd(); break;
    case K_CTRL_BS: get.delWordLeft(); break;
    case K_INS:
      SET(SET_INSERT, !set_on(SET_INSERT));
      show_scoreboard();
      break;
    default:
      if (key >= K_SPACE && key <= 255) {
        std::string ch = KEYCHAR(key);
        if (!ch.empty()) type_into(get, ch[0]);
      } else if (key >= K_UNICODE_BASE) {
        type_unicode(get, static_cast<char32_t>(key - K_UNICODE_BASE));
      }
      break;  // function keys without a hot key, Alt keys, mouse codes: nothing
  }
}

bool GETLISTREADER::GetPreValidate() {
  CallFrame frame("GETLISTREADER:GETPREVALIDATE");
  GET& get = *oGet_;
  if (!get.hasPreBlock()) {
    get.exitState(GE_NOEXIT);
    return true;
  }
  bool when = get.preBlock();
  get.exitState(when ? GE_NOEXIT : GE_WHEN);
  active() = this;
  if (lKillRead_) {
    get.exitState(GE_ESCAPE);
    return false;
  }
  return when;
}

bool GETLISTREADER::GetPostValidate() {
  CallFrame frame("GETLISTREADER:GETPOSTVALIDATE");
  GET& get = *oGet_;
  if (get.exitState() == GE_ESCAPE) return true;  // Esc has undone already; no validation
  if (get.changed()) {
    get.assign();
    lUpdated_ = true;
  }
  get.reset();
  if (!get.hasPostBlock()) return true;

  SETPOS(get.row(), get.col() + static_cast<int>(get.buffer().size()));
  bool valid = get.postBlock(msg_);
  SETPOS(get.row(), get.col());
  show_scoreboard();
  get.updateBuffer();
  if (get.changed()) lUpdated_ = true;
  active() = this;
  if (lKillRead_) {
    get.exitState(GE_ESCAPE);
    return true;
  }
  return valid;
}

bool GETLISTREADER::GetDoSetKey(const HotKeyBlock& block) {
  CallFrame frame("GETLISTREADER:GETDOSETKEY");
  GET& get = *oGet_;
  if (get.changed()) {
    get.assign();
    lUpdated_ = true;
  }
  bool updated = lUpdated_;
  lEchoUpdated_ = false;
  std::optional<bool> result;
  {
    KeyTokenScope held(&hotKey_);
    result = block(cReadProcName_, nReadProcLine_, cVarName_);
  }
  con().waiting_cursor.reset();
  if (lEchoUpdated_) updated = true;
  show_scoreboard();
  // The callback may have drawn anywhere: the field comes back whole, the
  // cursor at its place in the text (at the text's end when the callback
  // made it shorter). lChanged, original and insert mode are left alone, so
  // Esc still undoes to the value at focus.
  get.updateBuffer();
  lUpdated_ = updated;
  active() = this;
  if (lKillRead_) get.exitState(GE_ESCAPE);
  return result.value_or(true);
}

int GETLISTREADER::Settle(int pos) {
  CallFrame frame("GETLISTREADER:SETTLE");
  int count = static_cast<int>(aGetList_.size());
  int state = pos == 0 ? GE_DOWN : aGetList_[static_cast<std::size_t>(pos - 1)].exitState();
  if (state == GE_ESCAPE || state == GE_WRITE) return 0;
  if (state != GE_WHEN) {
    nLastPos_ = pos;
    lBumpTop_ = lBumpBot_ = false;
  }
  switch (state) {
    case GE_UP: --pos; break;
    case GE_TOP:
      pos = 1;
      lBumpTop_ = true;
      state = GE_DOWN;
      break;
    case GE_BOTTOM:
      pos = count;
      lBumpBot_ = true;
      state = GE_UP;
      break;
    case GE_WHEN:  // skipped: go on in the direction of travel
      state = nLastExitState_;
      if (state == GE_UP) --pos;
      else ++pos;
      break;
    case GE_SHORTCUT:
    case GE_MOUSEHIT: break;  // no captions or mouse here: stay
    default: ++pos; break;    // down, enter
  }
  if (pos == 0) {
    if (set_on(SET_EXIT) || lBumpBot_) return 0;
    pos = nLastPos_;
    lBumpTop_ = true;
    state = GE_DOWN;
  }
  if (pos == count + 1) {
    if (set_on(SET_EXIT) || state == GE_ENTER || lBumpTop_) return 0;
    pos = nLastPos_;
    lBumpBot_ = true;
    state = GE_UP;
  }
  nLastExitState_ = state;
  if (pos != 0) aGetList_[static_cast<std::size_t>(pos - 1)].exitState(state);
  return pos;
}

bool READMODAL(GetList& list, std::optional<int> pos) {
  CallFrame frame("READMODAL");
  // The procedure that called READMODAL, for the hot-key callbacks.
  std::string procName = PROCNAME(1);
  int procLine = PROCLINE(1);
  bool updated = false;
  if (!list.empty()) {
    GETLISTREADER reader(list, procName, procLine);
    updated = reader.ReadModal(pos);
  }
  SETPOS(MAXROW() - 1, 0);
  return updated;
}

void show_scoreboard() {
  if (!set_on(SET_SCOREBOARD)) return;
  PUTTEXTAT(0, 60, set_on(SET_INSERT) ? "<insert>" : "        ");
}

}  // namespace console
