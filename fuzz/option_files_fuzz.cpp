// Fuzz target for the option files, includes and all: the input is a small
// tree of files in a temporary directory of the target's own. Byte 0 holds
// one bit per file: anyone may write to it. The rest is the files' texts,
// parted by NULs: 0.cnf, 1.cnf, d/2.cnf, d/3.cnf, where "@" stands for the
// tree's directory (so "!include @1.cnf" and "!includedir @d" reach them).
// No other path leaves the tree but to the working directory: a '/' of the
// input is read as '_' and an input with ".." is passed over. Reading the
// first file ends, with entries of those files only, or with an error that
// names one of them.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "config/option_files.h"
#include "config/settings.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
  if (!ok) std::abort();
}

// The tree's directory, removed when the fuzzer ends.
struct Tree {
  std::string dir;
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "brivola-option-fuzz-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    dir = pattern + "/";
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
};

const std::string& tree() {
  static const Tree t;
  return t.dir;
}

bool in_tree(std::string_view text) { return text.substr(0, tree().size()) == tree() || text.rfind('/', 0) != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size == 0 || input.find("..") != std::string_view::npos) return 0;
  const std::string& root = tree();
  // The same four files every time, each written whole again below.
  static const bool made = fs::create_directory(root + "d");
  (void)made;
  const char* const names[] = {"0.cnf", "1.cnf", "d/2.cnf", "d/3.cnf"};
  std::size_t at = 1;
  for (int i = 0; i < 4; ++i) {
    const std::string path = root + names[i];
    if (at > size) {
      // A file this input does not give is not there.
      std::error_code ignored;
      fs::remove(path, ignored);
      continue;
    }
    std::string text;
    for (; at < size && data[at] != 0; ++at) {
      if (data[at] == '@') text += root;
      else text += data[at] == '/' ? '_' : static_cast<char>(data[at]);
    }
    ++at;
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), data[0] & (1 << i) ? 0666 : 0644);
  }

  config::OptionFiles read;
  try {
    read = config::read_option_files({root + "0.cnf"});
  } catch (const config::SettingError& e) {
    check(in_tree(e.source.file) && e.source.variable.empty());
    return 0;
  }
  for (const config::OptionEntry& e : read.entries) {
    check(in_tree(e.file) && e.line >= 1 && !e.name.empty());
    for (char c : e.name) check(c != '_' && !(c >= 'A' && c <= 'Z'));
  }
  for (const std::string& w : read.warnings) check(in_tree(w));
  // The same entries through the settings: every value read is also
  // checked (read once: the files' reading is the costly part).
  try {
    config::settings_from([](std::string_view) { return std::optional<std::string>(); }, std::move(read));
  } catch (const config::SettingError& e) {
    check(in_tree(e.source.file) && !e.message().empty());
  }
  return 0;
}
