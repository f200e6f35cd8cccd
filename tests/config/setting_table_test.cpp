// The table of settings against what users read: the README's settings
// table names the same settings with the same defaults, the listing shows
// every one, and each row's two names are the same name.
#include "config/setting_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace config {
namespace {

// The rows of the README's table under "## Settings": variable, option
// names, default, as written.
struct ReadmeRow {
  // Empty when the first cell quotes no word.
  std::string variable;
  // In the order written, since the first one must be the setting's own option name.
  std::vector<std::string> options;
  // Kept whole: the table's default is only searched for inside it, so the cell may say more than
  // the bare value.
  std::string default_cell;
};

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  // Starts behind the row's leading '|', so "| a | b |" gives " a " and " b ". Blanks are kept,
  // and text after the last bar is dropped.
  std::size_t start = 1;
  for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(line.substr(start, bar - start));
  return out;
}

// The words in backticks of a cell, each cut at a '='.
std::vector<std::string> quoted_names(const std::string& cell) {
  std::vector<std::string> out;
  for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
    const std::size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    const std::string word = cell.substr(open + 1, close - open - 1);
    // Without a '=' find() returns npos and the whole word is kept; `port=N` gives "port".
    out.push_back(word.substr(0, word.find('=')));
    // Moves on to the closing backtick, so that the next search starts behind it and does not take
    // it for an opening one.
    open = close;
  }
  return out;
}

std::vector<ReadmeRow> readme_rows() {
#ifdef _WIN32
  std::ifstream in("Z:" BRIVOLA_SOURCE_DIR "/README.md");  // wine's drive for the Unix root
#else
  std::ifstream in(BRIVOLA_SOURCE_DIR "/README.md");
#endif
  std::vector<ReadmeRow> rows;
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    // Judged again at each second-level heading, so the next one ends the section. Deeper headings
    // begin with "###", do not match "## " and leave it open.
    if (line.rfind("## ", 0) == 0) in_section = line == "## Settings";
    // Requiring a backtick in the first cell passes over the table's header and the dashes under
    // it.
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> c = cells(line);
    if (c.size() < 3) continue;
    const std::vector<std::string> variable = quoted_names(c[0]);
    rows.push_back({variable.empty() ? "" : variable[0], quoted_names(c[1]), c[2]});
  }
  return rows;
}

TEST(SettingTable, TheReadmeTableNamesEverySettingAndNoOther) {
  const std::vector<ReadmeRow> readme = readme_rows();
  // Stops here, as a README that was not found would otherwise be reported once per setting.
  ASSERT_FALSE(readme.empty()) << "no settings table under \"## Settings\" in README.md";
  std::set<std::string> readme_variables, table_variables, readme_options;
  std::map<std::string, const ReadmeRow*> by_variable;
  for (const ReadmeRow& r : readme) {
    readme_variables.insert(r.variable);
    // Points into readme, which is const and outlives the map, so the pointers stay valid.
    by_variable[r.variable] = &r;
    readme_options.insert(r.options.begin(), r.options.end());
  }
  for (const Setting& s : setting_table()) {
    SCOPED_TRACE(s.option);
    EXPECT_TRUE(readme_options.count(s.option)) << "the option's name is not in the README's table";
    // A setting may have no environment variable; then only its option name is looked for.
    if (!s.variable) continue;
    table_variables.insert(s.variable);
    const auto row = by_variable.find(s.variable);
    if (row == by_variable.end()) continue;  // reported below
    const std::vector<std::string>& options = row->second->options;
    EXPECT_TRUE(!options.empty() && options[0] == s.option) << "the README's row gives another option name first";
    // A secret's default is not compared with the README's cell.
    if (s.kind != Kind::Secret) {
      EXPECT_NE(row->second->default_cell.find(default_text(s)), std::string::npos)
          << "the README's default is not " << default_text(s) << ": " << row->second->default_cell;
    }
  }
  // Equality works both ways: it catches a setting that the README lacks and a README row that the
  // table lacks.
  EXPECT_EQ(readme_variables, table_variables);
}

TEST(SettingTable, EachRowsNamesAgreeAndAreUnique) {
  std::set<std::string> variables, options;
  for (const Setting& s : setting_table()) {
    SCOPED_TRACE(s.option);
    EXPECT_TRUE(options.insert(s.option).second) << "an option named twice";
    if (!s.variable) continue;
    EXPECT_TRUE(variables.insert(s.variable).second) << "a variable named twice";
    std::string expected = "BRIVOLA_";
    // The variable is the option in capitals with '-' as '_', behind the prefix: "ssl-ca" would
    // give BRIVOLA_SSL_CA.
    for (const char* c = s.option; *c; ++c) expected += *c == '-' ? '_' : static_cast<char>(std::toupper(*c));
    EXPECT_EQ(s.variable, expected);
    // Compares addresses, so the lookup must return the very row of the table and not a copy.
    EXPECT_EQ(setting_named(s.option), &s);
  }
  EXPECT_EQ(setting_named("socket-of-another-program"), nullptr);
}

TEST(SettingTable, TheListingShowsEverySettingWithinEightyColumns) {
  const std::string listing = settings_listing();
  std::istringstream lines(listing);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79u) << line;
  // Each setting takes exactly two lines.
  EXPECT_EQ(count, static_cast<int>(2 * setting_table().size()));
  for (const Setting& s : setting_table()) {
    SCOPED_TRACE(s.option);
    const std::string head = std::string("  ") + (s.variable ? s.variable : "-");
    // The blank after the name keeps a variable from matching a longer one that begins with it.
    const std::size_t at = listing.find(head + " ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = listing.substr(at, listing.find('\n', at) - at);
    EXPECT_NE(line.find(std::string(" ") + s.option + " "), std::string::npos) << line;
    // The default must be the last thing on the line, so the line's tail of that length is
    // compared.
    EXPECT_EQ(line.substr(line.size() - default_text(s).size()), default_text(s)) << line;
    if (s.kind == Kind::Secret && s.default_value) {
      // Searches the whole listing, not just the setting's own line, so the value may not turn up
      // in a description either.
      EXPECT_EQ(listing.find(s.default_value), std::string::npos) << "a built-in secret is never shown";
    }
  }
  EXPECT_NE(listing.find("      seconds to connect (1 to 3600)\n"), std::string::npos) << listing;
}

}  // namespace
}  // namespace config
