// The focus hook, the title, notifications and the read marks: see
// attention.h.
#include "chat/attention.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "chat/chat.h"
#include "chat/mention.h"
#include "chat/read_mark.h"
#include "config/environment.h"
#include "console/base/call_record.h"
#include "console/base/focus.h"
#include "console/base/shown_text.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/editor/hot_keys.h"
#include "console/keyboard/idle.h"
#include "console/screen/screen_ops.h"
#include "console/terminal/terminal.h"

namespace chat {

using namespace console;

namespace {

// The read mark is written from the refresh no more often than this.
constexpr std::int64_t kMarkEveryMs = 60'000;

IdleHandle& pacer_task() {
  static IdleHandle handle = 0;
  return handle;
}

const TerminalCharset& terminal_set() {
  static const TerminalCharset utf8;
  return con().charset ? *con().charset : utf8;
}

// A line for after the end, its control bytes made harmless.
void say_after_end(const std::string& text) {
  con().after_exit += escape_locale_controls("brivola: " + text, con().charset.get()) + "\r\n";
}

std::string& title_sent() {
  static std::string sent;
  return sent;
}

// The title for now: the room, and the count while away.
void show_title(const ProgramState& s) {
  if (!s.lTitle) return;
  const long unread = focus_state() == Focus::away ? s.oUnread.away_count() : 0;
  std::string bytes = title_bytes(mark_room(s), unread, terminal_set());
  if (bytes == title_sent()) return;
  set_title(bytes);
  title_sent() = std::move(bytes);
}

// What waits for its turn goes once the second since the last one is over.
void send_due_notification(ProgramState& s) {
  if (auto n = s.oPacer.take(MILLISECONDS()))
    send_terminal_sequence(
        notification_bytes(s.oDesktop, mark_room(s), notification_body(*n, s.eNotify == config::Notify::Mention)));
}

void focus_changed() {
  ProgramState& s = state();
  if (focus_state() == Focus::present) {
    s.oUnread.back();
    s.oPacer.clear();
  }
  show_title(s);
}

// The messages redrawn where they show, with the line as it is now.
void redraw_messages(ProgramState& s) {
  if (s.eShowing != Showing::Chat) return;
  if (s.oHistory.open()) {
    draw_page();
    return;
  }
  const ChatLayout& l = layout_now();
  UpdateHold hold;
  clear_area(l);
  s.oHistory.live_shows(s.aLive, draw_messages(l, s.aLive));
  live_edge();
}

}  // namespace

console::TerminalFeatures terminal_features(const ProgramState& s) {
  console::TerminalFeatures features;
  features.focus_reports = s.lReadLine || s.lTitle || s.lDesktop;
  features.title_stack = s.lTitle;
  return features;
}

std::string mark_room(const ProgramState& s) { return trim(s.cStanza); }

void attention_starts(ProgramState& s) {
  show_title(s);
  if (s.lTitle || s.lDesktop || s.lReadLine) on_focus_change(focus_changed);
  if (s.lDesktop) {
    s.oDesktop = desktop_terminal(config::process_environment());
    if (s.oDesktop.form != NotifyForm::None && pacer_task() == 0) {
      // A burst that came within the second is told once that second is
      // over, whether or not another message comes.
      pacer_task() = IDLEADD([] { send_due_notification(state()); },
                             [] {
                               const auto due = state().oPacer.due();
                               return due ? *due : MILLISECONDS() + 3'600'000;
                             });
    }
  }
  if (s.lReadLine) {
    SETKEY(kAllReadKey, HotKeyBlock(all_read_hot_key));
    SETKEY(kFirstUnreadKey, HotKeyBlock(first_unread_hot_key));
  }
}

void attention_stops(ProgramState& s) {
  keep_read_mark(s);
  on_focus_change({});
  if (pacer_task() != 0) IDLEDEL(std::exchange(pacer_task(), 0));
  if (s.lReadLine) {
    SETKEY(kAllReadKey, std::nullopt);
    SETKEY(kFirstUnreadKey, std::nullopt);
  }
}

void rows_seen(ProgramState& s, store::TMySQLQuery& rows, long growth,
               std::optional<unsigned long long> newest_before) {
  if (!s.lResumed) {
    // The first refresh: nothing is new to this run yet, but what came
    // since the last run in the room is unread.
    s.lResumed = true;
    if (!s.lReadLine) return;
    const ReadMark mark = load_read_mark(read_marks_path(), s.cMarkServer, mark_room(s));
    if (!mark.warning.empty()) say_after_end(mark.warning);
    s.nMarkWritten = mark.id;
    s.nMarkKept = MILLISECONDS();
    s.oUnread.resume(mark.id, s.oCount.newest_seen());
    return;
  }
  const std::string own = trim(s.cUtente);
  std::vector<Unread::Row> fresh;
  std::vector<std::size_t> at;  // the result's row of each
  for (long long i = 1; i <= rows.LastRec(); ++i) {
    const std::optional<store::TMySQLRow> row = rows.GetRow(i);
    if (!row || row_id(*row) == 0 || !s.oCount.new_to_client(row_id(*row))) continue;
    const std::string utente = field_text(row->FieldGet("utente"));
    const std::string messaggio = field_text(row->FieldGet("messaggio"));
    fresh.push_back({row_id(*row), own_row(utente, own), tells_of(s.eNotify, names_user(messaggio, own))});
    at.push_back(static_cast<std::size_t>(i));
  }
  const long more = growth - static_cast<long>(fresh.size());
  const bool away = focus_state() == Focus::away;
  const std::vector<std::size_t> told = s.oUnread.arrived(fresh, more, away, s.oHistory.open(), newest_before);
  if (s.lDesktop && s.oDesktop.form != NotifyForm::None) {
    for (std::size_t k : told) {
      const std::optional<store::TMySQLRow> row = rows.GetRow(static_cast<long long>(at[k]));
      s.oPacer.add(MILLISECONDS(), field_text(row->FieldGet("utente")), field_text(row->FieldGet("messaggio")));
    }
    send_due_notification(s);
  }
  show_title(s);
  if (MILLISECONDS() - s.nMarkKept >= kMarkEveryMs) keep_read_mark(s);
}

void keep_read_mark(ProgramState& s) {
  if (!s.lReadLine || !s.lResumed || mark_room(s).empty()) return;
  const std::optional<unsigned long long> id = s.oUnread.mark(s.oCount.newest_seen());
  s.nMarkKept = MILLISECONDS();
  if (!id || id == s.nMarkWritten) return;
  const std::string why = store_read_mark(read_marks_path(), s.cMarkServer, mark_room(s), *id);
  // A mark that could not be kept is said once, not tried every minute.
  if (!why.empty()) say_after_end(why);
  s.nMarkWritten = id;
}

std::optional<bool> all_read_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  if (!s.oUnread.first_unread()) return std::nullopt;
  s.oUnread.clear();
  redraw_messages(s);
  return std::nullopt;
}

}  // namespace chat
