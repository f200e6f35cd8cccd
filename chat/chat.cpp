// MAIN and the message view refresh: the F5 binding, the login form, the
// connection, the chat screen, the compose loop and the two ways out by
// Escape.
#include "chat/chat.h"

#include "chat/mention.h"
#include "chat/message_split.h"
#include "console/base/call_record.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/editor/get.h"
#include "console/editor/hot_keys.h"
#include "console/editor/read_modal.h"
#include "console/errors/error.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/timed/show_time.h"
#include "console/timed/timed_key.h"
#include "store/statements.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace chat {

using namespace console;

namespace {

std::optional<ProgramState>& state_slot() {
  static std::optional<ProgramState> slot;
  return slot;
}

// A set-get callback over one of the program's text variables.
GetSetBlock text_block(std::string& variable) {
  return [&variable](std::optional<std::string> value) {
    CallFrame frame("(b)MAIN");
    if (value) variable = *value;
    return variable;
  };
}

// A validation that holds when the variable is not empty once cleaned: a
// nickname or room of only quotes and backslashes would log in blank.
ValidBlock not_empty(const std::string& variable) {
  return [&variable](GET&, GetMessage&) {
    CallFrame frame("(b)MAIN");
    return !empty_text(store::clean(variable));
  };
}

// The message field's validation: a message goes as typed, so only blanks
// make it empty (with what the field keeps past its end).
ValidBlock not_blank(const std::string& variable) {
  return [&variable](GET& get, GetMessage&) {
    CallFrame frame("(b)MAIN");
    return !empty_text(variable) || !empty_text(get.overflow());
  };
}

// Asks on the notice line whether the text longer than the field goes as
// `parts` messages, and waits for the answer: Enter (true) or Escape. The
// hot keys (the refresh, the timed F5, paging) run meanwhile as in the
// field; an end meanwhile reports the text as typed.
bool confirm_split(ProgramState& s, std::size_t parts, const std::string& whole) {
  CallFrame frame("(b)MAIN");
  const int row = ROW(), col = COL();
  s.oNotice.confirm_split(parts);
  const int shape = SETCURSOR(SC_NORMAL);
  s.cTyped = whole;
  bool yes = false;
  for (;;) {
    const int key = INKEY(0);
    if (process_ending()) throw Quit{ERRORLEVEL()};
    if (key == K_ENTER || key == K_ESC) {
      yes = key == K_ENTER;
      break;
    }
    if (auto block = SETKEY(key)) {
      (*block)("MAIN", 0, "CMESG");
      s.oNotice.confirm_split(parts);  // a move's notice meanwhile goes under the question again
    }
  }
  s.cTyped.reset();
  SETCURSOR(shape);
  SETPOS(row, col);
  return yes;
}

// Whether a row is the user's own: its author, trailing spaces removed,
// equals the trimmed nickname, case significant.
bool own_row(const std::string& utente, const std::string& own) { return rtrim(utente) == own; }

void close_history();

}  // namespace

ProgramState& state() {
  auto& slot = state_slot();
  if (!slot) slot.emplace();
  return *slot;
}

void release_state() { state_slot().reset(); }

std::optional<bool> refresh_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  // The refresh needs the open connection; on the login form there is none
  // yet, so F5 there does nothing.
  if (state().oLink.connected()) VISUALIZZAMESSAGGI();
  return std::nullopt;
}

