// Prints how often two nicknames get the same colour, for a few hashes and
// palettes, over a list of nicknames people use (bench/data/nicknames.txt,
// or the file given): the share of all pairs of names that share a colour,
// the share that share a hue (a colour and its bright form look alike on
// many terminals), the share of the pairs of look-alike names (one letter
// more, less or other: "ann" and "anna", "luca" and "Luca", in the list
// and between each name and the variants people make of a name taken:
// a digit or an underscore after it, an underscore before it, capitalised,
// its last letter doubled) that share a colour, and the share of rooms of three and of five names with any two
// alike.
// A perfect hash gives 1/k of the pairs for k colours. The last line is the
// chat's own choice (chat/nick_colour.h).
//   build/bench/nick_colour_bench [FILE]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chat/nick_colour.h"
#include "console/base/unicode_text.h"

namespace {

using Hash = std::uint32_t (*)(std::string_view);

std::uint32_t byte_sum(std::string_view s) {
  std::uint32_t h = 0;
  for (const char c : s) h += static_cast<unsigned char>(c);
  return h;
}

std::uint32_t times_31(std::string_view s) {
  std::uint32_t h = 0;
  for (const char c : s) h = h * 31 + static_cast<unsigned char>(c);
  return h;
}

std::uint32_t times_33(std::string_view s) {
  std::uint32_t h = 5381;
  for (const char c : s) h = h * 33 + static_cast<unsigned char>(c);
  return h;
}

std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

struct Candidate {
  const char* name;
  Hash hash;
};

struct Palette {
  const char* name;
  std::vector<std::uint8_t> colours;
};

// A colour's hue: its foreground without the bright bit.
int hue(std::uint8_t colour) { return colour & 7; }

struct Figures {
  double pairs = 0, hue_pairs = 0, near_pairs = 0, rooms3 = 0, rooms5 = 0;
};

// One character more, less or other.
bool look_alike(const std::string& a, const std::string& b) {
  if (a.size() == b.size()) {
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return differ == 1;
  }
  const std::string& longer = a.size() > b.size() ? a : b;
  const std::string& shorter = a.size() > b.size() ? b : a;
  if (longer.size() != shorter.size() + 1) return false;
  std::size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  return shorter.compare(i, std::string::npos, longer, i + 1, std::string::npos) == 0;
}

// The share of rooms of `size` different names, drawn the same way every
// run, in which two names share a colour.
double rooms_alike(const std::vector<std::uint8_t>& colour_of, int size) {
  const std::size_t n = colour_of.size();
  std::mt19937 draw(20270104u);
  constexpr int kRooms = 20000;
  int alike = 0;
  std::vector<std::size_t> pick(static_cast<std::size_t>(size));
  for (int r = 0; r < kRooms && n >= pick.size(); ++r) {
    for (std::size_t k = 0; k < pick.size(); ++k) {
      bool fresh = false;
      while (!fresh) {
        pick[k] = draw() % n;
        fresh = true;
        for (std::size_t m = 0; m < k; ++m) fresh = fresh && pick[m] != pick[k];
      }
    }
    bool any = false;
    for (std::size_t a = 0; a < pick.size(); ++a)
      for (std::size_t b = a + 1; b < pick.size(); ++b) any = any || colour_of[pick[a]] == colour_of[pick[b]];
    alike += any;
  }
  return static_cast<double>(alike) / kRooms;
}

// The variants of a name taken that people make.
std::vector<std::string> variants(const std::string& name) {
  std::vector<std::string> out;
  for (char d = '1'; d <= '9'; ++d) out.push_back(name + d);
  out.push_back(name + "_");
  out.push_back("_" + name);
  std::string capital = name;
  if (capital[0] >= 'a' && capital[0] <= 'z') capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
  if (capital != name) out.push_back(capital);
  out.push_back(name + name.back());
  return out;
}

Figures measure(const std::vector<std::string>& names, const std::vector<std::uint8_t>& colour_of,
                const std::function<std::uint8_t(const std::string&)>& colour) {
  Figures f;
  const std::size_t n = names.size();
  long long same = 0, same_hue = 0, all = 0, near = 0, near_same = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      ++all;
      same += colour_of[i] == colour_of[j];
      same_hue += hue(colour_of[i]) == hue(colour_of[j]);
      if (look_alike(names[i], names[j])) {
        ++near;
        near_same += colour_of[i] == colour_of[j];
      }
    }
  for (std::size_t i = 0; i < n; ++i)
    for (const std::string& v : variants(names[i])) {
      ++near;
      near_same += colour(v) == colour_of[i];
    }
  f.pairs = all ? static_cast<double>(same) / static_cast<double>(all) : 0;
  f.hue_pairs = all ? static_cast<double>(same_hue) / static_cast<double>(all) : 0;
  f.near_pairs = near ? static_cast<double>(near_same) / static_cast<double>(near) : 0;
  f.rooms3 = rooms_alike(colour_of, 3);
  f.rooms5 = rooms_alike(colour_of, 5);
  return f;
}

void print(const char* palette, std::size_t k, const char* hash, const Figures& f) {
  std::printf("%-26s %2zu  %-12s %6.2f %%  %6.2f %%  %6.2f %%  %6.2f %%  %6.2f %%\n", palette, k, hash, 100 * f.pairs,
              100 * f.hue_pairs, 100 * f.near_pairs, 100 * f.rooms3, 100 * f.rooms5);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : BRIVOLA_SOURCE_DIR "/bench/data/nicknames.txt";
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  std::vector<std::string> names;  // as the chat keys them: code page bytes, cleaned and trimmed
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string key = chat::nick_key(console::to_code_page(console::decode_utf8(line)).text);
    if (!key.empty()) names.push_back(key);
  }
  std::printf("%zu nicknames from %s\n", names.size(), file.c_str());
  std::printf("%-26s %2s  %-12s %8s  %8s  %8s  %8s  %8s\n", "palette", "k", "hash", "pairs", "hue", "alike", "rooms/3",
              "rooms/5");

  // Colour values: bits 0-2 blue, green, red; bit 3 bright; on black.
  const Palette palettes[] = {
      {"all readable on black", {2, 3, 4, 5, 6, 7, 10, 12, 14, 15}},
      {"without dark magenta", {2, 3, 4, 6, 7, 10, 12, 14, 15}},
      {"without cyan or magenta", {2, 4, 6, 7, 10, 12, 14, 15}},
      {"bright only", {10, 12, 14, 15}},
  };
  const Candidate hashes[] = {
      {"byte sum", byte_sum},
      {"times 31", times_31},
      {"times 33", times_33},
      {"FNV-1a", fnv1a},
      {"FNV-1a mixed", chat::nick_hash},
  };
  for (const Palette& p : palettes) {
    for (const Candidate& h : hashes) {
      const auto colour = [&](const std::string& name) { return p.colours[h.hash(name) % p.colours.size()]; };
      std::vector<std::uint8_t> colour_of;
      for (const std::string& name : names) colour_of.push_back(colour(name));
      print(p.name, p.colours.size(), h.name, measure(names, colour_of, colour));
    }
  }
  std::vector<std::uint8_t> chosen;
  for (const std::string& name : names) chosen.push_back(chat::nick_colour_value(name));
  print("the chat's (nick_colour.h)", chat::nick_palette().size(), "",
        measure(names, chosen, [](const std::string& name) { return chat::nick_colour_value(name); }));
  return 0;
}
