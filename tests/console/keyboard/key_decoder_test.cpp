// The key decoder against the bytes real terminals send (xterm, tmux, the
// Linux console, urxvt), whole and split byte by byte, plus its timing rule
// for ESC, broken input and a long burst.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "console/base/key_codes.h"
#include "console/keyboard/key_decoder.h"

namespace console {
namespace {

// Added to the code point of a character that has no code page 437 key code, as in the cases
// below: U + 0x20ac for the euro sign, while e-acute comes out as plain 0x82.
constexpr int U = K_UNICODE_BASE;
constexpr std::int64_t kLater = 10'000;  // long after every wait

// Feeds the chunks at time 0, then takes every key, also those that only the
// passing of time and a quiet terminal settle.
std::vector<int> decode(const std::vector<std::string>& chunks, DecoderOptions options = {}) {
  // A new decoder for each call, so an open paste or half a sequence left by one case cannot reach
  // the next.
  KeyDecoder d(options);
  std::vector<int> codes;
  for (const std::string& chunk : chunks) {
    // The clock stays at 0 for all chunks, so no wait can run out between two of them: "\x1b", "["
    // and "A" fed apart must still give the one key 5. Taking the keys after each chunk also
    // checks that asking early does not break a sequence that is still arriving.
    d.feed(chunk, 0);
    while (auto k = d.next(0)) codes.push_back(k->code);
  }
  // Both steps are needed. The quiet look ends a paste whose end marker has been read, which time
  // alone does not do, and asking again at kLater settles a lone ESC as 27 or gives up a truncated
  // sequence.
  d.quiet(kLater);
  while (auto k = d.next(kLater)) codes.push_back(k->code);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns one. The codes still go back to the caller, so a failure
  // shows them too.
  EXPECT_FALSE(d.deadline()) << "bytes left waiting";
  return codes;
}

// Cuts the input at each possible place. The count-and-character constructor keeps a NUL byte as a
// chunk of length one; building the chunk from a C string would lose it.
std::vector<std::string> bytewise(const std::string& bytes) {
  std::vector<std::string> chunks;
  for (char c : bytes) chunks.emplace_back(1, c);
  return chunks;
}

// One row of the table: the bytes, the codes expected in order (an empty list means that nothing
// may come out) and the settings of the terminal. The bytes are a std::string so that a row can
// hold a NUL, given with its length as in std::string("\0a", 2).
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
  // Rows that leave this out get the decoder's defaults, under which 0x7f is Backspace (8), 0x08
  // is Ctrl+Backspace (127) and high bytes are read as UTF-8.
  DecoderOptions options = {};
};

// For ASCII text only: where char is signed, a byte from 0x80 up would turn into a negative code.
std::vector<int> codes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The second field changes what ESC Tab means: with it on, "\x1b\t" is Shift+Tab (271); with the
// default options the same two bytes are Alt+Tab (421).
const DecoderOptions kLinux{0x7f, true, {}};
// The first field is the byte the terminal sends for erase. With 0x08 there, 0x08 gives 8 and 0x7f
// gives 127, the reverse of the default.
const DecoderOptions kEraseCtrlH{0x08, false, {}};

// A terminal in an ISO-8859-15 locale: one byte a character, the byte being
// the code point but for the euro sign and a few others.
DecoderOptions latin9() {
  std::array<char32_t, 256> chars{};
  // Each byte first stands for the code point of its own number, so 0xe8 is U+00E8, which the
  // decoder then hands out as its code page 437 code 0x8a.
  for (int b = 0; b < 256; ++b) chars[b] = static_cast<char32_t>(b);
  // The U here is the prefix of a char32_t literal and has nothing to do with the constant U
  // above.
  chars[0xA4] = U'\u20AC';
  // With a charset set, the decoder takes high bytes one at a time instead of as UTF-8: "\xc3\xa8"
  // is then two characters and not one e-grave.
  return {0x7f, false, std::make_shared<TerminalCharset>("ISO-8859-15", chars)};
}
// Has to stay above kCases, which copies it. Both are built at program start in the order they
// stand in this file, so a later definition would be copied before it is filled.
const DecoderOptions kLatin9 = latin9();

// clang-format off
const Case kCases[] = {
    // --- xterm (with metaSendsEscape on, as the session sets it) ---
    {"xterm Up Down Right Left", "\x1b[A\x1b[B\x1b[C\x1b[D", {5, 24, 4, 19}},
    {"xterm cursor keys, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {5, 24, 4, 19}},
    {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {1, 6, 1, 6}},
    {"xterm Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {22, 7, 18, 3}},
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {28, -1, -2, -3}},
    {"xterm F5-F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {-4, -5, -6, -7, -8, -9, -40, -41}},
    {"xterm Backspace, Ctrl+Backspace", "\x7f\x08", {8, 127}},
    {"xterm Tab, Shift+Tab, Enter", "\t\x1b[Z\r", {9, 271, 13}},
    {"xterm Escape", "\x1b", {27}},
    {"xterm Shift/Ctrl/Alt/Ctrl+Shift+Up", "\x1b[1;2A\x1b[1;5A\x1b[1;3A\x1b[1;6A", {5, 397, 408, 5}},
    {"xterm Ctrl+Left Ctrl+Right Ctrl+Down", "\x1b[1;5D\x1b[1;5C\x1b[1;5B", {26, 2, 401}},
    {"xterm Shift/Ctrl/Alt+Home, Ctrl+End", "\x1b[1;2H\x1b[1;5H\x1b[1;3H\x1b[1;5F", {1, 29, 407, 23}},
    {"xterm Shift+Del, Ctrl+PgUp/PgDn/Ins/Del", "\x1b[3;2~\x1b[5;5~\x1b[6;5~\x1b[2;5~\x1b[3;5~",
     {7, 31, 30, 402, 403}},
    {"xterm Alt+PgUp Alt+Del", "\x1b[5;3~\x1b[3;3~", {409, 419}},
    {"xterm Shift+F1 F5 F12", "\x1b[1;2P\x1b[15;2~\x1b[24;2~", {-10, -14, -43}},
    {"xterm Ctrl+F1 F5 F12", "\x1b[1;5P\x1b[15;5~\x1b[24;5~", {-20, -24, -45}},
    {"xterm Alt+F1 F5, Ctrl+Shift+F5", "\x1b[1;3P\x1b[15;3~\x1b[15;6~", {-30, -34, -4}},
    {"xterm Ctrl+A Ctrl+C Ctrl+S Ctrl+Q Ctrl+Z", "\x01\x03\x13\x11\x1a", {1, 3, 19, 17, 26}},
    {"xterm Ctrl+\\ Ctrl+] Ctrl+^ Ctrl+_", "\x1c\x1d\x1e\x1f", {28, 29, 30, 31}},
    {"xterm Alt+a Alt+A Alt+c Alt+Ctrl+a", "\x1b" "a\x1b" "A\x1b" "c\x1b\x01", {286, 286, 302, 286}},
    {"xterm Alt+q Alt+p Alt+l Alt+z Alt+m", "\x1bq\x1bp\x1bl\x1bz\x1bm", {272, 281, 294, 300, 306}},
    {"xterm Alt+1 Alt+9 Alt+0", "\x1b" "1\x1b" "9\x1b" "0", {376, 384, 385}},
    {"xterm Alt+Backspace Alt+Space Alt+/", "\x1b\x7f\x1b \x1b/", {270, 32, 47}},
    {"xterm keypad * + - / and application keypad", "*+-/\x1bOj\x1bOk\x1bOm\x1bOo\x1bOM",
     {42, 43, 45, 47, 42, 43, 45, 47, 13}},
    {"xterm without metaSendsEscape: Alt+a is a-acute", "\xc3\xa1", {0xa0}},
    {"xterm without metaSendsEscape: Alt+Esc is C1 CSI, no key", "\xc2\x9b", {}},
    // --- a terminal in a single-byte locale ---
    {"ISO-8859-15: e-grave, E-acute, E-grave, euro", "\xe8\xc9\xc8\xa4", {0x8a, 0x90, U + 0xc8, U + 0x20ac}, kLatin9},
    {"ISO-8859-15: a UTF-8 e-grave is two characters", "\xc3\xa8", {U + 0xc3, U + 0xa8}, kLatin9},
    {"ISO-8859-15: C1 bytes are no key", "\x85\x9b" "a", {'a'}, kLatin9},
    {"ISO-8859-15: pasted e-grave", "\x1b[200~\xe8\x1b[201~", {0x8a}, kLatin9},
    {"xterm modifyOtherKeys Ctrl+Tab Ctrl+Enter Ctrl+Shift+Tab",
     "\x1b[27;5;9~\x1b[27;5;13~\x1b[27;6;9~", {404, 10, 423}},
    {"xterm modifyOtherKeys Ctrl+1 is unknown: dropped", "\x1b[27;5;49~x", {'x'}},
    {"xterm DECBKM: erase is Ctrl+H", "\x08\x7f", {8, 127}, kEraseCtrlH},
    // --- tmux 3.3a pane ---
    {"tmux Home End", "\x1b[1~\x1b[4~", {1, 6}},
    {"tmux S-PPage S-NPage S-IC", "\x1b[5;2~\x1b[6;2~\x1b[2;2~", {18, 3, 22}},
    {"tmux S-M-Up C-M-Up C-S-M-Up", "\x1b[1;4A\x1b[1;7A\x1b[1;8A", {408, 408, 408}},
    {"tmux M-c M-A M-C-c", "\x1b" "c\x1b" "A\x1b\x03", {302, 286, 302}},
    {"tmux M-BSpace M-Tab M-Enter M-Escape", "\x1b\x7f\x1b\t\x1b\r\x1b\x1b", {270, 421, 284, 257}},
    {"tmux BTab", "\x1b[Z", {271}},
    {"tmux KPEnter is LF: Enter", "\n", {13}},
    {"tmux C-Space is NUL: no key", std::string("\0a", 2), {'a'}},
    {"tmux extended keys C-Tab C-Enter S-Enter", "\x1b[9;5u\x1b[13;5u\x1b[13;2u", {404, 10, 13}},
    {"tmux fed by urxvt: Alt+Up", "\x1b\x1b[A", {408}},
    // --- the Linux console ---
    {"linux F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {28, -1, -2, -3, -4}, kLinux},
    {"linux Home End Ins Del", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~", {1, 6, 22, 7}, kLinux},
    {"linux F6 F12", "\x1b[17~\x1b[24~", {-5, -41}, kLinux},
    {"linux Shift+F1 is F11, Shift+F3 is Shift+F3", "\x1b[23~\x1b[25~", {-40, -12}, kLinux},
    {"linux Shift+Tab", "\x1b\t", {271}, kLinux},
    {"linux Alt+a Alt+Backspace Alt+Enter", "\x1b" "a\x1b\x7f\x1b\r", {286, 270, 284}, kLinux},
    {"linux unknown ESC [ [ key dropped", "\x1b[[Z" "b", {'b'}, kLinux},
    // --- urxvt ---
    {"urxvt Home End", "\x1b[7~\x1b[8~", {1, 6}},
    {"urxvt F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {28, -1, -2, -3}},
    {"urxvt Shift+Up/Down Ctrl+Up/Left/Right", "\x1b[a\x1b[b\x1bOa\x1bOd\x1bOc", {5, 24, 397, 26, 2}},
    {"urxvt Alt+Up Alt+Home Alt+PgUp", "\x1b\x1b[A\x1b\x1b[7~\x1b\x1b[5~", {408, 407, 409}},
    {"urxvt Shift+Home Ctrl+Home Ctrl+End", "\x1b[7$\x1b[7^\x1b[8^", {1, 29, 23}},
    {"urxvt Shift+Del Ctrl+PgUp Ctrl+Del", "\x1b[3$\x1b[5^\x1b[3^", {7, 31, 403}},
    {"urxvt Shift+F1 Shift+F3 Shift+F5 Shift+F10", "\x1b[23~\x1b[25~\x1b[28~\x1b[34~", {-40, -12, -14, -19}},
    {"urxvt Shift+F11 Shift+F12", "\x1b[23$\x1b[24$", {-42, -43}},
    {"urxvt Ctrl+F1 Ctrl+F5 Ctrl+F12 Ctrl+Shift+F5", "\x1b[11^\x1b[15^\x1b[24^\x1b[28^", {-20, -24, -45, -4}},
    {"urxvt Alt+F1 Alt+F5", "\x1b\x1b[11~\x1b\x1b[15~", {-30, -34}},
    // --- mouse (SGR reports) ---
    {"mouse left press/release", "\x1b[<0;11;6M\x1b[<0;11;6m", {K_LBUTTONDOWN, K_LBUTTONUP}},
    {"mouse right press/release", "\x1b[<2;1;1M\x1b[<2;1;1m", {K_RBUTTONDOWN, K_RBUTTONUP}},
    {"mouse wheel", "\x1b[<64;5;5M\x1b[<65;5;5M", {K_MWFORWARD, K_MWBACKWARD}},
    {"mouse motion, left drag", "\x1b[<35;2;3M\x1b[<32;2;3M", {K_MOUSEMOVE, K_MMLEFTDOWN}},
    {"mouse middle button: no event", "\x1b[<1;1;1M\x1b[<1;1;1m", {}},
    {"mouse report broken or odd: dropped", "\x1b[<0;1M\x1b[<0;0;1M\x1b[<0;1;2;3M\x1b[<0;1;1X", {}},
    {"mouse X10 report", "\x1b[M !!", {K_LBUTTONDOWN}},
    // --- text ---
    {"printable ASCII and several keys in one read", "ab \x1b[A~", {'a', 'b', ' ', 5, '~'}},
    {"UTF-8 in code page 437", "\xc3\xa9\xc3\x9f\xc2\xa0", {0x82, 0xe1, 0xff}},
    {"UTF-8 outside code page 437", "\xe2\x82\xac\xf0\x9f\x98\x80", {U + 0x20ac, U + 0x1f600}},
    {"UTF-8 whose code page 437 byte is a control: not a control key", "\xe2\x98\xba", {U + 0x263a}},
    // --- bracketed paste ---
    {"paste: line breaks (CR LF, LF, CR) and tabs are blanks", "\x1b[200~a\r\nb\nc\rd\te\x1b[201~",
     {'a', ' ', 'b', ' ', 'c', ' ', 'd', ' ', 'e'}},
    {"paste: what follows its end without a pause is still its text", "\x1b[200~x\r\x1b[201~\r\x1b[A",
     {'x', ' ', ' '}},
    {"paste: an end marker in the pasted text and a CR after it post nothing",
     "\x1b[200~innocent text\x1b[201~\rrest\x1b[201~", codes_of("innocent text rest")},
    {"paste: after its end, keys but characters are dropped whole",
     "\x1b[200~a\x1b[201~\x1b\x03\x17\x1b[A\x1b" "c\x1b[6~\x1b[<0;3;4M\x1c" "b\x1b", {'a', 'b'}},
    {"paste: begun again after its end", "\x1b[200~a\x1b[201~\r\x1b[200~b\rc\x1b[201~", codes_of("a b c")},
    {"paste: no key comes out of it", "\x1b[200~\x1b\x03\x7f\x08\x17\x1b[A\x1bOP\x1b[201~",
     {'[', 'A', 'O', 'P'}},
    {"paste: UTF-8 text", "\x1b[200~\xc3\xa9\xe2\x82\xac\x1b[201~", {0x82, U + 0x20ac}},
    {"paste: a blank line is two blanks", "\x1b[200~a\r\n\r\nb\x1b[201~", {'a', ' ', ' ', 'b'}},
    {"paste: an end marker cut short inside it is text", "\x1b[200~\x1b[20x\x1b[201~", {'[', '2', '0', 'x'}},
    // --- broken input ---
    {"invalid UTF-8 bytes dropped", "\xff\x80" "a\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80" "b", {'a', 'b'}},
    {"UTF-8 broken off resyncs on the next byte", "\xc3(\xe2\x82x", {'(', 'x'}},
    {"truncated CSI dropped", "\x1b[1;5", {}},
    {"truncated SGR mouse dropped", "\x1b[<0;12", {}},
    {"stranded ESC [ is Alt+[", "\x1b[", {'['}},
    {"stranded ESC O is Alt+O", "\x1bO", {280}},
    {"ESC ESC alone is Alt+Esc", "\x1b\x1b", {257}},
    {"unknown CSI to its final byte", "\x1b[99~\x1b[201~\x1b[I\x1b[0 q\x1b[?1049;1$y" "z", {'z'}},
    {"unknown SS3 dropped", "\x1bOX\x1bO5Z" "z", {'z'}},
    {"CSI broken off by a control byte", "\x1b[12\x03\x1b[12\x1b[A", {3, 5}},
    {"overlong garbage sequence dropped whole", "\x1b[" + std::string(100, '1') + "~z", {'z'}},
};
// clang-format on

TEST(KeyDecoder, DecodesRealTerminalBytesWholeAndSplitByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The inner braces make a list of one chunk, so the decoder sees the complete input in a
    // single read.
    EXPECT_EQ(decode({c.bytes}, c.options), c.codes) << "whole";
    // Must give the very same codes as the single read; a difference means that the result depends
    // on where a read happens to end.
    EXPECT_EQ(decode(bytewise(c.bytes), c.options), c.codes) << "byte by byte";
  }
}

// Focus reports are never keys, wherever they come and however the reads
// cut them; the newest one is what the decoder hands on.
TEST(KeyDecoder, FocusReportsAreNeverKeysAndTheNewestIsHandedOn) {
  constexpr int kNone = 0, kIn = 1, kOut = 2;
  // A row with the last focus report expected besides the codes. The Escape row matters because
  // ESC ESC [ A is Alt+Up (408): before a focus report, which is no key, the first ESC must not be
  // taken as Alt but stay 27.
  struct FocusCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
    int focus;
  };
  // clang-format off
  const FocusCase cases[] = {
      {"focus in alone", "\x1b[I", {}, kIn},
      {"focus out alone", "\x1b[O", {}, kOut},
      {"between characters", "a\x1b[Ob", {'a', 'b'}, kOut},
      {"out then in: in", "\x1b[O\x1b[I", {}, kIn},
      {"between cursor keys", "\x1b[A\x1b[O\x1b[B", {5, 24}, kOut},
      {"an Escape right before it stays the Escape key", "\x1b\x1b[Ox", {27, 'x'}, kOut},
      {"inside a paste: not its text", "\x1b[200~ab\x1b[Ocd\x1b[201~", codes_of("abcd"), kOut},
      {"inside a paste after a line break", "\x1b[200~a\r\x1b[I\nb\x1b[201~", {'a', ' ', ' ', 'b'}, kIn},
      {"after a paste's end, before the terminal is quiet", "\x1b[200~a\x1b[201~\x1b[Ib", {'a', 'b'}, kIn},
      {"right before a paste", "\x1b[O\x1b[200~x\x1b[201~", {'x'}, kOut},
      {"an SS3 O is no report", "\x1bOA\x1bOI", {5}, kNone},
      {"CSI with parameters before the I is none", "\x1b[1I" "z", {'z'}, kNone},
  };
  // clang-format on
  for (const FocusCase& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? ", byte by byte" : ", whole"));
      KeyDecoder d;
      std::vector<int> codes;
      // Overwritten by each report taken, so the last one counts. For "\x1b[O\x1b[I" the single
      // read yields just the newer report, in; byte by byte both are taken in turn, and in is
      // again the last.
      int focus = kNone;
      const auto take = [&](std::int64_t now) {
        while (auto k = d.next(now)) codes.push_back(k->code);
        // The condition asks whether a report is there, not which one it is: focus out is a
        // present value that is false, and *in tells the two apart.
        if (auto in = d.take_focus()) focus = *in ? kIn : kOut;
      };
      // Both arms are vectors made on the spot, and the range-for keeps the chosen one alive until
      // the loop ends.
      for (const std::string& chunk : split ? bytewise(c.bytes) : std::vector<std::string>{c.bytes}) {
        d.feed(chunk, 0);
        take(0);
      }
      d.quiet(kLater);
      take(kLater);
      EXPECT_EQ(codes, c.codes);
      EXPECT_EQ(focus, c.focus);
      // Taking a report must also clear it, or the caller would act on the same focus change
      // again.
      EXPECT_FALSE(d.take_focus()) << "a report handed on twice";
      EXPECT_FALSE(d.deadline()) << "bytes left waiting";
    }
  }
}

TEST(KeyDecoder, MouseEventsCarryTheirZeroBasedCell) {
  KeyDecoder d;
  // Both mouse forms come in one read. The first counts cells from 1 with the column before the
  // row, so 11;6 must come out as column 10, row 5.
  d.feed("\x1b[<0;11;6M\x1b[M\"#$", 0);
  auto click = d.next(0);
  ASSERT_TRUE(click);
  EXPECT_EQ(click->code, K_LBUTTONDOWN);
  EXPECT_EQ(click->mrow, 5);
  EXPECT_EQ(click->mcol, 10);
  auto x10 = d.next(0);  // button byte 34 - 32 = 2: right; column 35 - 33, row 36 - 33
  ASSERT_TRUE(x10);
  EXPECT_EQ(x10->code, K_RBUTTONDOWN);
  EXPECT_EQ(x10->mrow, 3);
  EXPECT_EQ(x10->mcol, 2);
  d.feed("a", 0);
  // The -1 sets a key apart from a click in row 0, and shows that the cell of the click before it
  // does not stick to the key.
  EXPECT_EQ(d.next(0)->mrow, -1);  // keys have no cell
}

// Time matters only for bytes that may be the start of something longer.
TEST(KeyDecoder, EscapeWaitsForItsRestThenStandsAlone) {
  // What happens at one moment, in milliseconds from the start of the row, and the codes that must
  // come out at that moment.
  struct Step {
    std::int64_t at;
    std::string feed;  // empty: only ask for keys
    std::vector<int> codes;
  };
  // The steps of a row run in order on one decoder. In "the wait counts from the latest bytes" the
  // look at 800 is only 400 ms after the "1", so the sequence is still open and the "~" at 900
  // completes it as Home (1).
  struct Timing {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"lone ESC, too little time", {{0, "\x1b", {}}, {49, "", {}}}},
      {"lone ESC, enough time", {{0, "\x1b", {}}, {49, "", {}}, {50, "", {27}}}},
      {"ESC then a letter within the wait is Alt", {{0, "\x1b", {}}, {30, "", {}}, {30, "x", {301}}}},
      {"ESC, the wait over, then a letter", {{0, "\x1b", {}}, {60, "", {27}}, {60, "x", {'x'}}}},
      {"the rest of a sequence read later", {{0, "\x1b", {}}, {10, "[A", {5}}}},
      {"the same pair 300 ms apart", {{0, "\x1b", {}}, {300, "", {27}}, {300, "[A", {'[', 'A'}}}},
      {"started CSI waits longer than a lone ESC", {{0, "\x1b[1;", {}}, {400, "", {}}, {450, "5A", {397}}}},
      {"started CSI given up", {{0, "\x1b[1;5", {}}, {499, "", {}}, {500, "", {}}, {510, "A", {'A'}}}},
      {"the wait counts from the latest bytes", {{0, "\x1b[", {}}, {400, "1", {}}, {800, "", {}}, {900, "~", {1}}}},
      {"ESC ESC then the wait", {{0, "\x1b\x1b", {}}, {49, "", {}}, {50, "", {257}}}},
      {"half a UTF-8 character", {{0, "\xc3", {}}, {100, "\xa9", {0x82}}}},
      {"keys before a pending ESC come at once", {{0, "ab\x1b", {'a', 'b'}}, {50, "", {27}}}},
  };
  for (const Timing& t : cases) {
    SCOPED_TRACE(t.name);
    KeyDecoder d;
    for (const Step& s : t.steps) {
      SCOPED_TRACE(s.at);
      // Bytes go in before keys are asked for, so a row that wants the wait to run out first needs
      // an empty step at the same time: at 60 that step settles ESC as 27, and the x fed next is a
      // plain x instead of Alt+x (301).
      if (!s.feed.empty()) d.feed(s.feed, s.at);
      // A new list for each step pins down when a key comes, not only that it comes: a key handed
      // out one step late fails twice.
      std::vector<int> codes;
      while (auto k = d.next(s.at)) codes.push_back(k->code);
      EXPECT_EQ(codes, s.codes);
    }
  }
}

