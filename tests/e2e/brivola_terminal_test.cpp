// build/brivola and its terminal: a burst of random bytes into the login
// form never crashes or hangs it nor writes outside the fields, and without
// a terminal on standard input or output it ends at once with the internal
// error, writing nothing where the terminal would be.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"

namespace e2e {
namespace {

using testing_support::read_file;

// Malformed UTF-8: cut sequences, overlong forms, surrogates, code points
// past U+10FFFF, stray continuation bytes and impossible lead bytes.
const std::vector<std::string> kBadUtf8 = {
    "\xC3",     "\xE2\x94", "\xF0\x9F\x98", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
    "\x80\xBF", "\xFE",     "\xFF",         "\xC2\x85", "\xE2\x82\x41",
};

// Key sequences gone wrong: cut short, overlong, mouse reports cut or out
// of range, answers the terminal would give to queries never asked.
const std::vector<std::string> kOddSequences = {
    "\x1b[1;",
    "\x1b[15",
    "\x1b[<0;12",
    "\x1b[<0;99999;99999M",
    "\x1b[M\x20",
    "\x1b[999999999999~",
    "\x1b[1;5",
    "\x1b[?1;2c",
    "\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;A",
    "\x1bO5",
};

// `n` bytes from a fixed seed: random bytes with malformed UTF-8 mixed in
// and, when `with_sequences`, key sequences whole, cut short (random
// parameters, a final byte or none) or odd. The single bytes that end the
// form are left out: Enter (CR and LF), Ctrl+C and Ctrl+R (PgDn, PgUp),
// Ctrl+W, and ESC other than at the start of a sequence.
std::string burst(std::size_t n, std::uint32_t seed, bool with_sequences) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 99);
  const std::string_view params = "0123456789;<?";
  std::string out;
  while (out.size() < n) {
    // The last bytes are plain ones, so that no sequence is left open
    // waiting for the keys sent after the burst.
    const int p = out.size() + 16 < n ? pick(rng) : 99;
    if (p < 5) {
      out += kBadUtf8[static_cast<std::size_t>(pick(rng)) % kBadUtf8.size()];
    } else if (p < 7 && with_sequences) {
      out += kOddSequences[static_cast<std::size_t>(pick(rng)) % kOddSequences.size()];
    } else if (p < 10 && with_sequences) {
      out += p % 2 ? "\x1b[" : "\x1bO";
      for (int k = pick(rng) % 7; k > 0; --k) out += params[static_cast<std::size_t>(pick(rng)) % params.size()];
      if (pick(rng) < 50) out += static_cast<char>(0x40 + pick(rng) % 63);
    } else {
      const char b = static_cast<char>(byte(rng));
      if (std::string_view("\x1b\r\n\x03\x12\x17", 6).find(b) == std::string_view::npos) out += b;
    }
  }
  out.resize(n);
  return out;
}

Options form_only() {
  // Nothing listens where the program would connect: a form ended by the
  // burst shows the error box instead of going on to a chat.
  Options o = chat_options("e2e_unused", {{"BRIVOLA_PORT", std::to_string(store_test::closed_port())}});
  o.timeout = Millis(40'000);
  return o;
}

// Nothing written outside the two fields.
void expect_only_the_form_and_its_fields(const PtyTerminal& term) {
  EXPECT_TRUE(term.text_is(5, 30, "Nick Name (nome utente) ", 0x07));
  EXPECT_TRUE(term.text_is(7, 30, "Room (stanza)           ", 0x07));
  EXPECT_TRUE(term.text_is(28, 43, "<ESC> to close", 0x0E));
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c < 100; ++c) {
      const bool label = (r == 5 || r == 7) && c >= 30 && c < 54;
      const bool field = (r == 5 || r == 7) && c >= 55 && c < 70;
      const bool footer = r == 28 && c >= 43 && c < 57;
      if (field && term.colour_at(r, c) != 0x70) {
        ADD_FAILURE() << "field cell " << r << "," << c << " not in the field colour\n" << term.dump();
        return;
      }
      if (!field && !label && !footer && !term.cell_is(r, c, " ", 0x07)) {
        ADD_FAILURE() << term.cell_is(r, c, " ", 0x07).message();
        return;
      }
    }
  }
}

struct BurstCase {
  const char* name;
  std::uint32_t seed;
  bool with_sequences;
};

// Without sequences nothing in the burst can end the form. With them a
// sequence may still (a cut one whose rest comes late reads as Escape or
// Alt+key); then the end must be a clean one.
// Named in test listings by its name.
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

