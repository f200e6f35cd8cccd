// The modal read over a list of fields (READMODAL, run by GETLISTREADER):
// waits for keys, hands them to the active field, runs hot keys, validates
// on leaving a field and chooses the next one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/editor/get.h"
#include "console/editor/hot_keys.h"
#include "console/keyboard/keyboard.h"

namespace console {

// One modal read over a list of fields.
class GETLISTREADER {
 public:
  GETLISTREADER(GetList& list, std::string procName, int procLine);

  // Runs the read from the field at pos (first field when none); returns
  // whether some field wrote its variable.
  bool ReadModal(std::optional<int> pos = {});
  // Edits the active field until its exit state says to leave it.
  void Reader();
  // Handles one key on the active field.
  void GetApplyKey(int key);
  bool GetPreValidate();
  bool GetPostValidate();
  // Runs a hot-key callback in the middle of editing; true: key dealt with.
  bool GetDoSetKey(const HotKeyBlock& block);
  // The next field from the field at pos and its exit state; 0 ends the read.
  int Settle(int pos);
  // While this read waits on something else (its key wait's idle tasks, or
  // a hot key's callback on the database server), the keys that only edit
  // the field are handled at once and shown, so typing is never held up by
  // the network. What a hot key waits with is written to its variable, as
  // the hot key's own start wrote what came before. `next`: the key at the
  // queue's head (NEXTKEY), just polled.
  void EchoWaitingKeys(int next);

  GET* activeGet() { return oGet_; }
  void activate(int pos);  // makes field pos the active one
  bool updated() const { return lUpdated_; }
  void updated(bool u) { lUpdated_ = u; }
  bool killRead() const { return lKillRead_; }
  void killRead(bool k) { lKillRead_ = k; }
  const std::string& varName() const { return cVarName_; }
  int position() const { return nPos_; }

 private:
  GetList& aGetList_;
  int nPos_ = 0;
  GET* oGet_ = nullptr;
  bool lUpdated_ = false;
  bool lKillRead_ = false;
  int nLastPos_ = 0;
  int nLastExitState_ = 0;
  bool lBumpTop_ = false;
  bool lBumpBot_ = false;
  int nSaveCursor_ = 0;
  int nWaitingShape_ = 0;  // the cursor while a key is waited for
  // What this read's own waits hold, so that a statement waiting there may
  // hand it keys: its key wait, and its hot keys' callbacks (whose keys go
  // to the variable).
  KeyToken ownWait_{false};
  KeyToken hotKey_{true};
  // Whether a key waiting at the queue's head is one the field takes during
  // a wait: one that only edits it.
  bool TakesWhileWaiting(int key) const;
  // Leaves the field by a move that comes back to it, as the read would.
  void ComeBack();
  // When the run ends inside the read (console::Quit unwinds through it),
  // the keys still queued go into the field as text, so that the report of
  // the field's text names them: the editing keys as usual, a key that
  // would have posted as a blank after the text, the moves as the cursor
  // to the start; hot keys are left out, and everything from an Escape on.
  void TakeTypedAhead() noexcept;
  bool lEchoUpdated_ = false;  // and one of them changed it
  std::string cReadProcName_;
  int nReadProcLine_ = 0;
  std::string cVarName_;
  GetMessage msg_;
};

// Runs a read over the list; true when some field wrote its variable. An
// empty list returns false at once. Afterwards the cursor is at row
// MAXROW()-1, column 0, in the shape it had before.
bool READMODAL(GetList& list, std::optional<int> pos = {});
// The read that is running (innermost), or null.
GETLISTREADER* active_read();
// Asks the running read to end (the request is seen after the callback that
// makes it); returns the previous request.
bool READKILL(std::optional<bool> kill = {});

// From a resize handler: the running read's current field is drawn at a
// new place and width (GET::place), its text and the cursor's position in
// the text kept, and the cursor put back on it. False when no read runs.
bool relocate_running_field(int row, int col, int width);

// Shows the insert-mode indicator on row 0 when the scoreboard is on.
void show_scoreboard();

// For a wait on something slow (the database server): looks at the keyboard
// (the cancel keys and the break act as anywhere) and lets the running read
// take the keys that only edit its field (GETLISTREADER::EchoWaitingKeys).
void keys_while_waiting();

}  // namespace console
