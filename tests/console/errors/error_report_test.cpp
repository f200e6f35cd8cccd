// The error message, the default handler's answers and report, the error
// output on the screen model, and the cancel report.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "console/base/call_record.h"
#include "console/base/cp437.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/state.h"
#include "console/base/terminal_charset.h"
#include "console/errors/alert.h"
#include "console/errors/default_error.h"
#include "console/errors/error.h"
#include "console/errors/error_output.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/teletype.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_port.h"
#include "tests/support/hostile_text.h"

namespace console {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// --- ERRORMESSAGE --------------------------------------------------------------

ERROR select_db_error() {
  // SUBSYSTEM and SEVERITY stay as ERROR sets them, so "BASE" and the word "Error" in the expected
  // texts come from its defaults.
  ERROR e;
  e.GENCODE = 1;
  e.SUBCODE = 2020;
  e.DESCRIPTION = std::string("Argument error");
  e.OPERATION = "MYSQL_SELECT_DB";
  return e;
}

TEST(ErrorMessage, OneLineFromTheRecord) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture.
    void (*change)(ERROR&);
    const char* expected;
  };
  const Case cases[] = {
      {"the failed database choice", [](ERROR&) {}, "Error BASE/2020  Argument error: MYSQL_SELECT_DB"},
      {"severity 1 is a warning", [](ERROR& e) { e.SEVERITY = 1; },
       "Warning BASE/2020  Argument error: MYSQL_SELECT_DB"},
      {"severity 0 is a warning too", [](ERROR& e) { e.SEVERITY = 0; },
       "Warning BASE/2020  Argument error: MYSQL_SELECT_DB"},
      {"subsystem that is not text", [](ERROR& e) { e.SUBSYSTEM = 3.0; },
       "Error ??"
       "?/2020  Argument error: MYSQL_SELECT_DB"},
      {"subcode that is not a number", [](ERROR& e) { e.SUBCODE.reset(); },
       "Error BASE/???  Argument error: MYSQL_SELECT_DB"},
      {"file name over operation", [](ERROR& e) { e.FILENAME = "chat.log"; },
       "Error BASE/2020  Argument error: chat.log"},
      {"description that is not text", [](ERROR& e) { e.DESCRIPTION = Nil{}; }, "Error BASE/2020: MYSQL_SELECT_DB"},
      {"no operation and no file", [](ERROR& e) { e.OPERATION.clear(); }, "Error BASE/2020  Argument error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so that one change cannot leak into the next expectation.
    ERROR e = select_db_error();
    c.change(e);
    EXPECT_EQ(ERRORMESSAGE(e), c.expected);
  }
  // 5 for "Error", a blank, 9 for "BASE/2020", two blanks, 15 for "Argument error:", a blank and
  // 15 for "MYSQL_SELECT_DB" make 48. The test of the report on the screen reads the same 48
  // cells.
  EXPECT_EQ(ERRORMESSAGE(select_db_error()).size(), 48u);
}

// --- the default handler ---------------------------------------------------------

class DefaultHandler : public testing::Test {
 protected:
  // With no device the screen is just the model in memory. The report goes to standard error,
  // where ending_of captures it. A test may switch that to the console, since this runs again
  // before the next one.
  void SetUp() override {
    reset(30, 100, nullptr, &clock_);
    set_error_output_is_console(false);
    ERRORSYS();
  }

  // Runs f, which must end the process in the orderly way; returns the
  // exit status it unwound with and what went to standard error.
  template <class F>
  std::pair<int, std::string> ending_of(F f) {
    // Capturing starts before f and stops after the try block whether f throws Quit or returns.
    // ADD_FAILURE does not leave the function, so an f that returns still closes the capture and
    // gives status -1.
    CaptureStderr();
    int status = -1;
    try {
      f();
      ADD_FAILURE() << "the process did not end";
    } catch (const Quit& q) {
      // By now the unwinding has destroyed the CallFrame objects made inside f, so the frames of
      // one ending do not stay for the next.
      status = q.status;
    }
    return {status, GetCapturedStderr()};
  }

  testing_support::FakeClock clock_;
};

