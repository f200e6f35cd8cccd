// MAIN and the message view refresh: the F5 binding, the login form, the
// connection, the chat screen, the compose loop and the two ways out by
// Escape.
#include "chat/chat.h"

#include "chat/attention.h"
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
#include <exception>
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

// While the login form's fields are read: the form shows, and their list
// is there for a redraw.
class FormInUse {
 public:
  explicit FormInUse(GetList& list) {
    state().eShowing = Showing::Form;
    state().pFields = &list;
  }
  ~FormInUse() {
    state().pFields = nullptr;
    state().eShowing = Showing::Nothing;
  }
  FormInUse(const FormInUse&) = delete;
  FormInUse& operator=(const FormInUse&) = delete;
};

// While the message field is read: its list for a redraw, and, when the run
// ends inside the field (the end unwinds as console::Quit), what was typed
// there kept to be reported after the report instead of lost with the
// screen.
class MessageFieldInUse {
 public:
  explicit MessageFieldInUse(GetList& list) : list_(list), unwinding_(std::uncaught_exceptions()) {
    state().pFields = &list;
  }
  ~MessageFieldInUse() {
    if (std::uncaught_exceptions() != unwinding_) state().cTyped = list_.back().buffer() + list_.back().overflow();
    state().pFields = nullptr;
  }
  MessageFieldInUse(const MessageFieldInUse&) = delete;
  MessageFieldInUse& operator=(const MessageFieldInUse&) = delete;

 private:
  GetList& list_;
  int unwinding_;
};

// The window followed while MAIN runs: the layout the settings name (the
// design's 30 x 100, or the window's size with its smallest), and the resize
// handler, taken away however MAIN ends.
class WindowFollowed {
 public:
  explicit WindowFollowed(bool fixed) {
    set_layout(fixed ? Layout::Fixed : Layout::Fit);
    if (!fixed) set_min_window(kMinRows, kMinCols);
    on_resize(redraw_screen);
  }
  ~WindowFollowed() {
    on_resize({});
    state().eShowing = Showing::Nothing;
  }
  WindowFollowed(const WindowFollowed&) = delete;
  WindowFollowed& operator=(const WindowFollowed&) = delete;
};

// What the login form starts from: blank fields, and no count of the room.
void clear_login(ProgramState& s) {
  s.nLastRec = 0;
  s.oCount = RoomCount();
  s.cUtente = std::string(15, ' ');
  s.cStanza = std::string(15, ' ');
}

// A move to another server, in any statement from here on, is shown on the
// notice line.
void show_moves(ProgramState& s) {
  s.oLink.on_move([&s](const std::string& where) { s.oNotice.moved(where); });
}

// The connection's number after "Connection n. ", and "Wait...".
void show_connection_number(const LoginLayout& form, const ProgramState& s) {
  put(form.number, store::socket_text(s.oLink.server().nSocket), "rg+/n");
  put(form.wait_more, "Wait...");
}

// The look for new messages started on the room.
void start_live(ProgramState& s) {
  s.oLive.start(s.oLink, s.cStanza, [&s] { return s.oCount.newest_seen(); });
  // Where the servers are a cluster's nodes that offer it, the look runs
  // when a commit ends a wait instead of once a second.
  if (s.eLive == config::Live::Push) s.oPush.start(s.oLink, s.oLive);
}

// The looks and the paging keys stopped as the chat screen goes.
void stop_chat_keys(ProgramState& s) {
  s.oPush.stop();
  s.oLive.stop();
  unbind_paging_keys();
  attention_stops(s);
}

// What the message field offers: a split text Escape gave back, else a
// refused message (kept: offered with the cursor after it), else nothing.
struct Offer {
  std::string text;
  bool kept = false;
};
Offer next_offer(const ProgramState& s, std::string& back) {
  if (!back.empty()) return {std::exchange(back, std::string()), false};
  return {s.cUnsent, !s.cUnsent.empty()};
}

// The message field as offered: nothing typed is cut (what goes past the
// field's end is kept, and the notice line says how much), the offer's rest
// past the end kept with it, and a kept message offered with the cursor after
// it, so that keys typed while the post waited go after the text and
// overwrite none of it.
void offer_in_field(ProgramState& s, GET& field, const Offer& offer) {
  field.keepOverflow([&s](std::size_t kept) { s.oNotice.overflow(kept); });
  field.overflow(offer.text.size() > kMessageWidth ? offer.text.substr(kMessageWidth) : std::string());
  if (offer.kept) field.startAfterText();
}

// A text longer than a message (the field's `message` and the `rest` past
// its end): posted as several, split at blanks, only once the user says so.
// True with the parts in `parts`; false when the user said no (or it cannot
// be split), with the whole text in `back` for the field to offer again.
bool split_agreed(ProgramState& s, const std::string& message, const std::string& rest, std::vector<std::string>& parts,
                  std::string& back) {
  const std::string whole = message + rest;
  parts = split_message(whole, kMessageWidth);
  if (!parts.empty() && confirm_split(s, parts.size(), whole)) return true;
  parts.clear();
  back = whole;
  s.oNotice.overflow(rest.size());
  return false;
}

// The next part of a split text into the message, when there is one.
void next_part(std::vector<std::string>& parts, std::string& message) {
  if (parts.empty()) return;
  message = parts.front();
  parts.erase(parts.begin());
}

// Before the post: the message, with the rest of a split text, is the
// unsent one until the server has it (an end during the wait reports it).
void post_begins(ProgramState& s, const std::string& message, const std::vector<std::string>& parts) {
  std::string typed = message;
  for (const std::string& part : parts) typed += " " + part;
  s.cUnsent = typed;
  s.oNotice.post_begins();
}

