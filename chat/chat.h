// The chat client's own flow: MAIN, the module-wide program state it shares
// with the message view refresh, the F5 hot-key callback and the cleaning of
// typed text.
#pragma once

#include <optional>
#include <string>

namespace chat {

// The module-wide state of the run. Only MAIN and the refresh use it.
struct ProgramState {
  // oServer (the open connection) and oQuery (the last statement result)
  // join here with the database layer.
  std::string cUtente;  // nickname, 15 characters padded with spaces
  std::string cStanza;  // room, 15 characters padded with spaces
  long nLastRec = 0;    // the room's message count seen at the previous refresh
};

// The state of the run, made on first use.
ProgramState& state();
// Drops the state, so that what it holds goes before the terminal does.
void release_state();

// The whole run: start-up settings, login form and what follows it. Returns
// only by a way out that ends the process with exit status 0.
void MAIN();

// The F5 hot-key callback: takes what the field editor hands to hot keys
// and gives back no value.
std::optional<bool> refresh_hot_key(std::string procName, int procLine, std::string varName);

// Quotes and backslashes become spaces, one for one, so the text can stand
// inside a statement's string literals; the length is kept.
std::string clean_text(const std::string& text);

}  // namespace chat