// clang-format off
void MAIN() {
  BRV_PROC("MAIN");
  ProgramState& s = state();
  GetList aGetList;

  BRV_LINE(); SET(SET_CONFIRM, std::string("ON"));
  BRV_LINE(); SET(SET_SCOREBOARD, std::string("OFF"));
  BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
  BRV_LINE(); SETMODE(30, 100);
  BRV_LINE(); SCROLL();
  SETPOS(0, 0);

  s.nLastRec = 0;
  s.oCount = RoomCount();
  s.cUtente = std::string(15, ' ');
  s.cStanza = std::string(15, ' ');

  BRV_LINE(); DEVPOS(5, 30);
  DEVOUT("Nick Name (nome utente) ");
  SETPOS(ROW(), COL() + 1);
  BRV_LINE(); aGetList.push_back(make_get(text_block(s.cUtente), "cUtente", std::nullopt, not_empty(s.cUtente)));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); DEVPOS(7, 30);
  DEVOUT("Room (stanza)           ");
  SETPOS(ROW(), COL() + 1);
  BRV_LINE(); aGetList.push_back(make_get(text_block(s.cStanza), "cStanza", std::nullopt, not_empty(s.cStanza)));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); DEVPOS(28, 43);
  DEVOUT("<ESC> to close", "rg+/n");

  BRV_LINE(); READMODAL(aGetList);
  aGetList.clear();

  if (LASTKEY() == K_ESC) {
    BRV_LINE(); SCROLL();
    SETPOS(0, 0);
    BRV_LINE(); SETKEY(K_F5, std::nullopt);
    BRV_LINE(); SETMODE(25, 80);
    return;
  }

  BRV_LINE(); s.cUtente = store::clean(s.cUtente);
  BRV_LINE(); s.cStanza = store::clean(s.cStanza);

  BRV_LINE(); DEVPOS(11, 5);
  DEVOUT("Wait. Connection....");
  BRV_LINE(); TONE(0, 18);

  // Connection, with the settings main() handed over or read now. A server
  // that cannot be reached gives an object without a connection; choosing
  // the database then ends the run through the report. A move to another
  // server, in any statement from here on, is shown on the notice line.
  s.oLink.on_move([&s](const std::string& where) { s.oNotice.moved(where); });
  BRV_LINE(); s.oLink.connect();
  BRV_LINE(); s.oLink.server().SelectDB(s.oLink.database());
  BRV_LINE(); DEVPOS(13, 5);
  DEVOUT("Connection n. ");
  DEVPOS(13, 20);
  DEVOUT(store::socket_text(s.oLink.server().nSocket), "rg+/n");
  DEVPOS(14, 5);
  DEVOUT("Wait...");
  // The first refresh counts the whole room once, which in a room of
  // millions takes a good part of a second: that count is sent now and
  // read after the pause, so it never holds a typed key.
  BRV_LINE(); const bool primed = s.oLink.send(s.oCount.statement(s.cStanza, MILLISECONDS()));
  BRV_LINE(); TONE(0, 60);
  if (primed) {
    BRV_LINE(); s.oCount.take(*s.oLink.take_answer());
  }

  // The chat screen.
  BRV_LINE(); SCROLL();
  SETPOS(0, 0);
  BRV_LINE(); DISPBOX(1, 0, 26, 99, 2, std::string("b+"));
  DEVPOS(0, 2);
  DEVOUT("Brivola ver. 2.28", "rg+/n");
  DEVPOS(0, 25);
  DEVOUT(kWebAddress, "r+/n");
  DEVPOS(0, 50);
  DEVOUT("Nickname: " + s.cUtente + " Room: " + s.cStanza, "g+/n");
  DEVPOS(28, 43);
  DEVOUT("<ESC> to close", "rg+/n");
  DEVPOS(29, 1);
  DEVOUT("Special for QUADRIFOGLIO", "rg+/r");
  BRV_LINE(); SHOWTIME(29, 90, false, std::string("rg+/g"));
  BRV_LINE(); KEYSEC(K_F5, 5, -1);
  for (int key : kOlderKeys) SETKEY(key, HotKeyBlock(older_hot_key));
  for (int key : kNewerKeys) SETKEY(key, HotKeyBlock(newer_hot_key));
  if (s.oLink.settings().live) {
    // The room shows with the screen, and new messages within a second.
    BRV_LINE(); VISUALIZZAMESSAGGI();
    s.oLive.start(s.oLink, s.cStanza, [&s] { return s.oCount.newest_seen(); });
  }

  std::string cMesg;
  std::string cBack;                // a split text Escape gave back to the field
  std::vector<std::string> aParts;  // the rest of a split text, to post in order
  for (;;) {
    if (aParts.empty()) {
      // A refused message is offered again instead of an empty field; past
      // the field's end the field keeps the rest of a longer one.
      const bool lKept = cBack.empty() && !s.cUnsent.empty();
      const std::string cOffer = cBack.empty() ? s.cUnsent : std::exchange(cBack, std::string());
      cMesg = store::pad_to_width(cOffer, kMessageWidth);
      BRV_LINE(); DEVPOS(27, 2);
      DEVOUT(s.cUtente, "gb+/n");
      SETPOS(ROW(), COL() + 1);
      BRV_LINE(); aGetList.push_back(make_get(text_block(cMesg), "cMesg", std::nullopt, not_blank(cMesg)));
      // Nothing typed is cut: what goes past the field's end is kept, and
      // the notice line says how much.
      aGetList.back().keepOverflow([&s](std::size_t kept) { s.oNotice.overflow(kept); });
      aGetList.back().overflow(cOffer.size() > kMessageWidth ? cOffer.substr(kMessageWidth) : std::string());
      // The kept message is offered with the cursor after it: keys typed
      // while the post waited go after the text and overwrite none of it.
      if (lKept) aGetList.back().startAfterText();
      BRV_LINE(); aGetList.back().display();
      try {
        BRV_LINE(); READMODAL(aGetList);
      } catch (...) {
        // The run ends inside the field (the end unwinds as console::Quit):
        // what was typed there is reported after the report instead of lost
        // with the screen.
        s.cTyped = aGetList.back().buffer() + aGetList.back().overflow();
        throw;
      }
      const std::string cRest = aGetList.back().overflow();
      aGetList.clear();

      if (LASTKEY() == K_ESC) {
        BRV_LINE(); SCROLL();
        SETPOS(0, 0);
        BRV_LINE(); KEYSEC();
        BRV_LINE(); SETKEY(K_F5, std::nullopt);
        BRV_LINE(); SHOWTIME();
        BRV_LINE(); SETMODE(25, 80);
        s.oLive.stop();
        for (int key : kOlderKeys) SETKEY(key, std::nullopt);
        for (int key : kNewerKeys) SETKEY(key, std::nullopt);
        BRV_LINE(); s.oLink.server().Destroy();
        s.cUnsent.clear();  // left on purpose: nothing to report
        return;
      }

      if (!cRest.empty()) {
        // Longer than a message: posted as several, split at blanks, only
        // once the user says so; Escape gives the field the text back.
        const std::string whole = cMesg + cRest;
        aParts = split_message(whole, kMessageWidth);
        if (aParts.empty() || !confirm_split(s, aParts.size(), whole)) {
          aParts.clear();
          cBack = whole;
          s.oNotice.overflow(cRest.size());
          continue;
        }
      }
    }
    if (!aParts.empty()) {
      cMesg = aParts.front();
      aParts.erase(aParts.begin());
    }

    BRV_LINE(); DEVPOS(28, 18);
    DEVOUT("Wait...");
    std::string typed = cMesg;
    for (const std::string& part : aParts) typed += " " + part;  // the rest of a split text with it
    s.cUnsent = typed;  // until the server has it: an end during the wait reports it
    s.oNotice.post_begins();
    // post() may repaint row 28: a move to another server meanwhile shows its
    // notice at once, through the callback set before connecting. The
    // message goes as typed, escaped for the connection it is sent on.
    BRV_LINE(); s.oQuery = s.oLink.post(s.cUtente, s.cStanza, cMesg);

    // A post the server refused is kept (cUnsent), not lost without a word.
    std::optional<std::string> refused;
    if (s.oQuery->lError) {
      aParts.clear();  // the rest waits in the field with the refused part
      refused = s.oLink.post_error();
    } else {
      s.cUnsent.clear();
    }
    close_history();  // a post returns to the newest messages
    BRV_LINE(); VISUALIZZAMESSAGGI();
    if (refused) {
      s.oNotice.not_sent(*refused);
    } else {
      s.oNotice.post_stored();
    }
  }
}
// clang-format on

