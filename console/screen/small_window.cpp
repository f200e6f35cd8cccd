// The small-window notice: wordings from the longest to the shortest, each
// wrapped at blanks; the first whose words and lines fit is shown.
#include "console/screen/small_window.h"

#include <algorithm>

namespace console {

namespace {

// Joins a size's parts so that "100 × 30" is never split across lines.
constexpr char16_t kGlue = u'\x01';
constexpr std::uint8_t kNoticeColour = 0x0E;  // yellow on black, as the program's prompts
// Windows narrower than this get no margin: every column counts.
constexpr int kMarginFrom = 24;

std::u16string number(int n) {
  std::u16string s;
  for (char ch : std::to_string(n)) s += static_cast<char16_t>(ch);
  return s;
}

// "100 × 30" (width first, as windows are measured), or "100×30" when tight.
std::u16string size_text(TermSize size, bool tight) {
  return number(size.cols) + (tight ? u"×" : std::u16string{kGlue, u'×', kGlue}) + number(size.rows);
}

std::vector<std::u16string> wordings(TermSize need, TermSize have) {
  const std::u16string n = size_text(need, false), h = size_text(have, false);
  const std::u16string nt = size_text(need, true), ht = size_text(have, true);
  return {
      u"Brivola needs a window of at least " + n + u";\nthis one is " + h + u".\nEnlarge it, or press Esc to leave.",
      u"Window too small: " + n + u" needed, " + h + u" here. Enlarge it or press Esc.",
      u"Need " + nt + u", have " + ht + u". Esc: leave",
      u"Need " + nt,
  };
}

// Words wrapped into lines of at most width, a new line also at each line
// break of the text; empty when a word is too long.
std::vector<std::u16string> wrap(const std::u16string& text, int width) {
  std::vector<std::u16string> lines;
  std::u16string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(u" \n", start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string word = text.substr(start, end - start);
    std::replace(word.begin(), word.end(), kGlue, u' ');
    if (static_cast<int>(word.size()) > width) return {};
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? u"" : u" ") + word;
    if (end < text.size() && text[end] == u'\n') {
      lines.push_back(line);
      line.clear();
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::u16string> small_window_lines(TermSize need, TermSize have) {
  if (have.rows <= 0 || have.cols <= 0) return {};
  const int width = have.cols >= kMarginFrom ? have.cols - 2 : have.cols;
  const std::vector<std::u16string> texts = wordings(need, have);
  for (const auto& text : texts) {
    auto lines = wrap(text, width);
    if (!lines.empty() && static_cast<int>(lines.size()) <= have.rows) return lines;
  }
  // Not even that fits: the size needed, cut into the cells there are.
  const std::u16string last = size_text(need, true);
  std::vector<std::u16string> lines;
  for (std::size_t at = 0; at < last.size() && static_cast<int>(lines.size()) < have.rows;
       at += static_cast<std::size_t>(have.cols))
    lines.push_back(last.substr(at, static_cast<std::size_t>(have.cols)));
  return lines;
}

Screen small_window_notice(TermSize need, TermSize have) {
  Screen s(std::max(have.rows, 0), std::max(have.cols, 0));
  s.cursor_shape = SC_NONE;
  const auto lines = small_window_lines(need, have);
  const int top = (have.rows - static_cast<int>(lines.size())) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = top + static_cast<int>(i);
    const int left = (have.cols - static_cast<int>(lines[i].size())) / 2;
    for (std::size_t k = 0; k < lines[i].size(); ++k)
      if (s.inside(row, left + static_cast<int>(k)))
        s.at(row, left + static_cast<int>(k)) = Cell{lines[i][k], kNoticeColour};
  }
  return s;
}

}  // namespace console