// After the post: a refused one is kept (cUnsent), not lost without a word,
// and the rest of a split text waits in the field with it; gives the
// refusal. The page of older messages, if one is open, is closed.
std::optional<std::string> post_ended(ProgramState& s, std::vector<std::string>& parts) {
  std::optional<std::string> refused;
  if (s.oQuery->lError) {
    parts.clear();
    refused = s.oLink.post_error();
  } else {
    s.cUnsent.clear();
    s.oUnread.clear();  // a post says all above it was read
  }
  close_history();
  return refused;
}

// The post's outcome on the notice line, once the refresh has drawn.
void say_post_outcome(ProgramState& s, const std::optional<std::string>& refused) {
  if (refused) {
    s.oNotice.not_sent(*refused);
  } else {
    s.oNotice.post_stored();
  }
}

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

namespace {

// The table the read marks name: the host setting (a list as given), the
// port when one is set, and the database.
std::string mark_server(const config::Settings& settings) {
  std::string server = settings.host;
  if (settings.port) server += ":" + std::to_string(*settings.port);
  return server + "/" + settings.database;
}

}  // namespace

ProgramState::ProgramState(config::Settings settings)
    : eLive(settings.live),
      eNotify(settings.notify),
      lFixed(settings.layout == config::Layout::Fixed),
      lReadLine(settings.read_line),
      lTitle(settings.title),
      lDesktop(settings.desktop),
      lNickColours(settings.nick_colours),
      cMarkServer(mark_server(settings)),
      oUnread(settings.read_line),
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
  WindowFollowed window(s.lFixed);
  BRV_LINE(); SETMODE(30, 100);
  BRV_LINE(); SCROLL();
  SETPOS(0, 0);

  clear_login(s);

  // The form, laid out for the window (the design's places at 30 x 100).
  LoginLayout form = form_layout();
  BRV_LINE(); put(form.nickname_label, "Nick Name (nome utente) ");
  BRV_LINE(); aGetList.push_back(field_at(form.nickname_field, text_block(s.cUtente), "cUtente", not_empty(s.cUtente), 15));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); put(form.room_label, "Room (stanza)           ");
  BRV_LINE(); aGetList.push_back(field_at(form.room_field, text_block(s.cStanza), "cStanza", not_empty(s.cStanza), 15));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); put(form.escape, "<ESC> to close", "rg+/n");

  {
    FormInUse in_use(aGetList);
    BRV_LINE(); READMODAL(aGetList);
  }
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

  // Connection, with the settings main() handed over. A server that cannot
  // be reached gives an object without a connection; choosing the database
  // then ends the run through the report.
  show_moves(s);
  BRV_LINE(); s.oLink.connect();
  BRV_LINE(); s.oLink.server().SelectDB(s.oLink.database());
  BRV_LINE(); put(form.connection, "Connection n. ");
  show_connection_number(form, s);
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
  attention_starts(s);
  if (s.eLive != config::Live::Off) {
    // The room shows with the screen, and new messages within a second.
    BRV_LINE(); VISUALIZZAMESSAGGI();
    start_live(s);
  }

  std::string cMesg;
  std::string cBack;                // a split text Escape gave back to the field
  std::vector<std::string> aParts;  // the rest of a split text, to post in order
  for (;;) {
    if (aParts.empty()) {
      // A refused message is offered again instead of an empty field; past
      // the field's end the field keeps the rest of a longer one.
      const Offer offer = next_offer(s, cBack);
      cMesg = store::pad_to_width(offer.text, kMessageWidth);
      const Place field = layout_now().field;
      BRV_LINE(); put(layout_now().own_nick, own_nick_text(layout_now()), "gb+/n");
      BRV_LINE(); aGetList.push_back(field_at(field, text_block(cMesg), "cMesg", not_blank(cMesg),
                                              static_cast<int>(kMessageWidth)));
      offer_in_field(s, aGetList.back(), offer);
      BRV_LINE(); aGetList.back().display();
      {
        MessageFieldInUse in_use(aGetList);
        BRV_LINE(); READMODAL(aGetList);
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
        stop_chat_keys(s);
        BRV_LINE(); s.oLink.server().Destroy();
        s.cUnsent.clear();  // left on purpose: nothing to report
        return;
      }

      if (!cRest.empty() && !split_agreed(s, cMesg, cRest, aParts, cBack)) continue;
    }
    next_part(aParts, cMesg);

    BRV_LINE(); put(layout_now().wait, "Wait...");
    post_begins(s, cMesg, aParts);
    // post() may repaint row 28: a move to another server meanwhile shows its
    // notice at once, through the callback set before connecting. The
    // message goes as typed, escaped for the connection it is sent on.
    BRV_LINE(); s.oQuery = s.oLink.post(s.cUtente, s.cStanza, cMesg);
    const std::optional<std::string> refused = post_ended(s, aParts);
    // The view drawn again: a post returns to the newest messages.
    BRV_LINE(); VISUALIZZAMESSAGGI();
    say_post_outcome(s, refused);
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
    live_edge();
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
  const std::optional<unsigned long long> newest_before = s.oCount.newest_seen();
  long count = s.oCount.take(*s.oQuery);
  rows_seen(s, *s.oQuery, count - s.nLastRec, newest_before);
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
  live_label_gone();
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
  live_edge();

  BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
  BRV_LINE(); KEYSEC(K_F5, 5, -1);
}
// clang-format on

}  // namespace chat
