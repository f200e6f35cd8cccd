// The chat client's own flow: MAIN, the module-wide program state it shares
// with the message view refresh, the F5 hot-key callback and the cleaning of
// typed text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat/room_count.h"
#include "config/settings.h"
#include "store/tmysql.h"

namespace chat {

// The module-wide state of the run. Only MAIN and the refresh use it.
struct ProgramState {
  std::shared_ptr<store::TMySQLServer> oServer;  // the open connection
  std::unique_ptr<store::TMySQLQuery> oQuery;    // the last statement's result
  std::string cUtente;                           // nickname, 15 characters padded with spaces
  std::string cStanza;                           // room, 15 characters padded with spaces
  long nLastRec = 0;                             // the room's message count seen at the previous refresh
  RoomCount oCount;                              // how the refresh keeps that count without rereading the room
  // A message the server refused, offered again in the next message field;
  // empty when the last post went through.
  std::string cUnsent;
  bool lNoticeShown = false;  // a notice is on the screen at row 28, column 58
  // The notice is the word of a move to another server, made since the
  // current post began: the end of the post keeps it.
  bool lMovedNotice = false;
  // The message field's text when the run ended while the field was being
  // edited (error report, cancel keys, a signal); nothing otherwise.
  std::optional<std::string> cTyped;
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

// Brings the message area up to date with the room: the count (with a tone
// when it changed) and the newest 24 messages, newest on row 25.
void VISUALIZZAMESSAGGI();

// The publisher's web address on the title row (18 characters).
inline constexpr const char* kWebAddress = "brivola.example.it";

// After the error or cancel report: a message that was not posted (refused
// by the server, or half-typed in the message field) goes to the error
// output too, so it is never lost; when the terminal is gone it is also
// appended to unsent_path().
void report_unsent(bool terminal_gone);

// ${XDG_STATE_HOME:-~/.local/state}/brivola/unsent.txt ("" without a home).
std::string unsent_path();
// Appends one line, with the local time, to unsent_path() (mode 0600).
void keep_unsent(const std::string& line);

// After the error report: the database's own error that led to it, and
// what to look at.
void report_cause();

// The connection settings MAIN will use, read and checked before the
// terminal is taken (a wrong one ends the program there). Without them MAIN
// reads the settings itself.
void use_settings(config::Settings settings);

}  // namespace chat