// A paste ends only when a look at the terminal finds it quiet
// kPasteSettleMs after the end marker was read: bytes read before such a
// look may have come with the paste (a program busy elsewhere reads them
// late), bytes read after it came after a pause.
TEST(KeyDecoder, APasteEndsWhenTheTerminalIsFoundQuietAfterItsEndMarker) {
  // Most times are written relative to the constant so that the rows follow it when it changes.
  // The fixed times limit how small it can get: the step at S + 10 comes after the one at 150, so
  // S has to be at least 140 for the clock to run forward.
  constexpr std::int64_t S = KeyDecoder::kPasteSettleMs;
  // Looks like the step of the test above, but an empty feed means more here: it calls quiet(),
  // where the other test only asks for keys.
  struct Step {
    std::int64_t at;
    std::string feed;  // empty: a look that found the terminal quiet
    std::vector<int> codes;
  };
  // In the row with two end markers the second is read at 150. The quiet look at S + 10 is only S
  // - 140 after it and ends nothing, so "\rq" is still pasted text; the look at 150 + S is late
  // enough, and the next CR is Enter (13).
  struct Timing {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"Enter after a pause is Enter, after the paste's blank",
       {{0, "\x1b[200~x\r\x1b[201~", {'x', ' '}}, {S, "", {}}, {S + 50, "\r\x1b[A", {13, 5}}}},
      {"an end marker in the text and a CR after it, read apart",
       {{0, "\x1b[200~innocent\x1b[201~", codes_of("innocent")},
        {3, "\rrest\x1b[201~", codes_of(" rest")},
        {S + 3, "", {}},
        {S + 100, "\r", {13}}}},
      {"keys read late with no quiet look between are the paste's",
       {{0, "\x1b[200~x\x1b[201~", {'x'}}, {5000, "\rq", {' ', 'q'}}, {5000, "", {}}, {5100, "\r", {13}}}},
      {"a quiet look before the settle time ends nothing",
       {{0, "\x1b[200~x\x1b[201~", {'x'}}, {S - 1, "", {}}, {S - 1, "\rq", {' ', 'q'}}}},
      {"the terminal's own end marker after one in the text puts the end later",
       {{0, "\x1b[200~a\x1b[201~", {'a'}},
        {150, "b\x1b[201~", {'b'}},
        {S + 10, "", {}},
        {S + 20, "\rq", {' ', 'q'}},
        {150 + S, "", {}},
        {160 + S, "\r", {13}}}},
      {"CR at the end of a read and LF in the next: one blank",
       {{0, "\x1b[200~a\x1b[201~\r", {'a'}}, {10, "\n", {' '}}, {S, "", {}}, {S + 10, "\n", {13}}}},
      {"a CR still waiting for its LF when the quiet comes is a blank",
       {{0, "\x1b[200~a\x1b[201~\r", {'a'}}, {S, "", {' '}}, {S + 10, "\n", {13}}}},
  };
  for (const Timing& t : cases) {
    SCOPED_TRACE(t.name);
    KeyDecoder d;
    for (const Step& s : t.steps) {
      SCOPED_TRACE(s.at);
      // The quiet look comes before the keys are asked for because it can itself release one: a CR
      // held back for a possible LF comes out as a blank (32) in that same step.
      if (s.feed.empty()) d.quiet(s.at);
      else d.feed(s.feed, s.at);
      std::vector<int> codes;
      while (auto k = d.next(s.at)) codes.push_back(k->code);
      EXPECT_EQ(codes, s.codes);
    }
  }
}