const BurstCase kBurstCases[] = {
    {"bytes_and_bad_UTF8", 20240611, false},
    {"with_key_sequences_whole_and_cut", 7, true},
};

class BrivolaBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BrivolaBurst, TenThousandRandomBytesNeitherCrashNorHangTheForm) {
  const BurstCase& c = GetParam();
  PtyTerminal term(form_only());
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().row == 5 && term.cursor().col == 55; },
                            "the form waiting in the nickname field"));
  term.send(burst(10'000, c.seed, c.with_sequences));
  // Home and Ctrl+Y blank whichever field is active, then a marker: once it
  // shows, every byte of the burst has been taken.
  term.send("\x01\x19ZZZ");
  auto marker = [&] {
    const CursorState at = term.cursor();
    return at.col == 58 && (at.row == 5 || at.row == 7) && term.text_is(at.row, 55, "ZZZ            ");
  };
  auto form_gone = [&] { return !term.contains("Nick Name") || term.contains(" Quit "); };
  ASSERT_TRUE(
      term.wait_for([&] { return marker() || form_gone(); }, "the marker in the active field, or the form ended"));

  if (marker()) {
    expect_only_the_form_and_its_fields(term);
    term.send(keys::escape);
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
    EXPECT_TRUE(term.terminal_restored());
    EXPECT_EQ(term.stderr_text(), "");
    return;
  }
  ASSERT_TRUE(c.with_sequences) << "only a key sequence can end the form\n" << term.dump();
  // Ended, or ending: Escape on a form, "q" on the error box.
  for (int attempt = 0; attempt < 6 && term.running(); ++attempt) {
    term.pump();
    term.send(term.contains(" Quit ") ? std::string_view("q") : keys::escape);
    term.wait_for_exit(Millis(2'500));
  }
  ASSERT_TRUE(term.wait_for_exit(Millis(1'000)));
  const ExitStatus status = term.exit_status();
  EXPECT_EQ(status.signal, 0) << status.describe();
  EXPECT_TRUE(status.code == 0 || status.code == 1) << status.describe();
  EXPECT_TRUE(term.terminal_restored());
  const std::string err = term.stderr_text();
  if (status.code == 1) {
    EXPECT_EQ(err.rfind("\r\nError BASE/2020  Argument error: MYSQL_SELECT_DB\r\n", 0), 0u) << err;
  } else if (!err.empty()) {
    EXPECT_EQ(err.rfind("\r\nCancelled at: ", 0), 0u) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Bursts, BrivolaBurst, ::testing::ValuesIn(kBurstCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct NoTerminalCase {
  const char* name;
  const char* redirect;  // of the program's standard input and output
  const char* message;
};

// Named in test listings by its name.
void PrintTo(const NoTerminalCase& c, std::ostream* os) { *os << c.name; }

const NoTerminalCase kNoTerminalCases[] = {
    {"neither", "</dev/null >\"$1\"", "Can't allocate console"},
    {"no_output", ">\"$1\"", "Can't allocate console (output)"},
    {"no_input", "</dev/null", "Can't allocate console (input)"},
};

class BrivolaWithoutTerminal : public ::testing::TestWithParam<NoTerminalCase> {};

TEST_P(BrivolaWithoutTerminal, EndsAtOnceWithTheInternalErrorAndWritesNothingElse) {
  const NoTerminalCase& c = GetParam();
  const std::string dir = test_state_dir();
  const std::string out_file = dir + "/stdout";
  const std::string log_file = dir + "/brivola/error.log";
  std::remove(out_file.c_str());
  std::remove(log_file.c_str());
  std::ofstream(out_file).close();

  Options o;
  // The shell only redirects; the program replaces it.
  o.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirect, brivola_path(), out_file};
  o.env = {{"XDG_STATE_HOME", dir}};
  o.timeout = Millis(10'000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), std::string("\nUnrecoverable error 10001: ") + c.message + "\n");
  EXPECT_EQ(read_file(out_file), "") << "nothing on standard output";
  EXPECT_EQ(term.output(), "") << "nothing to the terminal";
  EXPECT_TRUE(term.terminal_restored());

  // A refusal at start, not a failure of the error report: no log entry.
  EXPECT_EQ(read_file(log_file), "");
  std::ifstream log(log_file);
  EXPECT_FALSE(log.is_open()) << "no log file made";
}

INSTANTIATE_TEST_SUITE_P(Cases, BrivolaWithoutTerminal, ::testing::ValuesIn(kNoTerminalCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
