// The chat's own flow: MAIN, the message view refresh, the F5 hot-key
// callback, and the program state they share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/desktop_notify.h"
#include "chat/failover.h"
#include "chat/history_view.h"
#include "chat/layout.h"
#include "chat/live_check.h"
#include "chat/notice_line.h"
#include "chat/push_wait.h"
#include "chat/room_count.h"
#include "chat/unread.h"
#include "config/settings.h"
#include "console/base/key_codes.h"
#include "console/editor/get.h"
#include "store/tmysql.h"

namespace chat {

// What the screen shows, for a redraw after a resize.
enum class Showing { Nothing, Form, Chat };

// The state of the run: what MAIN and the refresh share, and what the end
// of the run reports.
struct ProgramState {
  // With the settings main() read: the chat's own are kept here, the
  // connection's go to the link. Nothing reads them again.
  explicit ProgramState(config::Settings settings = {});
  // The look for new messages, and the room shown at once, unless Off;
  // with Push, on a cluster, the wait for the next commit in the look's stead.
  config::Live eLive = config::Live::Push;
  config::Notify eNotify = config::Notify::All;  // when the refresh's tone sounds
  // BRIVOLA_LAYOUT=fixed: the design's 30 x 100 screen, texts cut.
  bool lFixed = false;
  // Not missing a thing (each setting off: the design's screen and bytes).
  bool lReadLine = true;                       // the read line, its keys and the read marks
  bool lTitle = true;                          // the window's title
  bool lDesktop = true;                        // desktop notifications while away
  bool lNickColours = true;                    // others' messages in their nickname's colour
  std::string cMarkServer;                     // the server and database the read marks name
  Unread oUnread;                              // the first message not seen, the count while away
  ServerLink oLink;                            // the servers and the open connection
  std::unique_ptr<store::TMySQLQuery> oQuery;  // the last statement's result
  std::string cUtente;                         // nickname, 15 characters padded with spaces
  std::string cStanza;                         // room, 15 characters padded with spaces
  long nLastRec = 0;                           // the room's message count seen at the previous refresh
  RoomCount oCount;                            // how the refresh keeps that count without rereading the room
  NoticeLine oNotice;                          // "Not sent" and "Reconnected" at row 28
  LiveCheck oLive;                             // the once-a-second look for new messages
  PushWait oPush;                              // on a cluster, the wait for the next commit in its stead
  HistoryView oHistory;                        // paging: the older messages the paging keys show
  // The last refresh's messages, newest first, and how many it asked for:
  // a resize draws them again at once.
  std::vector<ShownMessage> aLive;
  int nLiveAsked = 0;
  bool lRefreshQueued = false;  // a resize asked for a refresh of more rows
  Showing eShowing = Showing::Nothing;
  console::GetList* pFields = nullptr;  // the fields of the read under way
  std::optional<ChatLayout> oLayout;    // worked out for the size it holds
  // A message the server refused, offered again in the next message field;
  // empty when the last post went through.
  std::string cUnsent;
  // The message field's text when the run ended while the field was being
  // edited (error report, cancel keys, a signal); nothing otherwise.
  std::optional<std::string> cTyped;
  bool lResumed = false;                           // the read mark of the last run was read
  std::int64_t nMarkKept = 0;                      // when the read mark was last written (MILLISECONDS)
  std::optional<unsigned long long> nMarkWritten;  // and what it was
  NotificationPacer oPacer;                        // at most one notification a second
  DesktopTerminal oDesktop;                        // how the terminal takes them
};

// Makes the state of the run with the settings read and checked (main(),
// before the terminal is taken), in place of any state there was.
void make_state(config::Settings settings);
// The state of the run; made on first use without settings when
// make_state() made none.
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

// A message naming the user while the tone is for those only: bright
// magenta, a colour no message line has otherwise.
inline constexpr const char* kMentionColour = "rb+/n";

// Brings the message area up to date with the room: the count (with a tone
// when it changed) and the newest messages the area holds (24 in the design's
// screen), the newest on its bottom row.
void VISUALIZZAMESSAGGI();

// The chat screen's places for the window's size now, worked out when the
// size changed.
const ChatLayout& layout_now();

// A text at its place, cut to the place's width; nothing where the window
// has no room for it.
void put(const Place& p, std::string_view text, const char* colour = nullptr);

// Draws the whole screen again for the window's size: the resize handler.
void redraw_screen();

// The publisher's web address on the title row (18 characters).
inline constexpr const char* kWebAddress = "brivola.example.it";

}  // namespace chat