namespace {

// The view's columns: the author from 12, as long as a nickname (column 27
// stays the blank before the message); the message from 28 to 98.
constexpr std::size_t kAuthorColumn = 15;
constexpr std::size_t kMessageColumn = 71;

// The text of a column's value as the view writes it; no value writes
// nothing.
std::string field_text(const store::FieldValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return "";
}

// Reading a column of a row that is not there is an operation on no value:
// it ends the run through the error report.
store::FieldValue field_get(const std::optional<store::TMySQLRow>& row, const char* column) {
  if (!row) {
    raise_no_method("FIELDGET", {std::string(column)});
    return console::Nil{};
  }
  return row->FieldGet(column);
}

unsigned long long row_id(const store::TMySQLRow& row) {
  return static_cast<unsigned long long>(std::max(0.0, store::number_value(row.FieldGet("id"))));
}

// The colour of a message line: the user's own, a message naming the user
// when the tone is for those only, and the others.
const char* message_colour(const std::string& utente, const std::string& messaggio) {
  const ProgramState& s = state();
  const std::string own = trim(s.cUtente);
  if (own_row(utente, own)) return "gb+/n";
  if (s.oLink.settings().notify == config::Notify::Mention && names_user(messaggio, own)) return kMentionColour;
  return "w/n";
}

// Whether the refresh's tone sounds, now that the room's count changed:
// always with notify=all, never with none; with mention, only when one of
// the rows new to this client names the user and is not the user's own. A
// row is new once, whatever its id: one committed late comes below ids
// already seen. What the first refresh finds is not new.
bool sounds(store::TMySQLQuery& rows) {
  const ProgramState& s = state();
  switch (s.oLink.settings().notify) {
    case config::Notify::All: return true;
    case config::Notify::None: return false;
    case config::Notify::Mention: break;
  }
  const std::string own = trim(s.cUtente);
  for (long long i = 1; i <= rows.LastRec(); ++i) {
    const std::optional<store::TMySQLRow> row = rows.GetRow(i);
    if (!row || !s.oCount.new_to_client(row_id(*row))) continue;
    if (!own_row(field_text(row->FieldGet("utente")), own) && names_user(field_text(row->FieldGet("messaggio")), own))
      return true;
  }
  return false;
}

// The frame's bottom edge while older messages are shown: how many newer
// messages there are, and the keys back.
void history_label() {
  const ProgramState& s = state();
  const long newer = std::max(0L, s.oHistory.newer + (s.nLastRec - s.oHistory.count_at));
  DISPBOX(26, 2, 26, 97, 2, std::string("b+"));
  DEVPOS(26, 3);
  DEVOUT(" " + std::to_string(newer) + (newer == 1 ? " newer message" : " newer messages") + ": Ctrl+Down or F8 ",
         "w+/b");
}

// Draws a page of older messages, newest on row 25, as the live view draws
// its rows.
void draw_page(const std::vector<store::TMySQLRow>& rows) {
  UpdateHold hold;
  SCROLL(2, 1, 25, 98);
  for (std::size_t k = 0; k < rows.size() && k < 24; ++k) {
    const int row = 25 - static_cast<int>(k);
    const std::string adesso = field_text(rows[k].FieldGet("adesso"));
    const std::string utente = field_text(rows[k].FieldGet("utente"));
    const std::string messaggio = field_text(rows[k].FieldGet("messaggio"));
    const char* colour = message_colour(utente, messaggio);
    DEVPOS(row, 2);
    DEVOUT(adesso.size() > 11 ? adesso.substr(11, 8) : "", "w+/n");
    DEVPOS(row, 12);
    DEVOUT(utente.substr(0, kAuthorColumn), colour);
    DEVPOS(row, 28);
    DEVOUT(messaggio.substr(0, kMessageColumn), colour);
  }
  history_label();
}

void show_page(std::vector<store::TMySQLRow> rows) {
  HistoryView& h = state().oHistory;
  h.open = true;
  h.newest = row_id(rows.front());
  h.oldest = row_id(rows.back());
  h.rows = std::move(rows);
  draw_page(h.rows);
}

// The rows of a page statement's result, in its order.
std::vector<store::TMySQLRow> page_rows(store::TMySQLQuery& result) {
  std::vector<store::TMySQLRow> rows;
  if (result.lError) return rows;
  for (long long i = 1; i <= result.LastRec(); ++i)
    if (std::optional<store::TMySQLRow> row = result.GetRow(i); row && row_id(*row) > 0) rows.push_back(*row);
  return rows;
}

void close_history() {
  HistoryView& h = state().oHistory;
  if (!h.open) return;
  h = HistoryView();
  DISPBOX(26, 2, 26, 97, 2, std::string("b+"));
}

}  // namespace

