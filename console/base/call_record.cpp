// The record of active calls, one per thread.
#include "console/base/call_record.h"

#include <algorithm>
#include <cstring>

namespace console {

namespace {
thread_local std::vector<CallLevel> t_calls;
}  // namespace

// index_ takes the size before the push, which is the position the new level gets. Only the
// pointers to name and module are kept, so their text must outlive the level.
CallFrame::CallFrame(const char* name, int line, const char* module) : index_(t_calls.size()) {
  t_calls.push_back({name, line, module});
}

// After a reset() inside the frame its level is already gone: cut back to
// where the frame began, never below.
CallFrame::~CallFrame() {
  if (t_calls.size() > index_) t_calls.resize(index_);
}

void CallFrame::at(int line) {
  // clear_call_levels() may have removed the level while the frame lives; the check keeps the
  // write inside the vector.
  if (index_ < t_calls.size()) t_calls[index_].line = line;
}

const std::vector<CallLevel>& call_levels() { return t_calls; }

void clear_call_levels() { t_calls.clear(); }

std::string PROCNAME(int level) {
  const auto& l = call_levels();
  if (level < 0 || level >= static_cast<int>(l.size())) return "";
  // Counts back from the end: with three levels, level 0 reads index 2 and level 2 reads index 0.
  return l[l.size() - 1 - static_cast<std::size_t>(level)].name;
}

int PROCLINE(int level) {
  const auto& l = call_levels();
  if (level < 0 || level >= static_cast<int>(l.size())) return 0;
  return l[l.size() - 1 - static_cast<std::size_t>(level)].line;
}

std::string call_lines(int from, std::string_view prefix, std::string_view open, bool module, std::string_view suffix) {
  const auto& l = call_levels();
  std::string lines;
  // The index is unsigned, so it is tested before it is decremented. With 5 levels and from 2, i
  // starts at 3 and entries 2, 1 and 0 are written; a from of 5 or more writes nothing.
  for (std::size_t i = l.size() - std::min(l.size(), static_cast<std::size_t>(std::max(from, 0))); i-- > 0;) {
    lines += prefix;
    lines += l[i].name;
    lines += open;
    lines += std::to_string(l[i].line) + ")";
    if (module && l[i].module) {
      const char* slash = std::strrchr(l[i].module, '/');
      lines += " in ";
      lines += slash ? slash + 1 : l[i].module;
    }
    lines += suffix;
  }
  return lines;
}

}  // namespace console
