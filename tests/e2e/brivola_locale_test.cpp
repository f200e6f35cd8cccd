// build/brivola in a terminal that does not speak UTF-8: in an ISO-8859-1
// locale every cell is one byte of that set (the frame in ASCII stand-ins)
// and the letters typed in it are read as that set's; a locale whose set
// has characters of several bytes is refused at start. The locales are
// made by the test (localedef into a private LOCPATH), so the machine's own
// do not matter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

// A locale of its own in dir: "it_IT.ISO-8859-1" and the like.
::testing::AssertionResult make_locale(const std::string& dir, const std::string& source, const std::string& charset) {
  const std::string name = source + "." + charset;
  const std::string command =
      "localedef -i " + source + " -f " + charset + " '" + dir + "/" + name + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << "could not make " << name;
  return ::testing::AssertionSuccess();
}

std::vector<std::pair<std::string, std::string>> locale_env(const std::string& dir, const std::string& name) {
  return {{"LOCPATH", dir}, {"LANG", name}, {"LC_ALL", name}};
}

constexpr FrameChars kAsciiDoubleFrame{"+", "=", "+", "|", "+", "+"};

TEST(BrivolaLocale, ALatin1TerminalGetsOneByteACellAndItsLettersAreRead) {
  testing_support::TempDir locales;
  ASSERT_TRUE(make_locale(locales.path(), "it_IT", "ISO-8859-1"));
  ChatDatabase db;
  Options o = chat_options(db.name(), locale_env(locales.path(), "it_IT.ISO-8859-1"));
  o.latin1 = true;
  o.timeout = kChatRunBudget;
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "carla", "sala"));
  ASSERT_TRUE(wait_for_chat(term));
  expect_frame(term, 1, 0, 26, 99, kAsciiDoubleFrame, 0x09);

  // Typed as Latin-1 bytes (the harness turns the UTF-8 here into them).
  term.send("Però è così, È vero");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, "Però è così, E vero"); }, "the text in the field"));
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "Però è così, E vero"); }, "the post in the view"));
  // Stored as the program's code page, as every client stores it.
  EXPECT_EQ(db.messages(), std::vector<std::string>{"carla|sala|Per\x95 \x8a cos\x8d, E vero"});
  // Nothing of UTF-8 went to the terminal: è is the one byte E8.
  const std::string& out = term.output();
  EXPECT_NE(out.find("\xE8"), std::string::npos);
  EXPECT_EQ(out.find('\xC3'), std::string::npos) << "no UTF-8 lead byte of a Latin-1 letter";
  EXPECT_EQ(out.find('\xE2'), std::string::npos) << "no UTF-8 lead byte of a frame glyph";

  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
}

TEST(BrivolaLocale, ASetOfSeveralBytesACharacterIsRefusedBeforeAnythingIsWritten) {
  testing_support::TempDir locales;
  ASSERT_TRUE(make_locale(locales.path(), "ja_JP", "EUC-JP"));
  Options o = chat_options("e2e_unused", locale_env(locales.path(), "ja_JP.EUC-JP"));
  o.timeout = Millis(10'000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(),
            "\nUnrecoverable error 10001: Can't allocate console (the locale's character set EUC-JP is not one this "
            "program can write: use a UTF-8 or a single-byte locale)\n");
  EXPECT_EQ(term.output(), "") << "no escape bytes";
  EXPECT_TRUE(term.terminal_restored());
}

}  // namespace
}  // namespace e2e
