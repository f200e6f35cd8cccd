// The hot-key registry (SETKEY): registering, replacing and removing.
#include <gtest/gtest.h>

#include <optional>

#include "console/editor/hot_keys.h"
#include "tests/console/editor/editor_fixture.h"

namespace console {
namespace {

using namespace editor_test;  // NOLINT(google-build-using-namespace): the fixture's names

TEST_F(Editor, SetkeyRegistersReplacesAndRemoves) {
  auto tagged = [](bool tag) {
    return HotKeyBlock([tag](std::string, int, std::string) -> std::optional<bool> { return tag; });
  };
  auto call = [](const std::optional<HotKeyBlock>& b) { return (*b)("", 0, ""); };
  EXPECT_FALSE(SETKEY(F5).has_value());
  EXPECT_FALSE(SETKEY(F5, tagged(true)).has_value());
  ASSERT_TRUE(SETKEY(F5).has_value());
  EXPECT_EQ(call(SETKEY(F5)), true);
  auto replaced = SETKEY(F5, tagged(false));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(call(replaced), true);
  EXPECT_EQ(call(SETKEY(F5)), false);
  auto removed = SETKEY(F5, std::nullopt);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(call(removed), false);
  EXPECT_FALSE(SETKEY(F5).has_value());
  // An empty callback removes as well.
  SETKEY(F6, tagged(true));
  EXPECT_TRUE(SETKEY(F6, HotKeyBlock{}).has_value());
  EXPECT_FALSE(SETKEY(F6).has_value());
  // Key 0 cannot be registered.
  EXPECT_FALSE(SETKEY(0, tagged(true)).has_value());
  EXPECT_FALSE(SETKEY(0).has_value());
}

}  // namespace
}  // namespace console
