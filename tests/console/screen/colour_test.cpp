// Colour strings: one entry to a value, a value to its text form, and the
// five-entry colour setting that SETCOLOR reads and writes.
#include <gtest/gtest.h>

#include "console/base/state.h"
#include "console/screen/colour.h"

namespace console {
namespace {

// Checks colour strings in both directions and then the setting built from them. The entry table
// feeds colour_value, the next tests compare colour_text with fixed strings and send all 256
// values through both functions, and the ColourSetting tests drive SETCOLOR, which returns the
// setting as it was before the call. That setting lives in the shared console state, so the
// fixture resets it before each test, while calls inside one test build on each other.
struct EntryCase {
  const char* name;
  const char* entry;
  int value;  // -1: nothing usable
};

// A value is background times 16 plus foreground, and on each side blue is 1, green 2, red 4 and
// bright 8. So "rg+/r" is 4 + 2 + 8 = 14 in front and 4 behind, 4 * 16 + 14 = 78. Plus brightens
// the foreground and star the background wherever they stand in the entry.
const EntryCase kEntries[] = {
    {"title yellow", "rg+/n", 14},
    {"clock yellow on green", "rg+/g", 46},
    {"frame bright blue, no slash means black background", "b+", 9},
    {"footer yellow on red", "rg+/r", 78},
    {"own messages bright cyan", "gb+/n", 11},
    {"times bright white", "w+/n", 15},
    {"letters in either order and case", "Gr+/N", 14},
    {"upper case", "W+/R", 0x4F},
    {"black on white", "N/W", 112},
    {"standard", "W/N", 7},
    {"inverse alone", "I", 0x70},
    {"inverse keeps bright markers", "I+*", 0xF8},
    {"inverse ends the foreground part", "IR", 0x70},
    {"letters after inverse add to the background", "IB", 0x70},
    {"black on black", "X", 0},
    {"black on black keeps bright markers", "X+*", 0x88},
    {"x after letters clears them", "W/BX", 0},
    {"u is blue on its side", "U", 1},
    {"u on the background side", "W/U", 0x17},
    {"numbers per side", "7/1", 0x17},
    {"number with bright bit", "15/9", 0x9F},
    {"number above 15 is ignored", "16/1", 0x10},
    {"overlong number is ignored", "0099999999999999999999/2", 0x20},
    {"plus alone is grey", "+", 8},
    {"star alone is a bright black background", "*", 0x80},
    {"plus anywhere", "+rg/n", 14},
    {"plus after the slash still brightens the foreground", "r/g+", 0x2C},
    {"star before the slash still brightens the background", "*r/b", 0x94},
    {"n clears its side but not plus", "rgN+", 8},
    {"n on background", "w/rN", 7},
    {"unknown characters and spaces skipped", " r?g + / z n ", 14},
    {"empty", "", -1},
    {"only unknown characters", "?? zq", -1},
    {"slash alone is black on black", "/", 0},
};

TEST(ColourValue, DecodesEntries) {
  for (const auto& row : kEntries) {
    SCOPED_TRACE(row.name);
    const auto value = colour_value(row.entry);
    if (row.value < 0) {
      // The dereference is evaluated when the expectation fails, that is, when a value is present,
      // so an empty optional is not read here.
      EXPECT_FALSE(value.has_value()) << int(*value);
    } else {
      // ASSERT leaves the test before the dereference below could read an empty optional.
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, row.value);
    }
  }
}

TEST(ColourText, WritesLettersInBgrOrderWithMarkers) {
  // In 0x5D the foreground 13 is bright 8 plus red 4 plus blue 1, written "BR+", and the
  // background 5 is "BR".
  const std::pair<int, const char*> cases[] = {
      {14, "GR+/N"}, {7, "W/N"},    {112, "N/W"},   {0, "N/N"},      {6, "GR/N"},      {46, "GR+/G"},
      {78, "GR+/R"}, {11, "BG+/N"}, {0x80, "N/N*"}, {0xFF, "W+/W*"}, {0x5D, "BR+/BR"}, {0x31, "B/BG"},
  };
  for (auto [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(colour_text(static_cast<std::uint8_t>(value)), text);
  }
}

// Value 0 matters here too: its text "N/N" must decode to 0 and not count as an empty entry.
TEST(ColourText, EveryValueSurvivesTheRoundTrip) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(colour_value(colour_text(static_cast<std::uint8_t>(v))), v);
  }
}

class ColourSetting : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
};

TEST_F(ColourSetting, StartsWithTheFiveDefaultsAndReturnsTheOldForm) {
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(SETCOLOR("rg+/n"), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(SETCOLOR(), "GR+/N,N/W,N/N,N/N,N/W");
}

TEST_F(ColourSetting, EmptyEntriesAndUnknownOnesKeepTheirColours) {
  SETCOLOR(",,R/B");
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,R/B,N/N,N/W");
  // The third entry still shows R/B afterwards, because a blank entry keeps the colour from the
  // previous call, not the default.
  SETCOLOR("??,  ,,G/N");
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,R/B,G/N,N/W");
}

TEST_F(ColourSetting, SecondEntryAlsoSetsTheFifthUnlessGivenLater) {
  SETCOLOR(",R/W");
  EXPECT_EQ(SETCOLOR(), "W/N,R/W,N/N,N/N,R/W");
  SETCOLOR(",G/W,,,B/W");
  EXPECT_EQ(SETCOLOR(), "W/N,G/W,N/N,N/N,B/W");
}

TEST_F(ColourSetting, MoreEntriesLengthenTheListAndEmptyStringRestoresFive) {
  // The seventh entry is blank and has no earlier colour to keep, so it comes out as N/N.
  SETCOLOR("W/N,N/W,N/N,N/N,N/W,R/N,,G/N");
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W,R/N,N/N,G/N");
  SETCOLOR("B/N");
  SETCOLOR("");
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
}

TEST_F(ColourSetting, StandardEntryIsSelectedAfterEverySetting) {
  con().selected_colour = 1;
  SETCOLOR(",R/N");
  EXPECT_EQ(con().selected_colour, 0);
}

}  // namespace
}  // namespace console
