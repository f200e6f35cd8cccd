// The host setting read as a list of servers, and the text shown for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/host_list.h"

namespace config {
namespace {

// One setting text and its expected reading. An empty host list doubles as the mark of a malformed
// text; only then does error_part matter.
struct Case {
  const char* name;
  const char* text;
  std::vector<Endpoint> hosts;  // empty: malformed
  const char* error_part = "";
};

TEST(HostList, EntriesPortsAndFaults) {
  // A port that is not written stays std::nullopt and is not filled in here, so "h" and "h:3306"
  // remain different. The ports 1, 65535, 0 and 65536 try both sides of each limit.
  const Case cases[] = {
      {"one name", "db.example.org", {{"db.example.org", std::nullopt}}},
      {"one with port", "127.0.0.1:3307", {{"127.0.0.1", 3307}}},
      {"three nodes", "127.0.0.1:1,127.0.0.2,h:65535", {{"127.0.0.1", 1}, {"127.0.0.2", std::nullopt}, {"h", 65535}}},
      {"blanks around entries", " a:1 , b ", {{"a", 1}, {"b", std::nullopt}}},
      {"bare ipv6", "::1", {{"::1", std::nullopt}}},
      {"bracketed ipv6 with port", "[::1]:3306,[fe80::1%eth0]", {{"::1", 3306}, {"fe80::1%eth0", std::nullopt}}},
      {"empty setting", "", {}, "an empty entry"},
      {"trailing comma", "a:1,", {}, "an empty entry"},
      {"empty in the middle", "a,,b", {}, "an empty entry"},
      {"port zero", "a:0", {}, "no port from 1 to 65535 in \"a:0\""},
      {"port too big", "a:65536", {}, "no port"},
      {"port not a number", "a:33o6", {}, "no port"},
      {"empty port", "a:", {}, "no port"},
      {"no host", ":3306", {}, "no host before the port"},
      {"unclosed bracket", "[::1:3306", {}, "no closing bracket"},
      {"text after bracket", "[::1]3306", {}, "text after the bracket"},
      {"empty brackets", "[]:1", {}, "no address between the brackets"},
      {"stray bracket", "a]:1", {}, "a stray bracket"},
      {"bracket inside brackets", "[a[b]:1", {}, "a stray bracket"},
      {"blank inside a name", "db one:3306", {}, "a blank or control character in the host \"db one\""},
      {"blank inside brackets", "[ ::1]:1", {}, "a blank or control character"},
      {"control character", "db\x01", {}, "a blank or control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostList list = parse_host_list(c.text);
    // Compared for malformed texts too: one bad entry voids the whole list, so "a:1," yields no
    // host although "a:1" alone is good.
    EXPECT_EQ(list.hosts, c.hosts);
    if (c.hosts.empty()) EXPECT_NE(list.error.find(c.error_part), std::string::npos) << list.error;
    else EXPECT_EQ(list.error, "");
  }
}

// The entry's own port wins, then the default passed in, then 3306: {"db", none} gives "db:5000"
// with 5000 passed and "db:3306" with none. An IPv6 address gets its brackets back, so that the
// colon before the port can be told from its own.
TEST(HostList, EndpointTextFillsInTheDefaultPort) {
  EXPECT_EQ(endpoint_text({"127.0.0.1", 4000}, 5000), "127.0.0.1:4000");
  EXPECT_EQ(endpoint_text({"db", std::nullopt}, 5000), "db:5000");
  EXPECT_EQ(endpoint_text({"db", std::nullopt}, std::nullopt), "db:3306");
  EXPECT_EQ(endpoint_text({"::1", 3306}, std::nullopt), "[::1]:3306");
}

}  // namespace
}  // namespace config
