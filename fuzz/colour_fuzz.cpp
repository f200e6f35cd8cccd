// Fuzz target for colour strings: the input is one colour setting as a
// user or the program might write it. Every entry that decodes must read
// back the same from its text form, case must not matter, the setting must
// take exactly the entries that decode (the enhanced one also becoming the
// unselected one), and a setting read back and set again must not change.
// A field's four colours come from a colour string in the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/state.h"
#include "console/editor/get.h"
#include "console/screen/colour.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> entries(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto comma = text.find(',');
    out.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  console::SETCOLOR("");  // the start-up setting, whatever the input before left

  // Each entry alone.
  const auto parts = entries(input);
  std::vector<std::optional<std::uint8_t>> decoded;
  for (std::string_view entry : parts) {
    const auto value = console::colour_value(entry);
    decoded.push_back(value);
    check(console::colour_value(ascii_upper(entry)) == value);
    if (!value) continue;
    const std::string text = console::colour_text(*value);
    check(text.find('/') != std::string::npos && text.find(',') == std::string::npos);
    check(console::colour_value(text) == value);
  }

  // The whole setting.
  std::vector<std::uint8_t> expected = console::kDefaultColours;
  if (input.empty()) {
    // An empty string restores the start-up setting.
  } else {
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      if (!decoded[i]) continue;
      if (i >= expected.size()) expected.resize(i + 1, 0);
      expected[i] = *decoded[i];
      if (i == 1) expected[4] = *decoded[i];
    }
  }
  console::SETCOLOR(input);
  check(console::con().colours == expected);
  check(console::selected_colour() == expected[0]);
  const std::string shown = console::SETCOLOR();
  check(entries(shown).size() == expected.size());
  check(console::SETCOLOR(shown) == shown);
  check(console::con().colours == expected);

  // A field's colours: four entries, each readable again.
  console::GET get(0, 0, {}, "F");
  get.colorSpec(std::string(input));
  const auto field_colours = entries(get.colorSpec());
  check(field_colours.size() == 4);
  for (int i = 0; i < 4; ++i) check(console::colour_value(field_colours[static_cast<std::size_t>(i)]) == get.colour(i));
  return 0;
}
