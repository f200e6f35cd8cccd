// The message area's rows and history paging: see history_view.h.
#include "chat/history_view.h"

#include <algorithm>
#include <utility>

#include "chat/chat.h"
#include "chat/mention.h"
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
  return "w/n";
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

std::size_t draw_messages(const ChatLayout& l, const std::vector<ShownMessage>& messages) {
  const std::size_t n = fitting(l, messages);
  int bottom = l.area_top + l.area_rows - 1;  // the lowest row still free
  for (std::size_t k = 0; k < n; ++k) {
    const ShownMessage& m = messages[k];
    const char* colour = message_colour(m.utente, m.messaggio);
    const std::vector<std::string> rows = text_rows(l, m.messaggio);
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
  }
  return n;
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
      " " + std::to_string(newer) + (newer == 1 ? " newer message" : " newer messages") + ": Ctrl+Down or F8 ", "w+/b");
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
  bottom_edge(layout_now());
}

std::optional<bool> older_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  ProgramState& s = state();
  HistoryView& h = s.oHistory;
  const bool from_live = !h.open();
  if (from_live && h.live_rows == 0) return std::nullopt;  // nothing shown, nothing older
  const unsigned long long before = from_live ? h.live_oldest : h.page->oldest;
  std::vector<store::TMySQLRow> rows =
      page_rows(*s.oLink.run(store::page_before_statement(s.cStanza, before, page_size())));
  if (rows.empty()) return std::nullopt;  // the oldest page already shows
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

void bind_paging_keys() {
  for (int key : kOlderKeys) SETKEY(key, HotKeyBlock(older_hot_key));
  for (int key : kNewerKeys) SETKEY(key, HotKeyBlock(newer_hot_key));
}

void unbind_paging_keys() {
  for (int key : kOlderKeys) SETKEY(key, std::nullopt);
  for (int key : kNewerKeys) SETKEY(key, std::nullopt);
}

}  // namespace chat
