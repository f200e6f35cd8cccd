// The chat on a message table an administrator gave more columns, named
// like the members and operations of the store layer's results and put
// before, among and after the table's own, which are reordered too: the
// refresh, the history pages and a post work as on the table schema.sql
// makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "tests/chat/chat_driver.h"
#include "tests/support/db_support.h"
#include "tests/support/layer_names.h"
#include "tests/support/screen_check.h"

namespace chat {
namespace {

using namespace console;
using testing_support::text_at;

// The message area's text of rows 2..25, from the top, trailing blanks cut.
std::vector<std::string> area_messages() {
  std::vector<std::string> out;
  for (int row = 2; row <= 25; ++row) out.push_back(rtrim(text_at(con().screen, row, 28, 70)));
  return out;
}

// The messages m<first>..m<last>, oldest first, below blank rows.
std::vector<std::string> shown(int first, int last) {
  std::vector<std::string> out(static_cast<std::size_t>(24 - (last - first + 1)), "");
  for (int i = first; i <= last; ++i) out.push_back("m" + std::to_string(i));
  return out;
}

class ExtraColumns : public store_test::StoreDb {
 protected:
  chat_test::ChatDriver chat;

  void SetUp() override {
    StoreDb::SetUp();
    if (HasFatalFailure()) return;
    chat.clock.time = {9, 30, 0};
    chat.script.outside_read = [] {};  // the pauses take no step
    chat.start();
    chat.connect_to(database);
  }

  void TearDown() override {
    chat.finish();
    StoreDb::TearDown();
  }
};

TEST_F(ExtraColumns, ColumnsNamedLikeTheLayersOwnNamesLeaveTheChatAsItIs) {
  for (int i = 1; i <= 40; ++i)
    exec("INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('bob','r','m" + std::to_string(i) + "',NOW())");
  std::string alter = "ALTER TABLE brivola";
  const char* const places[] = {" FIRST", " AFTER utente", " AFTER messaggio", ""};
  const char* const types[] = {"TINYINT", "VARCHAR(20) NOT NULL DEFAULT 'extra'", "DATETIME", "INT NOT NULL DEFAULT 7"};
  for (std::size_t i = 0; i < testing_support::kLayerNames.size(); ++i)
    alter += std::string(i ? "," : "") + " ADD COLUMN `" + testing_support::kLayerNames[i] + "` " + types[i % 4] +
             places[i % 4];
  // And a column of a name of its own, the table's own columns reordered.
  exec(alter + ", ADD COLUMN colore VARCHAR(8) FIRST, MODIFY COLUMN adesso DATETIME NOT NULL FIRST");

  chat_test::ChatDriver::login("al", "r");
  chat.press(K_F5);
  chat.then([] { EXPECT_EQ(area_messages(), shown(17, 40)) << "the refresh"; });
  chat.press(K_CTRL_UP);
  chat.then([] { EXPECT_EQ(area_messages(), shown(1, 16)) << "a page back"; });
  chat.press(K_CTRL_DOWN);
  chat.then([] { EXPECT_EQ(area_messages(), shown(17, 40)) << "forward to the live view"; });
  chat.post("m41");
  chat.then([] { EXPECT_EQ(area_messages(), shown(18, 41)) << "after a post"; });
  chat.press(K_ESC);
  chat.run();
  EXPECT_EQ(number("SELECT COUNT(*) FROM brivola WHERE messaggio='m41' AND utente='al' AND `destroy`='extra'"), 1);
}

}  // namespace
}  // namespace chat
