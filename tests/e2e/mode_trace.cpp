// Scans output bytes for mode changes; see mode_trace.h.
#include "tests/e2e/mode_trace.h"

#include <algorithm>

namespace e2e {
namespace {

struct KnownMode {
  int number;
  // The value modes_left_changed compares a mode's final state with; a wrong entry here would make
  // a restored mode look changed, or the reverse.
  bool on_by_default;
  const char* name;
};

// xterm's defaults for the modes a full-screen program commonly touches.
constexpr KnownMode kKnownModes[] = {
    {1, false, "application cursor keys"}, {7, true, "autowrap"},
    {25, true, "cursor visible"},          {47, false, "alternate screen"},
    {66, false, "application keypad"},     {1000, false, "mouse button reports"},
    {1002, false, "mouse drag reports"},   {1003, false, "mouse motion reports"},
    {1004, false, "focus reports"},        {1005, false, "UTF-8 mouse encoding"},
    {1006, false, "SGR mouse encoding"},   {1015, false, "urxvt mouse encoding"},
    {1036, false, "metaSendsEscape"},      {1047, false, "alternate screen"},
    {1049, false, "alternate screen"},     {2004, false, "bracketed paste"},
};

// The pointer refers to the static table, so it stays valid for the whole run. A number outside
// the table gives nullptr, and the caller then derives the default from the trace.
const KnownMode* find_known(int number) {
  for (const auto& m : kKnownModes) {
    if (m.number == number) return &m;
  }
  return nullptr;
}

// Splits "1049;25" into numbers; an empty field counts as 0.
std::vector<int> numbers(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  for (char c : params) {
    if (c == ';') {
      out.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      // Capping after each digit keeps the next value * 10 within int: the largest intermediate
      // result is 10,000,009.
      value = std::min(value * 10 + (c - '0'), 1'000'000);
    }
  }
  // The last field has no ';' after it, so it is pushed here. The result therefore holds at least
  // one number ("" gives {0}), which makes front() valid for a cursor style without a parameter.
  out.push_back(value);
  return out;
}

// The first value is fixed when a mode appears and later changes touch only the last one:
// resetting and then setting mode 25 leaves first = false, last = true, in a single entry.
void record(ModeTrace& trace, int number, bool on) {
  auto it = std::find_if(trace.dec_modes.begin(), trace.dec_modes.end(),
                         [&](const ModeTrace::Mode& m) { return m.number == number; });
  if (it == trace.dec_modes.end()) {
    trace.dec_modes.push_back({number, on, on});
  } else {
    it->last = on;
  }
}

}  // namespace

ModeTrace trace_modes(std::string_view out) {
  ModeTrace trace;
  std::size_t i = 0;
  while (i + 1 < out.size()) {
    if (out[i] != '\x1b' || out[i + 1] != '[') {
      ++i;
      continue;
    }
    // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E.
    std::size_t j = i + 2;
    const std::size_t params_start = j;
    while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3F) ++j;
    std::string_view params = out.substr(params_start, j - params_start);
    const std::size_t inter_start = j;
    while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2F) ++j;
    std::string_view inter = out.substr(inter_start, j - inter_start);
    // A sequence without its final byte has no effect yet, so it is not recorded.
    if (j >= out.size()) break;  // cut short at the end of the output
    const char final = out[j];
    if (final < 0x40 || final > 0x7E) {  // not a CSI after all; resume after ESC [
      i += 2;
      continue;
    }
    if (inter.empty() && !params.empty() && params[0] == '?' && (final == 'h' || final == 'l')) {
      for (int n : numbers(params.substr(1))) record(trace, n, final == 'h');
    } else if (inter == " " && final == 'q' && (params.empty() || (params[0] >= '0' && params[0] <= '9'))) {
      // DECSCUSR takes one parameter, so further fields are ignored; "CSI SP q" records 0.
      trace.cursor_styles.push_back(numbers(params).front());
    }
    i = j + 1;
  }
  return trace;
}

std::vector<std::string> modes_left_changed(const ModeTrace& trace) {
  std::vector<std::string> out;
  for (const auto& m : trace.dec_modes) {
    const KnownMode* known = find_known(m.number);
    // For an unknown mode the default is the opposite of its first change: a lone "CSI ? 9999 h"
    // has first = true, so the default is taken as off and the mode is reported as left set.
    const bool by_default = known ? known->on_by_default : !m.first;
    if (m.last != by_default) {
      std::string line = "?" + std::to_string(m.number);
      if (known) line += std::string(" (") + known->name + ")";
      line += m.last ? " left set" : " left reset";
      out.push_back(line);
    }
  }
  if (!trace.cursor_styles.empty() && trace.cursor_styles.back() != 0) {
    out.push_back("cursor shape left at DECSCUSR " + std::to_string(trace.cursor_styles.back()) +
                  " (the default is 0)");
  }
  return out;
}

std::string DecModeSplitter::feed(std::string_view in) {
  // The held-back bytes begin at their ESC, so parsing restarts there and carry_ is the sole state
  // between calls.
  std::string data = carry_;
  data.append(in);
  carry_.clear();
  std::string out;
  std::size_t i = 0;
  while (i < data.size()) {
    if (data[i] != '\x1b') {
      out += data[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j < data.size() && data[j] == '[') ++j;
    // Requiring j == i + 2 accepts '?' after "ESC [" but not directly after ESC. Only the full
    // three-byte prefix gives j == i + 3, which the tests below rely on.
    if (j < data.size() && data[j] == '?' && j == i + 2) ++j;
    const std::size_t params = j;
    if (j == i + 3) {
      while (j < data.size() && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';')) ++j;
    }
    if (j >= data.size()) {  // cut short: wait for the rest
      carry_ = data.substr(i);
      if (carry_.size() > 64) {  // not a mode sequence after all
        out += carry_;
        carry_.clear();
      }
      break;
    }
    const char final = data[j];
    const std::string_view p(data.data() + params, j - params);
    // A sequence with a single parameter has no ';' and takes the other branch, passing through
    // unchanged.
    if (j >= i + 3 && (final == 'h' || final == 'l') && p.find(';') != std::string_view::npos) {
      std::size_t start = 0;
      while (start <= p.size()) {
        std::size_t end = p.find(';', start);
        if (end == std::string_view::npos) end = p.size();
        if (end > start) out.append("\x1b[?").append(p.substr(start, end - start)).append(1, final);
        // After the last field, start becomes p.size() + 1, which ends the loop.
        start = end + 1;
      }
      i = j + 1;
    } else {
      out.append(data, i, j - i);  // as it came; resume at the first byte not taken
      // The byte at j is left for the next round because it may be an ESC opening its own
      // sequence, as in ESC ESC. Since j is at least i + 1, the loop still moves on.
      i = j;
    }
  }
  return out;
}

}  // namespace e2e