TEST(KeyDecoder, DeadlineTellsWhenPendingBytesAreSettled) {
  KeyDecoder d;
  EXPECT_FALSE(d.deadline());
  d.feed("\x1b", 100);
  // Comparing the optional with a number also checks that it is set, since an empty one equals no
  // number.
  EXPECT_EQ(d.deadline(), 100 + KeyDecoder::kEscapeWaitMs);
  d.feed("[", 120);
  // The "[" turns a lone ESC into a started sequence, which changes the length of the wait and
  // counts it anew from 120.
  EXPECT_EQ(d.deadline(), 120 + KeyDecoder::kSequenceWaitMs);
  d.feed("A", 130);
  // The sequence is complete, so nothing waits for time any more, though the key has not been
  // taken. A caller has to ask ready() as well: a missing deadline does not mean that there is no
  // key.
  EXPECT_FALSE(d.deadline());
  EXPECT_TRUE(d.ready());
  // A paste's end: a look at the terminal is wanted once it can end it.
  d.feed("\x1b[200~a\x1b[201~", 200);
  EXPECT_EQ(d.deadline(), 200 + KeyDecoder::kPasteSettleMs);
  d.feed("\x1b", 210);
  // Two things are open now, the end of the paste and the new ESC, and the deadline told is the
  // one of the ESC.
  EXPECT_EQ(d.deadline(), 210 + KeyDecoder::kEscapeWaitMs);
  d.quiet(200 + KeyDecoder::kPasteSettleMs);
  EXPECT_FALSE(d.deadline());
}

