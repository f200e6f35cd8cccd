// The mode scan behind the restore check, and the splitting of combined mode
// sequences that libvterm would otherwise read only in part.
#include "tests/e2e/mode_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

TEST(ModeTrace, FindsWhereEachModeIsLeft) {
  struct Case {
    const char* name;
    const char* output;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"nothing", "plain text \x1b[31m", {}},
      {"set and reset in one sequence each", "[?1049;1006h..[?1006;1049l", {}},
      {"one of two left", "[?1000;1036h[?1000l", {"?1036 (metaSendsEscape) left set"}},
      {"autowrap off", "[?7l", {"?7 (autowrap) left reset"}},
      {"hidden then shown", "[?25l[?25h", {}},
      {"unknown mode takes the first change as leaving its default", "[?9999h", {"?9999 left set"}},
      {"unknown mode put back", "[?9999l[?9999h", {}},
      {"cursor style reset without a parameter", "[5 q[ q", {}},
      {"cursor style left", "[0 q[2 q", {"cursor shape left at DECSCUSR 2 (the default is 0)"}},
      {"a sequence cut at the end", "[?1049h[?1049", {"?1049 (alternate screen) left set"}},
      {"other CSI ignored", "[8;30;100t[2J[?6n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modes_left_changed(trace_modes(c.output)), c.left);
  }
}

TEST(DecModeSplitter, SplitsCombinedModesWhereverTheReadsAreCut) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"text and other sequences pass", "ab\x1b[31mc\x1b[?25l\x1b[6n\x1bOP", "ab\x1b[31mc\x1b[?25l\x1b[6n\x1bOP"},
      {"set", "\x1b[?1049;25h", "\x1b[?1049h\x1b[?25h"},
      {"reset between text", "x\x1b[?1006;1000;1036ly", "x\x1b[?1006l\x1b[?1000l\x1b[?1036ly"},
      {"empty field dropped", "\x1b[?7;;25l", "\x1b[?7l\x1b[?25l"},
      {"other finals kept whole", "\x1b[?1;2$p\x1b[8;30;100t", "\x1b[?1;2$p\x1b[8;30;100t"},
      {"ESC ESC", "\x1b\x1b[?1;2h", "\x1b\x1b[?1h\x1b[?2h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      DecModeSplitter whole;
      EXPECT_EQ(whole.feed(c.in), c.out);
    }
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      DecModeSplitter s;
      std::string out = s.feed(c.in.substr(0, cut));
      out += s.feed(c.in.substr(cut));
      EXPECT_EQ(out, c.out);
    }
    DecModeSplitter bytes;
    std::string out;
    for (char ch : c.in) out += bytes.feed(std::string(1, ch));
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace e2e