TEST_F(DefaultHandler, QuietCasesAnswerWithoutBoxOrOutput) {
  struct Case {
    const char* name;
    int gencode, oscode, flags;
    Value expected;
    bool neterr;
  };
  // The answer follows the flag: substitute gives the number 0, retry gives true, default gives
  // false and sets NETERR. The open error is quiet here with OS code 32. With OS code 2 and no
  // flags the same GENCODE 21 brings up the box, as a later test shows.
  const Case cases[] = {
      {"zero divisor gives 0", 5, 0, EF_CANSUBSTITUTE, 0.0, false},
      {"lock failure retries", 41, 0, EF_CANRETRY, true, false},
      {"sharing violation on open", 21, 32, EF_CANDEFAULT, false, true},
      {"append lock failed", 40, 0, EF_CANDEFAULT, false, true},
  };
  const Screen before = con().screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NETERR outlives a launch. Without this the last case would find the true left by the one
    // before it and pass even if the handler set nothing.
    NETERR(false);
    ERROR e;
    e.GENCODE = c.gencode;
    e.OSCODE = c.oscode;
    e.flags = c.flags;
    CaptureStderr();
    EXPECT_EQ(launch(e), c.expected);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(NETERR(), c.neterr);
    EXPECT_FALSE(process_ending());
    EXPECT_TRUE(con().screen == before);
  }
}

TEST_F(DefaultHandler, RetryAndDefaultOptionsAnswerTheRaiser) {
  ERROR e = select_db_error();
  // These two flags put "Retry" and "Default" after "Quit". From "Quit", which is current at
  // first, two steps to the right reach "Default".
  e.flags = EF_CANRETRY | EF_CANDEFAULT;
  // Keys are queued before launch because the box reads them from the queue while launch is still
  // running.
  KEYPUT('r');
  EXPECT_EQ(launch(e), Value(true));
  KEYPUT(4);  // Right, Right: "Default"
  KEYPUT(4);
  KEYPUT(K_ENTER);
  EXPECT_EQ(launch(e), Value(false));
  EXPECT_FALSE(process_ending());
  EXPECT_EQ(ERRORLEVEL(), 0);
}