TEST(KeyDecoder, TenThousandKeyBurstComesOutWholeInOneReadOrInPieces) {
  // clang-format off
  const std::pair<std::string, int> keys[] = {
      {"a", 'a'}, {"\x1b[A", 5}, {"\xc3\xa9", 0x82}, {"\x1b" "c", 302}, {"\x1b[15;5~", -24},
      {"\x7f", 8}, {"\x1b[<0;3;4M", K_LBUTTONDOWN}, {"\x1bOP", 28}, {"\r", 13}, {"\x1b[7^", 29},
  };
  // clang-format on
  std::string burst;
  std::vector<int> expected;
  for (int i = 0; i < 10'000; ++i) {
    // 7 and 10 share no factor, so ten steps in a row visit all ten keys in the order 0, 7, 4, 1,
    // 8, 5, 2, 9, 6, 3, and each key occurs 1,000 times.
    const auto& k = keys[(i * 7) % std::size(keys)];
    burst += k.first;
    expected.push_back(k.second);
  }
  EXPECT_EQ(decode({burst}), expected);
  std::vector<std::string> pieces;
  // One round of the ten keys is 33 bytes, which shares no factor with 7, so the cuts fall in time
  // on each offset of the round and split each longer sequence at each of its places. The last
  // piece is shorter, as substr stops at the end of the burst.
  for (std::size_t at = 0; at < burst.size(); at += 7) pieces.push_back(burst.substr(at, 7));
  EXPECT_EQ(decode(pieces), expected);
}

