// The keyboard queue and the key reads. Keys come from the terminal through
// the key decoder, or from the program (KEYPUT); waiting for a key runs the
// idle tasks (idle.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

struct DecoderOptions;

// Event masks for INKEY.
// clang-format off
enum : int {
  INKEY_MOVE = 1, INKEY_LDOWN = 2, INKEY_LUP = 4, INKEY_RDOWN = 8, INKEY_RUP = 16,
  INKEY_MMIDDLE = 32, INKEY_MWHEEL = 64, INKEY_KEYBOARD = 128, INKEY_ALL = 255,
};
// clang-format on

// No seconds: no wait. seconds 0: wait for ever. mask defaults to the event
// mask setting.
int INKEY(std::optional<double> seconds = {}, std::optional<int> mask = {});
int NEXTKEY();

// Whose keys a statement's wait may take: the running read makes one for
// its own key wait and one for its hot keys' callbacks (read_modal.h), and
// a wait that holds one lets it take the keys that edit its field. Any
// other key wait (a box's, one inside a hot key, INKEY itself) holds none.
struct KeyToken {
  bool assigns = false;  // what is taken goes to the variable at once
};
// INKEY(0) holding `token`: a statement waiting inside it (an idle task's)
// hands the keys to the token's holder.
int wait_key(const KeyToken& token);
// Holds a token (or none) for its lifetime: a hot key's callback, whose
// statements may hand it keys, or a stretch that takes none.
class KeyTokenScope {
 public:
  explicit KeyTokenScope(const KeyToken* token);
  ~KeyTokenScope();
  KeyTokenScope(const KeyTokenScope&) = delete;
  KeyTokenScope& operator=(const KeyTokenScope&) = delete;

 private:
  const KeyToken* saved_;
};
// The token held now (null: none).
const KeyToken* key_token_held();
int LASTKEY();
void KEYPUT(int key);
void KEYPUT(std::string_view text);
std::string KEYCHAR(int key);
int MROW();  // row of the last mouse event taken
int MCOL();
// Mouse reporting on the terminal (SGR mode), on while a box waits for a click.
void mouse_reporting(bool on);
// Sets the options of the console's own decoder (the terminal session does,
// after it has read the terminal's erase character).
void configure_keys(const DecoderOptions& options);
// Reads what the terminal holds now and keeps only Escape (the cancel keys
// cancel): for a small-window notice that shows, or that is about to go.
void judge_keys_behind_notice();

}  // namespace console
