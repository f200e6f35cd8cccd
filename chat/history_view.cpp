// The message area's rows and history paging: see history_view.h.
#include "chat/history_view.h"

#include <algorithm>
#include <utility>

#include "chat/chat.h"
#include "chat/mention.h"
#include "chat/nick_colour.h"
#include "chat/read_line.h"
#include "console/base/call_record.h"
#include "console/base/text.h"
#include "console/editor/hot_keys.h"
#include "console/screen/screen_ops.h"
#include "store/statements.h"

namespace chat {

using namespace console;

namespace {

// The colour of a message line: the user's own, a message naming the user
// when the tone is for those only, and the others.
const char* message_colour(const std::string& utente, const std::string& messaggio) {
  const ProgramState& s = state();
  const std::string own = trim(s.cUtente);
  if (own_row(utente, own)) return "gb+/n";
  if (s.eNotify == config::Notify::Mention && names_user(messaggio, own)) return kMentionColour;
  return s.lNickColours ? nick_colour(utente) : "w/n";
}

// The rows of a message's text in the view: cut to its column as designed
// with the fixed layout, else wrapped under the text.
std::vector<std::string> text_rows(const ChatLayout& l, const std::string& messaggio) {
  if (l.cut) return {messaggio.substr(0, static_cast<std::size_t>(l.message_width))};
  return message_rows(messaggio, l.message_width);
}

// The frame's bottom edge drawn again from column 2 (what a label left).
void bottom_edge(const ChatLayout& l) {
  if (l.frame) DISPBOX(l.frame_bottom, 2, l.frame_bottom, l.cols - 3, 2, std::string("b+"));
}

std::vector<ShownMessage> shown_messages(const std::vector<store::TMySQLRow>& rows) {
  std::vector<ShownMessage> out;
  out.reserve(rows.size());
  for (const store::TMySQLRow& row : rows) out.push_back(shown_message(row));
  return out;
}

void show_page(HistoryPage page) {
  HistoryView& h = state().oHistory;
  page.newest = row_id(page.rows.front());
  page.oldest = row_id(page.rows.back());
  h.page = std::move(page);
  h.at_oldest = false;
  draw_page();
}

// The rows of a page statement's result, in its order.
std::vector<store::TMySQLRow> page_rows(store::TMySQLQuery& result) {
  std::vector<store::TMySQLRow> rows;
  if (result.lError) return rows;
  for (long long i = 1; i <= result.LastRec(); ++i)
    if (std::optional<store::TMySQLRow> row = result.GetRow(i); row && row_id(*row) > 0) rows.push_back(*row);
  return rows;
}

// The rows of a page: as many as the area has rows (each message takes one
// at least).
int page_size() { return std::max(layout_now().area_rows, 1); }

}  // namespace

void HistoryView::live_shows(const std::vector<ShownMessage>& live, std::size_t shown) {
  live_rows = static_cast<int>(shown);
  if (shown > 0) live_oldest = live[shown - 1].id;
}

unsigned long long row_id(const store::TMySQLRow& row) { return store::id_value(row.FieldGet("id")); }

std::string field_text(const store::FieldValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return "";
}

ShownMessage shown_message(const store::TMySQLRow& row) {
  return {field_text(row.FieldGet("adesso")), field_text(row.FieldGet("utente")), field_text(row.FieldGet("messaggio")),
          row_id(row)};
}

std::size_t fitting(const ChatLayout& l, const std::vector<ShownMessage>& messages) {
  int used = 0;
  std::size_t n = 0;
  for (const ShownMessage& m : messages) {
    used += static_cast<int>(text_rows(l, m.messaggio).size());
    if (used > l.area_rows && n > 0) break;
    ++n;
    if (used >= l.area_rows) break;
  }
  return l.area_rows > 0 ? n : 0;
}

namespace {

// The read line: the frame's colour across the area's row, and when the
// first unread message came (its time as its row shows it).
void draw_read_line(const ChatLayout& l, int row, const ShownMessage& first) {
  const std::size_t width = static_cast<std::size_t>(std::max(l.area_right, 0));
  std::string line = "\xC4\xC4 new";
  if (first.adesso.size() >= 16) line += " since " + first.adesso.substr(11, 5);
  line += " ";
  line = line.size() < width ? line + std::string(width - line.size(), '\xC4') : line.substr(0, width);
  DEVPOS(row, 1);
  DEVOUT(line, "b+/n");
}

}  // namespace

std::size_t draw_messages(const ChatLayout& l, const std::vector<ShownMessage>& messages) {
  const std::size_t n = fitting(l, messages);
  // The area's rows as drawn without the line, top first, for its place.
  std::vector<std::vector<std::string>> texts;
  texts.reserve(n);
  std::vector<unsigned long long> row_ids;
  for (std::size_t k = 0; k < n; ++k) texts.push_back(text_rows(l, messages[k].messaggio));
  for (std::size_t k = n; k-- > 0;) row_ids.insert(row_ids.end(), texts[k].size(), messages[k].id);
  const std::optional<unsigned long long> first_unread = state().oUnread.first_unread();
  const ReadLinePlace place = place_read_line(row_ids, l.area_rows, first_unread);
  std::size_t top_index = row_ids.size();  // the area's row index (top first) of the next message's first row
  bool line_drawn = place.line < 0;
  int bottom = l.area_top + l.area_rows - 1;  // the lowest row still free
  std::size_t shown = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const ShownMessage& m = messages[k];
    const std::vector<std::string>& rows = texts[k];
    if (!line_drawn && m.id < *first_unread) {
      draw_read_line(l, l.area_top + place.line, messages[k - 1]);
      bottom = l.area_top + place.line - 1;
      line_drawn = true;
    }
    top_index -= rows.size();
    // A message above the line that the line pushes out leaves whole.
    if (place.line >= 0 && top_index < place.first_kept) break;
    const char* colour = message_colour(m.utente, m.messaggio);
    const int first = std::max(bottom - static_cast<int>(rows.size()) + 1, l.area_top);
    if (l.time_width > 0) {
      DEVPOS(first, l.time_col);
      DEVOUT(m.adesso.size() > 11 ? m.adesso.substr(11, static_cast<std::size_t>(l.time_width)) : "", "w+/n");
    }
    DEVPOS(first, l.author_col);
    // Values come padded to their column's width, which the table's
    // administrator may have made wider: each is cut to its view column, so
    // the frame's right edge stays whole.
    DEVOUT(l.cut ? m.utente.substr(0, static_cast<std::size_t>(l.author_width)) : author_text(m.utente, l.author_width),
           colour);
    for (int r = first; r <= bottom && static_cast<std::size_t>(r - first) < rows.size(); ++r) {
      DEVPOS(r, l.message_col);
      DEVOUT(rows[static_cast<std::size_t>(r - first)], colour);
    }
    bottom = first - 1;
    ++shown;
  }
  // Every message shown is unread: the line on the free row above them.
  if (!line_drawn && shown > 0) draw_read_line(l, l.area_top + place.line, messages[shown - 1]);
  return shown;
}