std::optional<bool> older_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  const bool from_live = !h.open;
  if (from_live && s.nLiveRows == 0) return std::nullopt;  // nothing shown, nothing older
  const unsigned long long before = from_live ? s.nLiveOldest : h.oldest;
  std::vector<store::TMySQLRow> rows =
      page_rows(*s.oLink.run(store::page_before_statement(s.cStanza, before, kPageRows)));
  if (rows.empty()) return std::nullopt;  // the oldest page already shows
  if (from_live) {
    h.newer = s.nLiveRows;
    h.count_at = s.nLastRec;
  } else {
    h.newer += static_cast<long>(h.rows.size());
  }
  show_page(std::move(rows));
  return std::nullopt;
}

std::optional<bool> newer_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  if (!h.open) return std::nullopt;  // the live view is the newest
  // One row more than a page: when no more come than a page holds, the
  // newest messages are reached and the live view takes over.
  std::vector<store::TMySQLRow> rows =
      page_rows(*s.oLink.run(store::page_after_statement(s.cStanza, h.newest, kPageRows + 1)));
  if (static_cast<int>(rows.size()) <= kPageRows) {
    close_history();
    VISUALIZZAMESSAGGI();
    return std::nullopt;
  }
  rows.erase(rows.begin() + kPageRows, rows.end());
  std::reverse(rows.begin(), rows.end());
  h.newer = std::max(0L, h.newer - kPageRows);
  show_page(std::move(rows));
  return std::nullopt;
}

