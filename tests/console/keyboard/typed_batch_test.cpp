// Keys read together reach the terminal together: a paste into a field
// costs one screen update per read of the terminal, not one per character,
// while a key typed alone still shows as soon as it is handled.
#include <gtest/gtest.h>

#include <string>

#include "tests/console/editor/editor_fixture.h"

namespace console::editor_test {
namespace {

// A field as wide as the chat's message field, on a terminal that records
// what it is sent.
class WideField : public Editor {
 protected:
  FakeDevice device;
  std::string var = std::string(70, ' ');
  GetList list;

  void SetUp() override {
    start(&device);
    SETPOS(27, 18);
    list.push_back(make_get([this](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  }
};

TEST_F(WideField, APasteIsDrawnOnceForEachReadOfTheTerminal) {
  // 64 KiB of words, handed over 4 KiB at a time as a pty does.
  std::string text;
  for (int i = 0; text.size() < 65'536 - 1; ++i) text += (i % 7 == 6) ? ' ' : static_cast<char>('a' + i % 26);
  text += 'Z';
  const std::string bytes = "\x1b[200~" + text + "\x1b[201~";
  std::size_t reads = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 4096, ++reads) device.pending.push_back(bytes.substr(at, 4096));
  int writes = -1;
  std::string shown;
  script.then([&] {
    writes = device.writes;
    shown = text_at(27, 18, 70);
    keys({ESC});
  });
  const int before = device.writes;
  READMODAL(list);
  EXPECT_EQ(shown, text.substr(0, 69) + "Z") << "the full field, its last cell overwritten by each character";
  // The field's first drawing (the cursor hidden, the field, the cursor
  // shown), then one update per read.
  EXPECT_LE(writes - before, 3 + static_cast<int>(reads)) << "of " << text.size() << " characters";
  EXPECT_NE(device.written.rfind('Z'), std::string::npos);
}

// Keys handed over one at a time each show before the next is read.
TEST_F(WideField, KeysReadOneAtATimeEachReachTheTerminal) {
  for (const char* key : {"a", "b", "c", "\x7f", "\x1b[D"}) device.pending.emplace_back(key);
  int writes = -1;
  script.then([&] {
    writes = device.writes;
    keys({ENTER});
  });
  const int before = device.writes;
  READMODAL(list);
  EXPECT_EQ(writes - before, 3 + 5) << "the field's first drawing, then one write per key";
  EXPECT_EQ(var.substr(0, 3), "ab ");
}

}  // namespace
}  // namespace console::editor_test