void clear_area(const ChatLayout& l) {
  if (l.area_rows > 0) SCROLL(l.area_top, 1, l.area_top + l.area_rows - 1, l.area_right);
}

// The frame's bottom edge while older messages are shown: how many newer
// messages there are, and the keys back.
void history_label() {
  const ProgramState& s = state();
  const HistoryPage& page = *s.oHistory.page;
  const ChatLayout& l = layout_now();
  const long newer = std::max(0L, page.newer + (s.nLastRec - page.count_at));
  bottom_edge(l);
  put(l.newer_label,
      std::string(s.oHistory.at_oldest ? " no older messages;" : "") + " " + std::to_string(newer) +
          (newer == 1 ? " newer message" : " newer messages") + ": Ctrl+Down or F8 ",
      "w+/b");
}

void live_edge() {
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  if (h.open()) return;
  const std::optional<unsigned long long> first = s.oUnread.first_unread();
  const bool above = first && h.live_rows > 0 && h.live_oldest >= *first;
  const ChatLayout& l = layout_now();
  if (above) {
    bottom_edge(l);
    put(l.newer_label, " new messages above: F9 ", "w+/b");
  } else if (h.unread_above) {
    bottom_edge(l);
  }
  h.unread_above = above;
}

void live_label_gone() {
  HistoryView& h = state().oHistory;
  if (!h.at_oldest || h.open()) return;
  h.at_oldest = false;
  bottom_edge(layout_now());
}

// Draws the page of older messages, newest at the area's bottom, as the live
// view draws its rows; the page's oldest is the oldest that shows.
void draw_page() {
  HistoryPage& page = *state().oHistory.page;
  const ChatLayout& l = layout_now();
  UpdateHold hold;
  clear_area(l);
  page.shown = draw_messages(l, shown_messages(page.rows));
  if (page.shown > 0) page.oldest = row_id(page.rows[page.shown - 1]);
  history_label();
}

void close_history() {
  HistoryView& h = state().oHistory;
  if (!h.open()) return;
  h.page.reset();
  h.at_oldest = false;
  bottom_edge(layout_now());
}