TEST_F(DefaultHandler, QuitReportsMessageAndCallersThenEndsWithStatusOne) {
  const Screen before = con().screen;
  auto [status, err] = ending_of([] {
    CallFrame main_("MAIN", 42, "chat/main.cpp");
    CallFrame method("TMYSQLSERVER:SELECTDB");
    CallFrame wrapper("MYSQL_SELECT_DB");
    KEYPUT(K_ESC);  // Esc only shows the box again
    KEYPUT('Q');
    // No operation is passed here, and the one in the expected message is the name of the
    // innermost frame.
    raise_error(1, 2020);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ERRORLEVEL(), 1);
  EXPECT_TRUE(process_ending());
  // Each line starts with its line break instead of ending with one, so the report has no break
  // after the last caller.
  EXPECT_EQ(err,
            "\r\nError BASE/2020  Argument error: MYSQL_SELECT_DB"
            "\r\nCalled from MYSQL_SELECT_DB(0)  "
            "\r\nCalled from TMYSQLSERVER:SELECTDB(0)  "
            "\r\nCalled from MAIN(42)  ");
  EXPECT_EQ(con().ring_head, con().ring_tail) << "the box did not take both keys";
  EXPECT_TRUE(con().screen == before);
}

TEST_F(DefaultHandler, NoMethodCallIsReportedUnderTheOperation) {
  auto [status, err] = ending_of([] {
    CallFrame main_("MAIN", 120);
    CallFrame refresh("VISUALIZZAMESSAGGI", 61);
    KEYPUT(K_ENTER);
    raise_no_method("FieldGet", {1.0});
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err,
            "\r\nError BASE/1004  No exported method: FIELDGET"
            "\r\nCalled from FIELDGET(0)  "
            "\r\nCalled from VISUALIZZAMESSAGGI(61)  "
            "\r\nCalled from MAIN(120)  ");
}

TEST_F(DefaultHandler, OsCodeGoesOnASecondLineOfTheBoxAndAfterTheMessage) {
  Screen seen;
  // Runs when the box finds no key waiting: it copies the screen with the box on it, then queues
  // the Enter that closes the box.
  IDLEADD([&] {
    seen = con().screen;
    KEYPUT(K_ENTER);
  });
  // The box ignores F5. Once it has taken that key the queue is empty and the idle task gets its
  // turn.
  KEYPUT(K_F5);
  auto [status, err] = ending_of([] {
    ERROR e;
    e.GENCODE = 21;
    e.SUBCODE = 1001;
    e.DESCRIPTION = std::string("Open error");
    e.FILENAME = "room.txt";
    e.OSCODE = 2;
    launch(e);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "\r\nError BASE/1001  Open error: room.txt (DOS Error 2)");
  // In the box a semicolon stands before the OS code and starts a new line; in the report a blank
  // stands there. The layout is worked out from the same text to learn where the second line
  // begins.
  const AlertLayout a = alert_layout("Error BASE/1001  Open error: room.txt;(DOS Error 2)", {"Quit"}, 30, 100);
  // Fatal on purpose, because the checks below index the second line.
  ASSERT_EQ(a.lines.size(), 2u);
  // The frame takes the row a.top and the first text line the row after it, so the second line is
  // at a.top + 2.
  EXPECT_EQ(seen.at(a.top + 2, a.line_cols[1]).ch, u'(');
  EXPECT_EQ(seen.at(a.top + 2, a.line_cols[1] + 1).ch, u'D');
}

TEST_F(DefaultHandler, OnTheConsoleTheReportIsWrittenAtTheCursorAfterTheBoxIsGone) {
  set_error_output_is_console(true);
  // The report begins with CR LF. From row 0 that leaves the first row blank, puts the message on
  // row 1 and the caller on row 2.
  con().screen.cursor_row = 0;
  con().screen.cursor_col = 0;
  auto [status, err] = ending_of([] {
    CallFrame main_("MAIN", 42);
    KEYPUT(K_ENTER);
    raise_error(1, 2020, "MYSQL_SELECT_DB");
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "");
  const Screen& s = con().screen;
  auto text = [&](int row, int n) {
    std::string out;
    for (int c = 0; c < n; ++c) out += static_cast<char>(s.at(row, c).ch);
    return out;
  };
  EXPECT_EQ(text(0, 5), "     ");
  EXPECT_EQ(text(1, 48), "Error BASE/2020  Argument error: MYSQL_SELECT_DB");
  EXPECT_EQ(text(2, 22), "Called from MAIN(42)  ");
  // With this message and a 30 x 100 screen the box had its top left corner at (12, 22).
  EXPECT_EQ(s.at(12, 22), (Cell{u' ', 7})) << "the box is still there";
  EXPECT_EQ(s.cursor_row, 2);
  // "Called from " is 12 characters, "MAIN(42)" is 8 and two blanks follow, so the cursor ends in
  // column 22.
  EXPECT_EQ(s.cursor_col, 22);
  // The same text is also kept for the normal screen after the end, with its line breaks.
  EXPECT_EQ(con().after_exit, "\r\nError BASE/2020  Argument error: MYSQL_SELECT_DB\r\nCalled from MAIN(42)  ");
}

// --- the error output --------------------------------------------------------

struct OutputCase {
  const char* name;
  int cursor_row, cursor_col;
  std::string text;
  std::vector<std::string> rows;  // the screen afterwards
  int end_row, end_col;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// The rows start as 11111, 22222 and 33333, so a digit tells which row a cell came from. In
// "several rows at once" x goes to row 1 and three line feeds lead to row 4, two past the end. The
// screen scrolls by two, 33333 reaches the top, x is gone, and y stands at (2, 0). In the code
// page case \x01 and \x02 are kept apart from "111" because a hex escape would swallow the digits
// after it.
const OutputCase kOutputs[] = {
    {"wraps at the right edge", 0, 3, "abcd", {"111ab", "cd222", "33333"}, 1, 2},
    {"CR LF is one line break", 0, 0, "ab\r\ncd", {"ab111", "cd222", "33333"}, 1, 2},
    {"LF alone starts the next row at column 0", 0, 2, "a\nb", {"11a11", "b2222", "33333"}, 1, 1},
    {"CR goes back to column 0", 0, 0, "abc\rX", {"Xbc11", "22222", "33333"}, 0, 1},
    {"past the last row the whole screen scrolls", 2, 4, "ab", {"22222", "3333a", "b    "}, 2, 1},
    {"several rows at once", 1, 0, "x\n\n\ny", {"33333", "     ", "y    "}, 2, 1},
    {"a cursor off the screen is brought back", 9, 9, "Z", {"22222", "3333Z", "     "}, 2, 0},
    {"code page 437 bytes become their characters",
     0,
     0,
     "\xC9\xCD",
     {"\x01\x02"
      "111",
      "22222", "33333"},
     0,
     2},
};

class ConsoleOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(ConsoleOutput, WritesLikeATeletype) {
  const OutputCase& c = GetParam();
  reset(3, 5);
  // It differs from the 7 of the old cells, so the colour shows which cells were written or
  // scrolled in.
  con().colours[0] = 0x1E;  // the selected colour, for written and new cells
  Screen& s = con().screen;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 5; ++col) s.at(r, col) = Cell{static_cast<char16_t>(u'1' + r), 7};
  s.cursor_row = c.cursor_row;
  s.cursor_col = c.cursor_col;
  console_output(c.text);
  for (int r = 0; r < 3; ++r) {
    std::string row;
    for (int col = 0; col < 5; ++col) {
      const char16_t ch = s.at(r, col).ch;
      row += ch == u'\u2554' ? '\x01' : ch == u'\u2550' ? '\x02' : static_cast<char>(ch);
      // A digit 1 to 3 counts as an untouched cell, so the text of a case must not contain those
      // digits.
      const bool old = ch >= u'1' && ch <= u'3';
      EXPECT_EQ(s.at(r, col).colour, old ? 7 : 0x1E) << "row " << r << " col " << col;
    }
    EXPECT_EQ(row, c.rows[static_cast<std::size_t>(r)]) << "row " << r;
  }
  EXPECT_EQ(s.cursor_row, c.end_row);
  EXPECT_EQ(s.cursor_col, c.end_col);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleOutput, testing::ValuesIn(kOutputs), testing_support::CaseName());

TEST(ErrorOutput, SeparateFileGetsUtf8BytesAndTheScreenStaysAlone) {
  reset(5, 10);
  set_error_output_is_console(false);
  const Screen before = con().screen;
  CaptureStderr();
  // Byte 82 is é in code page 437, which is C3 A9 in UTF-8.
  OUTERR("caf\x82\r\n");
  EXPECT_EQ(GetCapturedStderr(), "caf\xC3\xA9\r\n");
  EXPECT_TRUE(con().screen == before);
  EXPECT_EQ(con().after_exit, "");
  set_error_output_is_console({});
}

TEST(ErrorOutput, TerminalGetsTheScreenAndTheSameTextForAfterTheEnd) {
  reset(5, 10);
  set_error_output_is_console(true);
  CaptureStderr();
  OUTERR("caf\x82");
  // A second call checks that the text for after the end is added to, not replaced, and that
  // writing goes on at the cursor.
  OUTERR("!");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(con().screen.at(0, 3).ch, u'\u00E9');
  EXPECT_EQ(con().screen.at(0, 4).ch, u'!');
  EXPECT_EQ(con().after_exit, "caf\xC3\xA9!");
  set_error_output_is_console({});
}

// What came from outside into a report (a server's text, a draft) cannot act
// on the terminal: whether the error output is a separate file or the
// terminal itself (the screen now, the normal screen after the end), every
// control byte but the line breaks is written as \xNN.
class HostileOutput : public testing::TestWithParam<testing_support::HostileText> {};

TEST_P(HostileOutput, ControlBytesAreShownEscaped) {
  const testing_support::HostileText& c = GetParam();
  const std::string report = "\r\nDatabase server x: " + c.text + "\r\n";
  const std::string shown = "\r\nDatabase server x: " + c.shown + "\r\n";

  reset(30, 100);
  set_error_output_is_console(false);
  CaptureStderr();
  OUTERR(report);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(err, shown);
  EXPECT_TRUE(testing_support::holds_no_control(err));

  // The same report again, now with the console as the error output.
  reset(30, 100);
  set_error_output_is_console(true);
  con().screen.cursor_row = 0;
  con().screen.cursor_col = 0;
  CaptureStderr();
  OUTERR(report);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(con().after_exit, shown);
  EXPECT_TRUE(testing_support::holds_no_control(con().after_exit));
  // On the screen too the report's line stays whole: nothing moved the
  // cursor back over it.
  std::string row;
  for (int col = 0; col < 100; ++col) append_utf8(row, con().screen.at(1, col).ch);
  // Skips the leading CR LF and stops at the next line break. The position found counts from the
  // start of the text, so 2 is taken off: with "\r\nabc\r\n" the break is at 5 and the length is
  // 3.
  const std::string first_line = shown.substr(2, shown.find_first_of("\r\n", 2) - 2);
  // A line of at most 100 bytes takes no more than 100 cells, so it fits the one row read above.
  ASSERT_LE(first_line.size(), 100u);
  EXPECT_EQ(row.substr(0, first_line.size()), first_line);
  set_error_output_is_console({});
}

// In a terminal of one byte a character (ISO-8859-1 here), no byte of the
// output is a C1 control either: the code page's letters become the set's
// letters or one-byte stand-ins.
TEST_P(HostileOutput, NoC1ControlInASingleByteSet) {
  const testing_support::HostileText& c = GetParam();
  std::array<char32_t, 256> latin1{};
  // In ISO-8859-1 a byte's value is its character's code point.
  for (int b = 0; b < 256; ++b) latin1[b] = static_cast<char32_t>(b);
  reset(30, 100);
  con().charset = std::make_shared<const TerminalCharset>("ISO-8859-1", latin1);
  set_error_output_is_console(false);
  CaptureStderr();
  // Passed through unchanged, 80 and 9F would be C1 controls. The set has Ç at C7 and the no-break
  // space at A0, but no ƒ, which becomes a question mark.
  OUTERR("\r\n" + c.text + "\x80\x9f\xff\r\n");
  const std::string err = GetCapturedStderr();
  for (std::size_t i = 0; i < err.size(); ++i) {
    const auto byte = static_cast<unsigned char>(err[i]);
    // A CR passes only with an LF right behind it, because alone it would take the cursor back
    // over the line. A tab passes too.
    const bool line_break = byte == '\n' || byte == '\t' || (byte == '\r' && i + 1 < err.size() && err[i + 1] == '\n');
    EXPECT_FALSE((byte < 0x20 && !line_break) || (byte >= 0x7F && byte < 0xA0)) << "byte " << i << " of " << err;
  }
  // Ç, ƒ and the no-break space of the page.
  EXPECT_EQ(err.substr(err.size() - 5), "\xc7?\xa0\r\n");
  set_error_output_is_console({});
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileOutput, testing::ValuesIn(testing_support::kHostileTexts),
                         testing_support::CaseName());

// --- the cancel keys -----------------------------------------------------------

TEST(CancelReport, ListsLevelsInnermostFirstAndKeepsTheExitStatus) {
  struct Case {
    const char* name;
    const char* bytes;  // what the terminal sends
    bool break_signal;
  };
  // Alt+C arrives as ESC and the letter. The literal is split because c is a hex digit and would
  // become part of the escape. Ctrl+Break sends no bytes and is raised through the device's flag.
  const Case cases[] = {{"Alt+C",
                         "\x1b"
                         "c",
                         false},
                        {"Ctrl+Break", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeDevice device;
    testing_support::FakeClock clock;
    reset(30, 100, &device, &clock);
    install_cancel_report();
    set_error_output_is_console(false);
    if (*c.bytes) device.pending.emplace_back(c.bytes);
    device.break_flag = c.break_signal;
    const Screen before = con().screen;
    CaptureStderr();
    int status = -1;
    try {
      // The report cuts the path down to "main.cpp", and leaves out "in" for READMODAL, which has
      // no file.
      CallFrame main_("MAIN", 77, "/src/chat/main.cpp");
      CallFrame modal("READMODAL", 0);
      CallFrame hot("(b)MAIN", 12, "/src/chat/main.cpp");
      // The cancel key acts inside this read: Quit is thrown from it, so the failure on the next
      // line is not reached.
      INKEY(0);
      ADD_FAILURE() << "the cancel key did not end the process";
    } catch (const Quit& q) {
      status = q.status;
    }
    EXPECT_EQ(GetCapturedStderr(),
              "\r\nCancelled at: (b)MAIN (12) in main.cpp\r\n"
              "READMODAL (0)\r\n"
              "MAIN (77) in main.cpp\r\n");
    // Cancelling leaves the status at 0, whereas choosing "Quit" in the error box ends with 1.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ERRORLEVEL(), 0);
    EXPECT_TRUE(process_ending());
    EXPECT_TRUE(con().screen == before) << "no box";
  }
  set_error_output_is_console({});
  reset_error_state();
}

}  // namespace
}  // namespace console
