// The modal read: READMODAL and GETLISTREADER, which waits for keys, hands
// them to the active field, runs hot keys, validates on leaving a field and
// chooses the next one.
#include "console/editor/read_modal.h"

#include "console/base/call_record.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/text.h"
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

}  // namespace

GETLISTREADER* active_read() { return active(); }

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
  while (nPos_ != 0) {
    activate(nPos_);
    show_scoreboard();
    Reader();
    nPos_ = Settle(nPos_);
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
  const int waiting_shape = nSaveCursor_ != SC_NONE ? nSaveCursor_ : SC_NORMAL;
  while (get.exitState() == GE_NOEXIT) {
    SETCURSOR(waiting_shape);
    int key = INKEY(0);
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
        if (ch.empty()) break;
        get.type(ch[0], set_on(SET_INSERT));
        if (get.typeOut()) {
          if (set_on(SET_BELL)) ring_bell();
          if (!set_on(SET_CONFIRM)) get.exitState(GE_ENTER);  // a full field moves on by itself
        }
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
  std::optional<bool> result = block(cReadProcName_, nReadProcLine_, cVarName_);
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
