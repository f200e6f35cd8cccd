// The title's and the notifications' bytes per terminal, tmux's passthrough,
// what a hostile message can get into them (nothing a terminal would obey),
// and the pace of the notifications on a fake clock.
#include "chat/desktop_notify.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "console/base/unicode_text.h"

namespace chat {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

config::Environment environment(const Vars& vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// In the expected bytes: E is ESC, S is ST (ESC \).
std::string bytes(std::string text) {
  std::string out;
  for (const char ch : text) {
    if (ch == 'E') out += '\x1b';
    else if (ch == 'S') out += "\x1b\\";
    else out += ch;
  }
  return out;
}

const std::string kDash = "\xE2\x80\x94";  // the em dash in UTF-8

TEST(DesktopNotify, EachTerminalGetsTheFormItUnderstands) {
  struct Case {
    const char* name;
    Vars vars;
    std::string expected;  // E = ESC, S = ST
  };
  const std::string osc777 = bytes("E]777;notify;lobby " + kDash + " Brivola;alice: hi thereS");
  const std::string osc9 = bytes("E]9;alice: hi thereS");
  const std::string osc99 = bytes("E]99;;alice: hi thereS");
  const Case cases[] = {
      {"foot", {{"TERM", "foot"}}, osc777},
      {"foot's other entry", {{"TERM", "foot-extra"}}, osc777},
      {"WezTerm", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, osc777},
      {"Ghostty", {{"TERM", "xterm-ghostty"}, {"TERM_PROGRAM", "ghostty"}}, osc777},
      {"urxvt", {{"TERM", "rxvt-unicode-256color"}}, osc777},
      {"contour", {{"TERM", "contour"}}, osc777},
      {"Konsole", {{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "230804"}}, osc777},
      {"Windows Terminal", {{"TERM", "xterm-256color"}, {"WT_SESSION", "0e0c5bd0-1c9b-4f0e"}}, osc777},
      {"iTerm2", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, osc9},
      {"iTerm2 over ssh", {{"TERM", "xterm-256color"}, {"LC_TERMINAL", "iTerm2"}}, osc9},
      {"Zed", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "zed"}}, osc9},
      {"kitty", {{"TERM", "xterm-kitty"}}, osc99},
      {"kitty under another TERM", {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "3"}}, osc99},
      {"xterm", {{"TERM", "xterm-256color"}}, ""},
      {"the Linux console", {{"TERM", "linux"}}, ""},
      {"Apple's Terminal", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "Apple_Terminal"}}, ""},
      {"VS Code", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "vscode"}}, ""},
      {"an empty TERM_PROGRAM", {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", ""}}, ""},
      {"an empty KITTY_WINDOW_ID", {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", ""}}, ""},
      {"nothing set", {}, ""},
      // tmux names itself in TERM_PROGRAM; what the outer terminal left in the
      // environment decides, and the sequence goes through the passthrough.
      {"tmux in iTerm2",
       {{"TERM", "tmux-256color"},
        {"TERM_PROGRAM", "tmux"},
        {"TMUX", "/tmp/tmux-1000/default,4242,0"},
        {"LC_TERMINAL", "iTerm2"}},
       bytes("EPtmux;EE]9;alice: hi thereEE\\S")},
      {"tmux in kitty",
       {{"TERM", "tmux-256color"},
        {"TERM_PROGRAM", "tmux"},
        {"TMUX", "/tmp/tmux-1000/default,4242,0"},
        {"KITTY_WINDOW_ID", "1"}},
       bytes("EPtmux;EE]99;;alice: hi thereEE\\S")},
      {"tmux in foot",
       {{"TERM", "foot"}, {"TMUX", "/tmp/tmux-1000/default,4242,0"}},
       bytes("EPtmux;EE]777;notify;lobby " + kDash + " Brivola;alice: hi thereEE\\S")},
      {"tmux in a terminal it does not tell",
       {{"TERM", "tmux-256color"}, {"TERM_PROGRAM", "tmux"}, {"TMUX", "/tmp/tmux-1000/default,4242,0"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DesktopTerminal terminal = desktop_terminal(environment(c.vars));
    EXPECT_EQ(notification_bytes(terminal, "lobby          ", "alice: hi there"), c.expected);
  }
}

// The sequence's text between its opening and ST, checked to be one
// sequence: under tmux, one passthrough whose ESCs are all doubled.
std::string payload(const std::string& sent, bool tmux, const std::string& opening) {
  std::string sequence = sent;
  if (tmux) {
    const std::string start = "\x1bPtmux;", end = "\x1b\\";
    EXPECT_EQ(sent.substr(0, start.size()), start);
    EXPECT_EQ(sent.substr(sent.size() - end.size()), end);
    const std::string inner = sent.substr(start.size(), sent.size() - start.size() - end.size());
    sequence.clear();
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\x1b') {
        EXPECT_TRUE(i + 1 < inner.size() && inner[i + 1] == '\x1b') << "a lone ESC inside the passthrough at " << i;
        ++i;
      }
      sequence += inner[i];
    }
  }
  EXPECT_EQ(sequence.substr(0, opening.size()), opening);
  EXPECT_EQ(sequence.substr(sequence.size() - 2), "\x1b\\");
  const std::string text = sequence.substr(opening.size(), sequence.size() - opening.size() - 2);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "an ESC in the text";
  return text;
}

// Valid UTF-8, and not one C0, DEL or C1 character in it.
void expect_inert(const std::string& text) {
  for (const char32_t ch : console::decode_utf8(text)) {
    EXPECT_NE(ch, 0xFFFDu) << "not UTF-8: " << text;
    EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) << "control U+" << std::hex << static_cast<unsigned>(ch);
  }
}

TEST(DesktopNotify, AHostileMessageGetsNoControlToTheTerminal) {
  // An OSC of its own, a bell, 8-bit CSI and ST positions (the code page's ¢
  // and £), an ST inside, a NUL, DEL, a tab and a line break; É (0x90) to
  // see that the text itself stays.
  const char author_bytes[] = "ev\x1b]2;pwned\x07il\x00";
  const char text_bytes[] =
      "a\x9b"
      "31mb\x9c c\x1b\\d\x7f\te\nf\x90 g\x1b[2J\x00";
  const std::string author(author_bytes, sizeof author_bytes - 1);
  const std::string text(text_bytes, sizeof text_bytes - 1);
  const std::string body = notification_body({1, author, text}, false);
  const std::string room =
      "lo\x1b]0;x\x07"
      "bby";
  struct Case {
    Vars vars;
    const char* opening;
  } const cases[] = {
      {{{"TERM", "foot"}}, "\x1b]777;notify;"},
      {{{"TERM", "xterm-kitty"}}, "\x1b]99;;"},
      {{{"TERM_PROGRAM", "iTerm.app"}}, "\x1b]9;"},
      {{{"TERM", "foot"}, {"TMUX", "/tmp/t,1,0"}}, "\x1b]777;notify;"},
      {{{"LC_TERMINAL", "iTerm2"}, {"TMUX", "/tmp/t,1,0"}}, "\x1b]9;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening + 1);
    const DesktopTerminal terminal = desktop_terminal(environment(c.vars));
    const std::string text_sent = payload(notification_bytes(terminal, room, body), terminal.tmux, c.opening);
    expect_inert(text_sent);
    // What was text stays: the code page's letters as UTF-8.
    EXPECT_NE(text_sent.find("ev]2"), std::string::npos) << text_sent;
    EXPECT_NE(text_sent.find("\xC2\xA2"
                             "31mb\xC2\xA3 c\\d e f\xC3\x89 g[2J"),
              std::string::npos)
        << text_sent;
    if (terminal.form == NotifyForm::Osc777) {
      // The title is a field: no semicolon may end it early.
      EXPECT_EQ(text_sent.substr(0, text_sent.find(';')), "lo]0,xbby " + kDash + " Brivola");
    }
  }
  // However long the text, the notification stays short.
  const std::string flood(5000, 'x');
  const std::string sent = notification_bytes(desktop_terminal(environment({{"TERM", "xterm-kitty"}})), "r", flood);
  EXPECT_LE(payload(sent, false, "\x1b]99;;").size(), 256u);
}

// A single-byte set for the tests: ASCII, the Latin-1 letters, and at 0x9B
// a character as KOI8-R has one there (⌡), which the code page has too.
console::TerminalCharset single_byte_set() {
  std::array<char32_t, 256> chars{};
  for (int b = 0; b < 128; ++b) chars[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  for (int b = 0xA0; b < 256; ++b) chars[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  chars[0x9B] = U'\u2321';
  return console::TerminalCharset("KOI8-ish", chars);
}

TEST(DesktopNotify, TheTitleShowsTheRoomAndTheUnreadCountInTheTerminalsSet) {
  const console::TerminalCharset utf8;
  const console::TerminalCharset single = single_byte_set();
  struct Case {
    const char* name;
    std::string room;
    long unread;
    bool utf8;
    std::string expected;  // E = ESC, S = ST
  } const cases[] = {
      {"present", "lobby          ", 0, true, bytes("E]2;lobby " + kDash + " BrivolaS")},
      {"away, three unread", "lobby", 3, true, bytes("E]2;(3) lobby " + kDash + " BrivolaS")},
      {"a single-byte set", "lobby", 12, false, bytes("E]2;(12) lobby - BrivolaS")},
      {"an accented room, UTF-8", "caff\x8A", 0, true, bytes("E]2;caff\xC3\xA8 " + kDash + " BrivolaS")},
      {"an accented room, one byte", "caff\x8A", 0, false, bytes("E]2;caff\xE8 - BrivolaS")},
      {"a room that would retitle", "a\x1b]0;x\x07\x1b\\b", 0, true, bytes("E]2;a]0;x\\b " + kDash + " BrivolaS")},
      // ⌡ is 0x9B in the set: an 8-bit CSI to a terminal in that set.
      {"a character at an 8-bit control's byte",
       "a\xF5"
       "b",
       0, false, bytes("E]2;a?b - BrivolaS")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(title_bytes(c.room, c.unread, c.utf8 ? utf8 : single), c.expected);
  }
}

TEST(DesktopNotify, TheBodyOfOneMessageAndOfABurst) {
  struct Case {
    Notification n;
    bool mentions;
    const char* expected;
  } const cases[] = {
      {{1, "alice          ", "hi there   "}, false, "alice: hi there"},
      {{1, "alice", "ann: lunch?"}, true, "alice: ann: lunch?"},
      {{3, "bob", "ann, now"}, true, "3 new messages naming you, the last from bob: ann, now"},
      {{24, "bob", "more"}, false, "24 new messages, the last from bob: more"},
  };
  for (const Case& c : cases) EXPECT_EQ(notification_body(c.n, c.mentions), c.expected);
}

TEST(DesktopNotify, AtMostOneNotificationASecondABurstSaysHowMany) {
  NotificationPacer pacer;
  EXPECT_FALSE(pacer.take(0)) << "nothing waits";
  EXPECT_FALSE(pacer.due());

  pacer.add(10'000, "alice", "one");
  EXPECT_EQ(pacer.due(), 10'000);
  std::optional<Notification> sent = pacer.take(10'000);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->count, 1);
  EXPECT_EQ(sent->text, "one");
  EXPECT_FALSE(pacer.take(10'000)) << "sent once";

  // Three more within the second: they wait, and go as one.
  pacer.add(10'100, "bob", "two");
  pacer.add(10'400, "carol", "three");
  pacer.add(10'900, "dave", "four");
  EXPECT_EQ(pacer.due(), 11'000);
  EXPECT_FALSE(pacer.take(10'900));
  EXPECT_FALSE(pacer.take(10'999));
  sent = pacer.take(11'000);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->count, 3);
  EXPECT_EQ(sent->author, "dave");
  EXPECT_EQ(sent->text, "four");
  EXPECT_FALSE(pacer.due());

  // Long after: at once again.
  pacer.add(60'000, "eve", "five");
  EXPECT_EQ(pacer.due(), 60'000);
  sent = pacer.take(60'000);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->count, 1);

  // The user came back: what waited is not told.
  pacer.add(60'500, "frank", "six");
  pacer.clear();
  EXPECT_FALSE(pacer.take(62'000));

  // A clock set back does not hold notifications for good.
  pacer.add(61'000, "grace", "seven");
  ASSERT_TRUE(pacer.take(61'000));
  pacer.add(5'000, "heidi", "eight");
  EXPECT_TRUE(pacer.take(5'000));
}

}  // namespace
}  // namespace chat
