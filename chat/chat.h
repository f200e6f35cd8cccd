// The chat's own flow: MAIN, the message view refresh, the F5 hot-key
// callback, and the program state they share.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat/failover.h"
#include "chat/notice_line.h"
#include "chat/room_count.h"
#include "store/tmysql.h"

namespace chat {

// The state of the run: what MAIN and the refresh share, and what the end
// of the run reports.
struct ProgramState {
  ServerLink oLink;                            // the servers and the open connection
  std::unique_ptr<store::TMySQLQuery> oQuery;  // the last statement's result
  std::string cUtente;                         // nickname, 15 characters padded with spaces
  std::string cStanza;                         // room, 15 characters padded with spaces
  long nLastRec = 0;                           // the room's message count seen at the previous refresh
  RoomCount oCount;                            // how the refresh keeps that count without rereading the room
  NoticeLine oNotice;                          // "Not sent" and "Reconnected" at row 28
  // A message the server refused, offered again in the next message field;
  // empty when the last post went through.
  std::string cUnsent;
  // The message field's text when the run ended while the field was being
  // edited (error report, cancel keys, a signal); nothing otherwise.
  std::optional<std::string> cTyped;
};

// The state of the run, made on first use.
ProgramState& state();
// Drops the state (closing the connection, wiping a kept password), so that
// what it holds goes before the terminal does.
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

}  // namespace chat
