// The code page's letter case: each upper-case letter folds to the small
// letter the page has for it, and everything else, letters whose other case
// the page lacks among them, stays itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/base/unicode_text.h"

namespace console {
namespace {

std::string hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

TEST(CaseFold, TheCodePagesCapitalsFoldToTheirSmallLetters) {
  struct Pair {
    const char* name;
    unsigned char upper, lower;
  } const pairs[] = {
      {"A a", 'A', 'a'},           {"Z z", 'Z', 'z'},           {"C cedilla", 0x80, 0x87}, {"U diaeresis", 0x9A, 0x81},
      {"E acute", 0x90, 0x82},     {"A diaeresis", 0x8E, 0x84}, {"A ring", 0x8F, 0x86},    {"AE", 0x92, 0x91},
      {"O diaeresis", 0x99, 0x94}, {"N tilde", 0xA5, 0xA4},     {"sigma", 0xE4, 0xE5},     {"phi", 0xE8, 0xED},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(hex(static_cast<unsigned char>(fold_case(static_cast<char>(p.upper)))), hex(p.lower));
    EXPECT_EQ(hex(static_cast<unsigned char>(fold_case(static_cast<char>(p.lower)))), hex(p.lower));
  }
}

TEST(CaseFold, OtherBytesStayThemselves) {
  struct Same {
    const char* name;
    unsigned char byte;
  } const same[] = {
      // Small letters whose capital the page lacks, and capitals whose
      // small letter it lacks.
      {"a circumflex", 0x83},
      {"a grave", 0x85},
      {"y diaeresis", 0x98},
      {"a acute", 0xA0},
      {"sharp s", 0xE1},
      {"micro sign", 0xE6},
      {"alpha", 0xE0},
      {"pi", 0xE3},
      {"Gamma", 0xE2},
      {"Theta", 0xE9},
      {"Omega", 0xEA},
      // No letters at all.
      {"digit", '7'},
      {"underscore", '_'},
      {"at", '@'},
      {"bracket", '['},
      {"ordinal a", 0xA6},
      {"superscript n", 0xFC},
      {"frame corner", 0xC9},
      {"frame line", 0xCD},
      {"no-break space", 0xFF},
      {"nul", 0x00},
      {"the smiling face position", 0x01},
      {"the house position", 0x7F},
  };
  for (const Same& s : same) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(hex(static_cast<unsigned char>(fold_case(static_cast<char>(s.byte)))), hex(s.byte));
  }
  // Folding once is enough: a folded byte folds to itself.
  for (int b = 0; b < 256; ++b) {
    const char folded = fold_case(static_cast<char>(b));
    EXPECT_EQ(fold_case(folded), folded) << hex(static_cast<unsigned char>(b));
  }
}

}  // namespace
}  // namespace console