std::optional<bool> older_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  const bool from_live = !h.open();
  std::vector<store::TMySQLRow> rows;
  // Nothing shown is nothing older.
  if (!from_live || h.live_rows > 0) {
    const unsigned long long before = from_live ? h.live_oldest : h.page->oldest;
    rows = page_rows(*s.oLink.run(store::page_before_statement(s.cStanza, before, page_size())));
  }
  if (rows.empty()) {
    // The oldest message already shows: the frame's edge says so, beside
    // the read line (off: nothing, as paging always did).
    if (!s.lReadLine) return std::nullopt;
    h.at_oldest = true;
    if (h.open()) {
      history_label();
    } else {
      const ChatLayout& l = layout_now();
      bottom_edge(l);
      put(l.newer_label, " no older messages ", "w+/b");
    }
    return std::nullopt;
  }
  HistoryPage page;
  if (from_live) {
    page.newer = h.live_rows;
    page.count_at = s.nLastRec;
  } else {
    page.newer = h.page->newer + static_cast<long>(h.page->shown);
    page.count_at = h.page->count_at;
  }
  page.rows = std::move(rows);
  show_page(std::move(page));
  return std::nullopt;
}

std::optional<bool> newer_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  if (!h.open()) return std::nullopt;  // the live view is the newest
  // One row more than a page: when no more come than a page holds, and they
  // all fit the area, the newest messages are reached and the live view
  // takes over.
  const int size = page_size();
  std::vector<store::TMySQLRow> rows =
      page_rows(*s.oLink.run(store::page_after_statement(s.cStanza, h.page->newest, size + 1)));
  const std::vector<ShownMessage> oldest_first = shown_messages(rows);
  const std::size_t fit = fitting(layout_now(), oldest_first);
  if (static_cast<int>(rows.size()) <= size && fit >= rows.size()) {
    close_history();
    VISUALIZZAMESSAGGI();
    return std::nullopt;
  }
  // The page: the rows next to the one shown that fit the area.
  rows.erase(rows.begin() + static_cast<long>(std::min(fit, static_cast<std::size_t>(size))), rows.end());
  std::reverse(rows.begin(), rows.end());
  HistoryPage page;
  page.newer = std::max(0L, h.page->newer - static_cast<long>(rows.size()));
  page.count_at = h.page->count_at;
  page.rows = std::move(rows);
  show_page(std::move(page));
  return std::nullopt;
}

std::optional<bool> first_unread_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  const std::optional<unsigned long long> first = s.oUnread.first_unread();
  if (!first || *first == 0) return std::nullopt;
  // Already in view, the line above it.
  if (h.open() ? h.page->oldest < *first && *first <= h.page->newest : h.live_rows > 0 && h.live_oldest < *first)
    return std::nullopt;
  // The page from the first unread message on, the area's top row left for
  // the line: as newer_hot_key reads a page, from just before that id.
  const int size = page_size();
  std::vector<store::TMySQLRow> rows =
      page_rows(*s.oLink.run(store::page_after_statement(s.cStanza, *first - 1, size + 1)));
  if (rows.empty()) return std::nullopt;
  ChatLayout below_line = layout_now();
  below_line.area_rows = std::max(below_line.area_rows - 1, 1);
  const std::size_t fit = fitting(below_line, shown_messages(rows));
  if (static_cast<int>(rows.size()) <= size && fit >= rows.size()) {
    // They are the newest: the live view shows them with the line.
    close_history();
    VISUALIZZAMESSAGGI();
    return std::nullopt;
  }
  rows.erase(rows.begin() + static_cast<long>(std::min(fit, static_cast<std::size_t>(size))), rows.end());
  std::reverse(rows.begin(), rows.end());
  HistoryPage page;
  const std::unique_ptr<store::TMySQLQuery> newer =
      s.oLink.run(store::count_after_statement(s.cStanza, row_id(rows.front())));
  const std::optional<store::TMySQLRow> count = newer->lError ? std::nullopt : newer->GetRow(1);
  page.newer = count ? static_cast<long>(store::number_value(count->FieldGet("n"))) : 0;
  page.count_at = s.nLastRec;
  page.rows = std::move(rows);
  show_page(std::move(page));
  return std::nullopt;
}

void bind_paging_keys() {
  for (int key : kOlderKeys) SETKEY(key, HotKeyBlock(older_hot_key));
  for (int key : kNewerKeys) SETKEY(key, HotKeyBlock(newer_hot_key));
}

void unbind_paging_keys() {
  for (int key : kOlderKeys) SETKEY(key, std::nullopt);
  for (int key : kNewerKeys) SETKEY(key, std::nullopt);
}

}  // namespace chat
