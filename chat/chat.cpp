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
#include <string_view>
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

// The field at its place: a display narrower than the field's text scrolls.
GET field_at(const Place& p, GetSetBlock block, std::string name, ValidBlock valid, int length) {
  SETPOS(std::max(p.row, 0), p.col);
  std::optional<int> width;
  if (p.width < length) width = std::max(p.width, 1);
  return make_get(std::move(block), std::move(name), std::nullopt, std::move(valid), {}, width);
}

// Puts the fields of the read under way at their places for the window's
// size now; the running one keeps its text and cursor.
void place_fields(const std::vector<Place>& places) {
  GetList* fields = state().pFields;
  if (!fields) return;
  // The others first: an unfocused field drawn leaves the cursor after it,
  // and the running one puts it back on its own.
  std::optional<std::size_t> running;
  for (std::size_t i = 0; i < fields->size() && i < places.size(); ++i) {
    GET& get = (*fields)[i];
    const Place& p = places[i];
    if (get.hasFocus()) {
      running = i;
    } else {
      get.place(std::max(p.row, 0), p.col, std::max(p.width, 1));
    }
  }
  if (running) {
    const Place& p = places[*running];
    relocate_running_field(std::max(p.row, 0), p.col, std::max(p.width, 1));
  }
}

// The login form's texts (the fields are drawn by their GETs).
void draw_form_texts(const LoginLayout& f) {
  put(f.nickname_label, "Nick Name (nome utente) ");
  put(f.room_label, "Room (stanza)           ");
  put(f.escape, "<ESC> to close", "rg+/n");
}

LoginLayout form_layout() { return login_layout(MAXROW() + 1, MAXCOL() + 1); }

void draw_chat_screen(bool whole);
std::string own_nick_text(const ChatLayout& l);

// While the fields of MAIN's read are in use: their list for a redraw.
class FieldsInUse {
 public:
  explicit FieldsInUse(GetList& list) { state().pFields = &list; }
  ~FieldsInUse() { state().pFields = nullptr; }
  FieldsInUse(const FieldsInUse&) = delete;
  FieldsInUse& operator=(const FieldsInUse&) = delete;
};

// The resize handler while MAIN runs, taken away however MAIN ends.
class ResizeFollowed {
 public:
  ResizeFollowed() { on_resize(redraw_screen); }
  ~ResizeFollowed() {
    on_resize({});
    state().eShowing = Showing::Nothing;
  }
  ResizeFollowed(const ResizeFollowed&) = delete;
  ResizeFollowed& operator=(const ResizeFollowed&) = delete;
};

}  // namespace

void put(const Place& p, std::string_view text, const char* colour) {
  if (!p.shown()) return;
  DEVPOS(p.row, p.col);
  text = text.substr(0, static_cast<std::size_t>(p.width));
  if (colour) {
    DEVOUT(text, colour);
  } else {
    DEVOUT(text);
  }
}

const ChatLayout& layout_now() {
  ProgramState& s = state();
  const int rows = MAXROW() + 1, cols = MAXCOL() + 1;
  if (!s.oLayout || s.oLayout->rows != rows || s.oLayout->cols != cols) s.oLayout = chat_layout(rows, cols, s.lFixed);
  return *s.oLayout;
}

void redraw_screen() {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  switch (s.eShowing) {
    case Showing::Nothing: return;
    case Showing::Form: {
      UpdateHold hold;
      const LoginLayout f = form_layout();
      SCROLL();
      draw_form_texts(f);
      place_fields({f.nickname_field, f.room_field});
      return;
    }
    case Showing::Chat: draw_chat_screen(true); return;
  }
}

ProgramState::ProgramState(config::Settings settings)
    : lLive(settings.live),
      eNotify(settings.notify),
      lFixed(settings.layout == config::Layout::Fixed),
      oLink(std::move(settings)) {}

