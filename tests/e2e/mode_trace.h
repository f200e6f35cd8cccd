// DEC private modes in a program's output: which it changes and where it
// leaves them (with the cursor style), and the splitting of combined mode
// sequences for libvterm. libvterm keeps no record of modes it does not
// implement (metaSendsEscape, SGR mouse encoding), so "the terminal is
// restored at exit" reads the bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct ModeTrace {
  struct Mode {
    int number;
    bool first;  // the value the first change set
    bool last;   // the value the output leaves it at
  };
  std::vector<Mode> dec_modes;     // in order of their first change
  std::vector<int> cursor_styles;  // DECSCUSR parameters in order (none given: 0)
};

ModeTrace trace_modes(std::string_view output);

// Every mode left away from the terminal's default, as a readable line. A mode
// the table does not know is taken to have started at the opposite of its
// first change.
std::vector<std::string> modes_left_changed(const ModeTrace& trace);

// libvterm acts on the first parameter of "CSI ? Pm h" only; xterm on all of
// them. The splitter rewrites "CSI ? 1049;25 h" as "CSI ? 1049 h CSI ? 25 h"
// for libvterm, keeping a sequence cut short at the end of one read for the
// next.
class DecModeSplitter {
 public:
  std::string feed(std::string_view in);

 private:
  std::string carry_;
};

}  // namespace e2e