// clang-format off
void VISUALIZZAMESSAGGI() {
  BRV_PROC("VISUALIZZAMESSAGGI");
  ProgramState& s = state();

  BRV_LINE(); KEYSEC();
  BRV_LINE(); SETKEY(K_F5, std::nullopt);

  // The count comes from the room's recent rows and what earlier refreshes
  // settled (room_count.h), not from reading the whole room again. The same
  // statement brings the newest 24 rows: one answer of the server to wait
  // for, and the count and the rows shown come from one snapshot.
  const std::string cSql = s.oCount.refresh_statement(s.cStanza, MILLISECONDS());
  BRV_LINE(); s.oQuery = s.oLink.run(cSql);
  long count = s.oCount.take(*s.oQuery);
  if (count != s.nLastRec) {
    s.nLastRec = count;
    if (sounds(*s.oQuery)) {
      BRV_LINE(); TONE(2000, 4);
    }
  }
  if (s.oHistory.open) {
    // The view stays on the older messages: only the frame's count of newer
    // ones changes, and "Wait..." goes.
    UpdateHold hold;
    DEVPOS(28, 18);
    DEVOUT("       ");
    history_label();
    BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
    BRV_LINE(); KEYSEC(K_F5, 5, -1);
    return;
  }

  // The area is cleared and drawn again as one screen update, so the
  // emptied area never flashes and the terminal can scroll the old lines.
  UpdateHold hold;
  DEVPOS(28, 18);
  DEVOUT("       ");
  BRV_LINE(); SCROLL(2, 1, 25, 98);
  SETPOS(2, 1);

  s.nLiveRows = 0;
  for (int i = 1; i <= 24; ++i) {
    BRV_LINE(); std::optional<store::TMySQLRow> oRow = s.oQuery->GetRow(i);
    BRV_LINE(); std::string adesso = field_text(field_get(oRow, "adesso"));
    std::string time = adesso.size() > 11 ? adesso.substr(11, 8) : "";
    DEVPOS(26 - i, 2);
    DEVOUT(time, "w+/n");
    BRV_LINE(); std::string utente = field_text(field_get(oRow, "utente"));
    BRV_LINE(); std::string messaggio = field_text(field_get(oRow, "messaggio"));
    const char* colour = message_colour(utente, messaggio);
    // Values come padded to their column's width, which the table's
    // administrator may have made wider: each is cut to its view column, so
    // the frame at column 99 stays whole.
    DEVPOS(26 - i, 12);
    DEVOUT(utente.substr(0, kAuthorColumn), colour);
    DEVPOS(26 - i, 28);
    DEVOUT(messaggio.substr(0, kMessageColumn), colour);
    if (i <= s.oQuery->LastRec() && row_id(*oRow) > 0) {
      s.nLiveOldest = row_id(*oRow);
      s.nLiveRows = i;
    }
  }

  BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
  BRV_LINE(); KEYSEC(K_F5, 5, -1);
}
// clang-format on

}  // namespace chat