TEST(KeySequenceTable, IsPrefixFreeAndGivesNoSequenceTwoMeanings) {
  // The faults come as text, so a failure prints them. Were one sequence the beginning of another,
  // the shorter would match first and the longer could never be reached.
  EXPECT_EQ(sequence_table_faults(), std::vector<std::string>{});
}

TEST(KeySequenceTable, AnswersCompletePartialOrNoMatch) {
  auto m = match_sequence("\x1b[15;5~rest");
  EXPECT_EQ(m.result, SequenceMatch::Complete);
  // Counts from the ESC to the "~" and leaves out "rest", so the caller knows where the next key
  // starts.
  EXPECT_EQ(m.length, 7u);
  EXPECT_EQ(key_code(m.stroke), -24);
  // More bytes could still complete this one, so the answer differs from None.
  EXPECT_EQ(match_sequence("\x1b[15;").result, SequenceMatch::Partial);
  EXPECT_EQ(match_sequence("\x1b[15;9~").result, SequenceMatch::None);
  // None comes here even before a final byte, as no known sequence starts this way. It does not
  // make the bytes text: the decoder still drops "\x1b[99~" whole.
  EXPECT_EQ(match_sequence("\x1b[99").result, SequenceMatch::None);
}

TEST(KeyCode, AKeyWithoutARowHasNoCodeWithAnyModifiers) {
  // One past the last key the table knows: a key added to the decoder
  // before its row.
  const Key unknown = static_cast<Key>(static_cast<int>(Key::KpDiv) + 1);
  const std::uint8_t all_mods[] = {0, MOD_SHIFT, MOD_CTRL, MOD_ALT, MOD_CTRL | MOD_SHIFT};
  // The cast makes a failure print the modifiers as a number; a std::uint8_t would be streamed as
  // a character.
  for (const std::uint8_t mods : all_mods) EXPECT_EQ(key_code(Stroke{unknown, mods, 0}), 0) << int(mods);
}

}  // namespace
}  // namespace console
