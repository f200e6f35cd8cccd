// The record of active calls: one level per running procedure of the
// program, read by the error report ("Called from ...") and by PROCNAME.
// Each thread keeps its own: a connection used on a worker thread must not
// push into the levels the main thread is reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// One running procedure in the record of active calls.
struct CallLevel {
  const char* name;
  int line;
  const char* module;
};

// One level per running procedure: construct at the top of the procedure.
class CallFrame {
 public:
  explicit CallFrame(const char* name, int line = 0, const char* module = nullptr);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  void at(int line);  // the line being run

 private:
  std::size_t index_;  // its level, counted from the outermost
};

// Levels counted from the innermost (0); "" and 0 beyond the outermost.
std::string PROCNAME(int level = 0);
int PROCLINE(int level = 0);
const std::vector<CallLevel>& call_levels();  // outermost first, this thread's
void clear_call_levels();                     // this thread's; reset() calls it

// The levels from `from` (counted from the innermost) outwards as report
// text, one entry per level: prefix, the name, open, the line, ")", with
// module " in " and the file's base name, then suffix.
std::string call_lines(int from, std::string_view prefix, std::string_view open, bool module, std::string_view suffix);

// A procedure of the program: one level, and the line being run.
#define BRV_PROC(name) ::console::CallFrame brv_call_frame_(name, __LINE__, __FILE__)
#define BRV_LINE() brv_call_frame_.at(__LINE__)

}  // namespace console