void make_state(config::Settings settings) {
  state_slot().reset();
  state_slot().emplace(std::move(settings));
}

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
  // The layout is the settings': the design's 30 x 100, or the window's
  // size followed.
  set_layout(s.lFixed ? Layout::Fixed : Layout::Fit);
  if (!s.lFixed) set_min_window(kMinRows, kMinCols);
  ResizeFollowed resize_followed;
  BRV_LINE(); SETMODE(30, 100);
  BRV_LINE(); SCROLL();
  SETPOS(0, 0);

  s.nLastRec = 0;
  s.oCount = RoomCount();
  s.cUtente = std::string(15, ' ');
  s.cStanza = std::string(15, ' ');

  // The form, laid out for the window (the design's places at 30 x 100).
  LoginLayout form = form_layout();
  BRV_LINE(); put(form.nickname_label, "Nick Name (nome utente) ");
  BRV_LINE(); aGetList.push_back(field_at(form.nickname_field, text_block(s.cUtente), "cUtente", not_empty(s.cUtente), 15));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); put(form.room_label, "Room (stanza)           ");
  BRV_LINE(); aGetList.push_back(field_at(form.room_field, text_block(s.cStanza), "cStanza", not_empty(s.cStanza), 15));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); put(form.escape, "<ESC> to close", "rg+/n");

  s.eShowing = Showing::Form;
  {
    FieldsInUse in_use(aGetList);
    BRV_LINE(); READMODAL(aGetList);
  }
  s.eShowing = Showing::Nothing;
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

  form = form_layout();
  BRV_LINE(); put(form.wait, "Wait. Connection....");
  BRV_LINE(); TONE(0, 18);

  // Connection, with the settings main() handed over or read now. A server
  // that cannot be reached gives an object without a connection; choosing
  // the database then ends the run through the report. A move to another
  // server, in any statement from here on, is shown on the notice line.
  s.oLink.on_move([&s](const std::string& where) { s.oNotice.moved(where); });
  BRV_LINE(); s.oLink.connect();
  BRV_LINE(); s.oLink.server().SelectDB(s.oLink.database());
  BRV_LINE(); put(form.connection, "Connection n. ");
  put(form.number, store::socket_text(s.oLink.server().nSocket), "rg+/n");
  put(form.wait_more, "Wait...");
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
  s.eShowing = Showing::Chat;
  BRV_LINE(); draw_chat_screen(false);
  BRV_LINE(); KEYSEC(K_F5, 5, -1);
  bind_paging_keys();
  if (s.lLive) {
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
      const Place field = layout_now().field;
      BRV_LINE(); put(layout_now().own_nick, own_nick_text(layout_now()), "gb+/n");
      BRV_LINE(); aGetList.push_back(field_at(field, text_block(cMesg), "cMesg", not_blank(cMesg),
                                              static_cast<int>(kMessageWidth)));
      // Nothing typed is cut: what goes past the field's end is kept, and
      // the notice line says how much.
      aGetList.back().keepOverflow([&s](std::size_t kept) { s.oNotice.overflow(kept); });
      aGetList.back().overflow(cOffer.size() > kMessageWidth ? cOffer.substr(kMessageWidth) : std::string());
      // The kept message is offered with the cursor after it: keys typed
      // while the post waited go after the text and overwrite none of it.
      if (lKept) aGetList.back().startAfterText();
      BRV_LINE(); aGetList.back().display();
      try {
        FieldsInUse in_use(aGetList);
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
        s.eShowing = Showing::Nothing;
        BRV_LINE(); SCROLL();
        SETPOS(0, 0);
        BRV_LINE(); KEYSEC();
        BRV_LINE(); SETKEY(K_F5, std::nullopt);
        BRV_LINE(); SHOWTIME();
        BRV_LINE(); SETMODE(25, 80);
        s.oLive.stop();
        unbind_paging_keys();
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

    BRV_LINE(); put(layout_now().wait, "Wait...");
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

// Reading a column of a row that is not there is an operation on no value:
// it ends the run through the error report.
store::FieldValue field_get(const std::optional<store::TMySQLRow>& row, const char* column) {
  if (!row) {
    raise_no_method("FIELDGET", {std::string(column)});
    return console::Nil{};
  }
  return row->FieldGet(column);
}

// Whether the refresh's tone sounds, now that the room's count changed:
// always with notify=all, never with none; with mention, only when one of
// the rows new to this client names the user and is not the user's own. A
// row is new once, whatever its id: one committed late comes below ids
// already seen. What the first refresh finds is not new.
bool sounds(store::TMySQLQuery& rows) {
  const ProgramState& s = state();
  switch (s.eNotify) {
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

// The own nickname before the field.
std::string own_nick_text(const ChatLayout& l) {
  const ProgramState& s = state();
  return l.cut ? s.cUtente : author_text(s.cUtente, l.own_nick.width);
}

// clang-format off
// The chat screen's furniture, in the design's order: the frame, the title
// row, the notice row's "<ESC> to close", the dedication and the clock; and
// when the whole screen is drawn again (a resize), all the rest at its new
// place, as one update.
void draw_chat_screen(bool whole) {
  ProgramState& s = state();
  const ChatLayout& l = layout_now();
  const bool resized = whole;
  std::optional<UpdateHold> hold;
  if (resized) {
    hold.emplace();
    SCROLL();
  }
  if (l.frame) {
    DISPBOX(l.frame_top, 0, l.frame_bottom, l.frame_right, 2, std::string("b+"));
  }
  put(l.version, "Brivola ver. 2.28", "rg+/n");
  put(l.address, kWebAddress, "r+/n");
  put(l.nick_room,
      l.nick_room_short ? "Nickname: " + trim(s.cUtente) + " Room: " + trim(s.cStanza)
                        : "Nickname: " + s.cUtente + " Room: " + s.cStanza,
      "g+/n");
  put(l.escape, "<ESC> to close", "rg+/n");
  put(l.special, "Special for QUADRIFOGLIO", "rg+/r");
  if (l.clock.shown()) {
    SHOWTIME(l.clock.row, l.clock.col, false, std::string("rg+/g"));
    // Shown with the rest of the redraw, not an idle pass later.
    if (resized) PUTTEXTAT(l.clock.row, l.clock.col, clock_text(con().clock->local_time(), false, false, false),
                           std::string("rg+/g"));
  } else {
    SHOWTIME();
  }
  s.oNotice.place(l.notice.row, l.notice.col, l.notice.width);
  if (!resized) return;
  s.oNotice.redraw();
  if (s.oHistory.open()) {
    draw_page();
  } else {
    draw_messages(l, s.aLive);
    // A taller area than the last refresh read: the refresh fills it.
    if (l.area_rows > s.nLiveAsked && static_cast<int>(s.aLive.size()) >= s.nLiveAsked && !s.lRefreshQueued) {
      s.lRefreshQueued = true;
      KEYPUT(K_F5);
    }
  }
  put(l.own_nick, own_nick_text(l), "gb+/n");
  place_fields({l.field});
}
// clang-format on

}  // namespace

// clang-format off
void VISUALIZZAMESSAGGI() {
  BRV_PROC("VISUALIZZAMESSAGGI");
  ProgramState& s = state();

  BRV_LINE(); KEYSEC();
  BRV_LINE(); SETKEY(K_F5, std::nullopt);

  // The count comes from the room's recent rows and what earlier refreshes
  // settled (room_count.h), not from reading the whole room again. The same
  // statement brings the newest rows, as many as the area has rows: one
  // answer of the server to wait for, and the count and the rows shown come
  // from one snapshot.
  const ChatLayout& l = layout_now();
  const int asked = std::max(l.area_rows, 1);
  s.lRefreshQueued = false;
  const std::string cSql = s.oCount.refresh_statement(s.cStanza, MILLISECONDS(), static_cast<std::size_t>(asked));
  BRV_LINE(); s.oQuery = s.oLink.run(cSql);
  long count = s.oCount.take(*s.oQuery);
  if (count != s.nLastRec) {
    s.nLastRec = count;
    if (sounds(*s.oQuery)) {
      BRV_LINE(); TONE(2000, 4);
    }
  }
  // The tone may have waited long enough for a resize: the places are the
  // window's now.
  const ChatLayout& now = layout_now();
  if (s.oHistory.open()) {
    // The view stays on the older messages: only the frame's count of newer
    // ones changes, and "Wait..." goes.
    UpdateHold hold;
    put(now.wait, "       ");
    history_label();
    BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
    BRV_LINE(); KEYSEC(K_F5, 5, -1);
    return;
  }

  // The area is cleared and drawn again as one screen update, so the
  // emptied area never flashes and the terminal can scroll the old lines.
  UpdateHold hold;
  put(now.wait, "       ");
  BRV_LINE(); clear_area(now);
  SETPOS(now.area_top, 1);

  // The rows as read, kept for a redraw after a resize.
  std::vector<ShownMessage> messages;
  for (int i = 1; i <= asked; ++i) {
    BRV_LINE(); std::optional<store::TMySQLRow> oRow = s.oQuery->GetRow(i);
    BRV_LINE(); std::string adesso = field_text(field_get(oRow, "adesso"));
    BRV_LINE(); std::string utente = field_text(field_get(oRow, "utente"));
    BRV_LINE(); std::string messaggio = field_text(field_get(oRow, "messaggio"));
    if (i <= s.oQuery->LastRec() && row_id(*oRow) > 0)
      messages.push_back({std::move(adesso), std::move(utente), std::move(messaggio), row_id(*oRow)});
  }
  s.aLive = std::move(messages);
  s.nLiveAsked = asked;

  s.oHistory.live_shows(s.aLive, draw_messages(now, s.aLive));

  BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
  BRV_LINE(); KEYSEC(K_F5, 5, -1);
}
// clang-format on

}  // namespace chat
