// The title's and the notifications' bytes, and their pace.
#include "chat/desktop_notify.h"

#include <algorithm>

#include "console/base/cp437.h"

namespace chat {

namespace {

constexpr char kEsc = '\x1b';
const std::string kOsc = "\x1b]";
const std::string kSt = "\x1b\\";

// Bounds in characters: a title a window bar can show, and a body that
// holds a burst's words, a whole nickname and a whole message.
constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kBodyChars = 200;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Which terminal takes which form: the first row that matches. A terminal
// known by its TERM_PROGRAM (or LC_TERMINAL, which iTerm2 sets and ssh and
// tmux pass on), a variable it sets for its programs, or its TERM's start.
struct FormRow {
  NotifyForm form;
  const char* program;   // TERM_PROGRAM or LC_TERMINAL equal to this
  const char* variable;  // this variable set
  const char* term;      // TERM starting with this
};
// clang-format off
constexpr FormRow kForms[] = {
  {NotifyForm::Osc9,   "iTerm.app",  nullptr,           nullptr},
  {NotifyForm::Osc9,   "iTerm2",     nullptr,           nullptr},
  {NotifyForm::Osc9,   "zed",        nullptr,           nullptr},
  {NotifyForm::Osc99,  "kitty",      "KITTY_WINDOW_ID", "xterm-kitty"},
  {NotifyForm::Osc777, "WezTerm",    nullptr,           "wezterm"},
  {NotifyForm::Osc777, "ghostty",    nullptr,           "xterm-ghostty"},
  {NotifyForm::Osc777, nullptr,      nullptr,           "foot"},
  {NotifyForm::Osc777, nullptr,      nullptr,           "contour"},
  {NotifyForm::Osc777, nullptr,      nullptr,           "rxvt-unicode"},
  {NotifyForm::Osc777, nullptr,      "KONSOLE_VERSION", "konsole"},
  {NotifyForm::Osc777, nullptr,      "WT_SESSION",      nullptr},
};
// clang-format on

// A character the text may keep: none of C0, DEL or C1.
bool printable(char32_t ch) { return ch >= 0x20 && (ch < 0x7F || ch >= 0xA0); }

// An 8-bit byte a terminal of a single-byte set could take as a control.
bool control_byte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte < 0xA0); }

std::string without_blank_ends(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A text that must hold no semicolon.
std::string field_text(std::string_view text, std::size_t max_chars) {
  std::string out = terminal_text(text, console::TerminalCharset(), max_chars);
  std::replace(out.begin(), out.end(), ';', ',');
  return out;
}

// Inside tmux's passthrough every ESC of the sequence is doubled.
std::string through_tmux(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  for (const char ch : sequence) {
    if (ch == kEsc) out += kEsc;
    out += ch;
  }
  return out + kSt;
}

}  // namespace

DesktopTerminal desktop_terminal(const config::Environment& env) {
  const std::string term = config::non_empty_variable(env, "TERM").value_or("");
  const std::string program = config::non_empty_variable(env, "TERM_PROGRAM").value_or("");
  const std::string lc_terminal = config::non_empty_variable(env, "LC_TERMINAL").value_or("");
  DesktopTerminal out;
  out.tmux = config::non_empty_variable(env, "TMUX").has_value();
  for (const FormRow& row : kForms) {
    if ((row.program && (program == row.program || lc_terminal == row.program)) ||
        (row.variable && config::non_empty_variable(env, row.variable)) || (row.term && starts_with(term, row.term))) {
      out.form = row.form;
      break;
    }
  }
  return out;
}

std::string terminal_text(std::string_view text, const console::TerminalCharset& charset, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  for (const char byte : text) {
    if (chars == max_chars) break;
    const auto b = static_cast<unsigned char>(byte);
    // The code page's positions below 32 and 127 are controls in a text from
    // outside, whatever glyph the screen gives them.
    if (b < 0x20 || b == 0x7F) {
      if (b == '\t' || b == '\n' || b == '\r') {
        out += ' ';
        ++chars;
      }
      continue;
    }
    const char32_t ch = console::cp437_to_unicode(b);
    if (!printable(ch)) continue;
    if (charset.utf8()) {
      console::append_utf8(out, ch);
    } else {
      const std::size_t at = out.size();
      charset.append(out, ch);
      for (std::size_t i = at; i < out.size(); ++i)
        if (control_byte(static_cast<unsigned char>(out[i]))) out[i] = '?';
    }
    ++chars;
  }
  return without_blank_ends(std::move(out));
}

std::string window_title(std::string_view room, long unread, const console::TerminalCharset& charset) {
  std::string title = unread > 0 ? "(" + std::to_string(unread) + ") " : "";
  title += terminal_text(room, charset, kTitleChars);
  title += charset.utf8() ? " \xE2\x80\x94 " : " - ";
  return title + "Brivola";
}

std::string title_bytes(std::string_view room, long unread, const console::TerminalCharset& charset) {
  return kOsc + "2;" + window_title(room, unread, charset) + kSt;
}

std::string notification_body(const Notification& n, bool mentions) {
  std::string body;
  if (n.count > 1) {
    body = std::to_string(n.count) + (mentions ? " new messages naming you" : " new messages") + ", the last from ";
  }
  return body + without_blank_ends(n.author) + ": " + without_blank_ends(n.text);
}

std::string notification_bytes(const DesktopTerminal& terminal, std::string_view room, std::string_view body) {
  const console::TerminalCharset utf8;
  std::string sequence;
  switch (terminal.form) {
    case NotifyForm::None: return {};
    case NotifyForm::Osc777: {
      std::string title = window_title(room, 0, utf8);
      std::replace(title.begin(), title.end(), ';', ',');
      sequence = kOsc + "777;notify;" + title + ";" + terminal_text(body, utf8, kBodyChars);
      break;
    }
    // A body of digits and a semicolon would be another command of OSC 9
    // to some terminals: its semicolons become commas.
    case NotifyForm::Osc9: sequence = kOsc + "9;" + field_text(body, kBodyChars); break;
    case NotifyForm::Osc99: sequence = kOsc + "99;;" + terminal_text(body, utf8, kBodyChars); break;
  }
  sequence += kSt;
  return terminal.tmux ? through_tmux(sequence) : sequence;
}

void NotificationPacer::add(std::int64_t now_ms, std::string author, std::string text) {
  if (waiting_.count == 0) waiting_since_ = now_ms;
  ++waiting_.count;
  waiting_.author = std::move(author);
  waiting_.text = std::move(text);
}

std::optional<std::int64_t> NotificationPacer::due() const {
  if (waiting_.count == 0) return std::nullopt;
  return last_sent_ ? std::max(waiting_since_, *last_sent_ + gap_) : waiting_since_;
}

std::optional<Notification> NotificationPacer::take(std::int64_t now_ms) {
  if (waiting_.count == 0) return std::nullopt;
  // A clock that went back counts as the gap passed.
  if (last_sent_ && now_ms >= *last_sent_ && now_ms - *last_sent_ < gap_) return std::nullopt;
  last_sent_ = now_ms;
  Notification out = std::move(waiting_);
  waiting_ = {};
  return out;
}

}  // namespace chat
