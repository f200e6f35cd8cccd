// build/brivola's command line: --help and --version answer without a
// terminal (no controlling terminal, output to a pipe, TERM unset) and
// without reading the settings; any other argument is named in one line with
// status 2, before the terminal is touched; a real terminal is left as it
// was. And the settings the program reads (config/setting_table.h, and every
// BRIVOLA_ name in the program's sources) are each in --help, the manual
// page and the README's table, and those list no setting the program lacks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/setting_table.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/case_name.h"
#include "tests/support/hostile_text.h"
#include "tests/support/prerequisite.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace e2e {
namespace {

struct Finished {
  int status = -1;  // exit status; -1 when ended by a signal or killed
  std::string out, err;
};

// build/brivola with `args`, in a session of its own (so it has no
// controlling terminal), standard input /dev/null, standard output and error
// on pipes (or standard output on `stdout_path`), TERM unset and `env` set
// on top of the test's environment. Killed after 10 s.
Finished run_without_terminal(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env = {},
                              const char* stdout_path = nullptr) {
  Finished run;
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  // A name set in env, the last time it is set there, wins over the test's own.
  auto set_later = [&](const std::string& entry, std::size_t from) {
    const std::string name = entry.substr(0, entry.find('='));
    for (std::size_t i = from; i < env.size(); ++i)
      if (env[i].first == name) return true;
    return false;
  };
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0 && !set_later(*e, 0)) environment.emplace_back(*e);
  for (std::size_t i = 0; i < env.size(); ++i)
    if (!set_later(env[i].first + "=", i + 1)) environment.push_back(env[i].first + "=" + env[i].second);
  std::vector<std::string> argv_text = {brivola_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) argv.push_back(a.data());
  for (std::string& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int to = stdout_path ? ::open(stdout_path, O_WRONLY) : out[1];
    ::dup2(in, 0);
    ::dup2(to, 1);
    ::dup2(err[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  if (open_fds > 0) {
    ADD_FAILURE() << "brivola did not end within 10 s";
    ::kill(pid, SIGKILL);
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

using testing_support::read_file;

const std::string kVersionLine = std::string("brivola ") + BRIVOLA_PROJECT_VERSION + "\n";
const std::string kUsage = "Usage: brivola [--help | --version]\n";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  int status;
  std::string out_starts;  // what standard output begins with ("" for nothing at all)
  std::string err;         // standard error, whole
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

std::string unknown(const std::string& shown) {
  return "brivola: unknown argument \"" + shown + "\"; see brivola --help\n";
}

const ArgumentCase kArgumentCases[] = {
    {"help", {"--help"}, {}, 0, kUsage, ""},
    {"version", {"--version"}, {}, 0, kVersionLine, ""},
    // Neither reads the settings: a wrong one must not stop them.
    {"help despite a bad setting", {"--help"}, {{"BRIVOLA_PORT", "abc"}}, 0, kUsage, ""},
    {"version despite a bad setting", {"--version"}, {{"BRIVOLA_SSL_MODE", "SOMETIMES"}}, 0, kVersionLine, ""},
    {"the first option decides", {"--help", "--version"}, {}, 0, kUsage, ""},
    {"the first option decides the other way", {"--version", "--help"}, {}, 0, kVersionLine, ""},
    {"misspelt option", {"--hlep"}, {}, 2, "", unknown("--hlep")},
    {"short option", {"-h"}, {}, 2, "", unknown("-h")},
    {"an option's value", {"--help=all"}, {}, 2, "", unknown("--help=all")},
    {"empty argument", {""}, {}, 2, "", unknown("")},
    {"unknown after a good one", {"--version", "extra"}, {}, 2, "", unknown("extra")},
    {"a word", {"chat.example.org"}, {}, 2, "", unknown("chat.example.org")},
    // A pasted escape sequence is shown, not obeyed by the terminal.
    {"control bytes", {"\x1b]0;x\x07\x7f"}, {}, 2, "", unknown("\\x1b]0;x\\x07\\x7f")},
    // No argument is still the chat: without a terminal it ends as always.
    {"no argument", {}, {}, 1, "", "\nUnrecoverable error 10001: Can't allocate console\n"},
};

class BrivolaArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(BrivolaArguments, AnswerWithoutATerminal) {
  const ArgumentCase& c = GetParam();
  const Finished run = run_without_terminal(c.args, c.env);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  if (c.out_starts.empty()) EXPECT_EQ(run.out, "");
  else EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0u) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "an escape sequence on standard output";
}

INSTANTIATE_TEST_SUITE_P(Cases, BrivolaArguments, ::testing::ValuesIn(kArgumentCases), testing_support::CaseName{});

TEST(BrivolaVersion, NamesTheProgramAndTheClientLibrary) {
  const Finished run = run_without_terminal({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::regex_match(run.out, std::regex(kVersionLine + "MariaDB Connector/C [0-9]+\\.[0-9]+\\.[0-9]+.*\n")))
      << run.out;
}

TEST(BrivolaArgumentOutput, TextThatCannotBeWrittenIsAFailure) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Finished run = run_without_terminal({option}, {}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "brivola: cannot write the text: No space left on device\n");
  }
}

// In a real terminal the options write their text and nothing else: no
// alternate screen, no cursor moves, and the line settings as they were.
TEST(BrivolaArgumentsInATerminal, LeaveTheTerminalAsItWas) {
  struct Case {
    const char* arg;
    int status;
    std::string output_starts;  // what the terminal shows (onlcr makes \n into \r\n)
    std::string err;
  };
  const Case cases[] = {
      {"--version", 0, "brivola " BRIVOLA_PROJECT_VERSION "\r\n", ""},
      {"--help", 0, "Usage: brivola [--help | --version]\r\n", ""},
      {"--bogus", 2, "", unknown("--bogus")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Options o;
    o.argv = {brivola_path(), c.arg};
    PtyTerminal term(o);
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, c.status) << term.exit_status().describe();
    EXPECT_EQ(term.stderr_text(), c.err);
    if (c.output_starts.empty()) EXPECT_EQ(term.output(), "");
    else EXPECT_EQ(term.output().rfind(c.output_starts, 0), 0u) << term.output();
    EXPECT_EQ(term.output().find('\x1b'), std::string::npos) << "an escape sequence to the terminal";
    EXPECT_TRUE(term.terminal_restored());
  }
}

// --- What comes from outside, in the messages before the terminal ----------

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A setting's value and an option file's name come back in the messages
// written before the terminal is taken: in the locale's characters, with
// every control character escaped, so a value set by mistake, or a file of
// someone else's, cannot act on the terminal.
TEST(BrivolaSettingMessages, ControlCharactersFromTheEnvironmentAndTheFilesAreShownEscaped) {
  testing_support::TempDir home;
  const std::string empty = home.path() + "/empty", config = home.path() + "/config",
                    odd = home.path() + "/odd\x1b]0;PWNED\x07";
  for (const std::string& dir : {empty, config, config + "/brivola", odd, odd + "/brivola"})
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
  write_file(config + "/brivola/my.cnf",
             "[client]\nhost = 127.0.0.1\nconnect-timeout = " + testing_support::kPwned + "\n");
  // Left out with a warning that names it: anyone may write to it.
  write_file(odd + "/brivola/my.cnf", "[client]\n");
  ASSERT_EQ(::chmod((odd + "/brivola/my.cnf").c_str(), 0666), 0);
  testing_support::TempDir locales;
  const bool latin1 =
      std::system(
          ("localedef -i it_IT -f ISO-8859-1 '" + locales.path() + "/it_IT.ISO-8859-1' >/dev/null 2>&1").c_str()) == 0;

  const std::string shown = testing_support::kPwnedShown;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    std::string err_starts;  // the message up to the reason
    bool utf8 = true;
  };
  const std::vector<std::pair<std::string, std::string>> utf8 = {{"LC_ALL", "C.UTF-8"}, {"XDG_CONFIG_HOME", empty}};
  std::vector<Case> cases = {
      {"a variable", {{"BRIVOLA_PORT", testing_support::kPwned}}, 2, "brivola: BRIVOLA_PORT=\"" + shown + "\": "},
      {"an option file's value",
       {{"XDG_CONFIG_HOME", config}},
       2,
       "brivola: " + config + "/brivola/my.cnf:3: connect-timeout=\"" + shown + "\": "},
      {"C1 controls as UTF-8 beside a letter",
       {{"BRIVOLA_PORT",
         "\xc3\xa9\xc2\x9b"
         "2J\xc2\x9d"}},
       2,
       "brivola: BRIVOLA_PORT=\"\xc3\xa9\\xc2\\x9b2J\\xc2\\x9d\": "},
      {"bytes of no UTF-8 character",
       {{"BRIVOLA_PORT",
         "\x9b"
         "2J\xff"}},
       2,
       "brivola: BRIVOLA_PORT=\"\\x9b2J\\xff\": "},
      {"an option file's name in a warning",
       {{"XDG_CONFIG_HOME", odd}},
       1,
       "brivola: " + home.path() + "/odd\\x1b]0;PWNED\\x07/brivola/my.cnf"},
  };
  if (latin1)
    cases.push_back({"C1 controls as ISO-8859-1 bytes beside a letter",
                     {{"LOCPATH", locales.path()},
                      {"LC_ALL", "it_IT.ISO-8859-1"},
                      {"BRIVOLA_PORT",
                       "\xe9\x9b"
                       "2J"}},
                     2,
                     "brivola: BRIVOLA_PORT=\"\xe9\\x9b2J\": ",
                     false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> env = utf8;
    env.insert(env.end(), c.env.begin(), c.env.end());
    env.emplace_back("HOME", home.path());
    const Finished run = run_without_terminal({}, env);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.err_starts, 0), 0u) << testing::PrintToString(run.err);
    if (c.utf8) {
      EXPECT_TRUE(testing_support::holds_no_control(run.err));
    }
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << testing::PrintToString(run.err);
  }
  if (!latin1) BRIVOLA_PREREQUISITE_MISSING() << "localedef could not make it_IT.ISO-8859-1: its case was left out";
}

// Refusals at start are said on the error output alone: the log is for
// failures of the error report itself.
TEST(BrivolaStartRefusals, LeaveNothingInTheLog) {
  struct Case {
    const char* name;
    bool terminal;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err;
  };
  const Case cases[] = {
      {"no terminal", false, {}, "\nUnrecoverable error 10001: Can't allocate console\n"},
      {"TERM unset",
       true,
       {{"TERM", ""}},
       "\nUnrecoverable error 10001: Can't allocate console (TERM is not set; set it to the terminal's type)\n"},
      {"TERM=dumb",
       true,
       {{"TERM", "dumb"}},
       "\nUnrecoverable error 10001: Can't allocate console (TERM=dumb: this terminal cannot place the cursor)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir state;
    std::vector<std::pair<std::string, std::string>> env = c.env;
    env.emplace_back("XDG_STATE_HOME", state.path());
    if (c.terminal) {
      Options o;
      o.argv = {brivola_path()};
      o.env = env;
      PtyTerminal term(o);
      ASSERT_TRUE(term.wait_for_exit());
      EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
      EXPECT_EQ(term.stderr_text(), c.err);
    } else {
      const Finished run = run_without_terminal({}, env);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(state.path() + "/brivola/error.log"))
        << read_file(state.path() + "/brivola/error.log");
  }
}

// --- The exit statuses, as documented and as measured --------------------------

// A document's exit statuses: each status with its text, lines joined.
using StatusTexts = std::map<int, std::string>;

// --help: "  N    text" and its continuation lines, up to a blank line.
StatusTexts help_statuses(const std::string& help) {
  StatusTexts out;
  const auto start = help.find("\nExit status:\n");
  if (start == std::string::npos) return out;
  std::istringstream in(help.substr(start + 14));
  std::string line;
  int status = -1;
  const std::regex entry("  ([0-9]+) +(.*)");
  std::smatch m;
  while (std::getline(in, line) && !line.empty()) {
    if (std::regex_match(line, m, entry)) out[status = std::stoi(m[1])] = m[2];
    else if (status >= 0) out[status] += " " + line.substr(line.find_first_not_of(' '));
  }
  return out;
}

// The manual page: the entries ".It N" of EXIT STATUS's list, the mdoc
// macros of an option read as the option ("--help").
StatusTexts manual_statuses() {
  StatusTexts out;
  const std::string page = read_file(BRIVOLA_SOURCE_DIR "/docs/brivola.1.in");
  const auto start = page.find("\n.Sh EXIT STATUS\n");
  if (start == std::string::npos) return out;
  std::istringstream in(page.substr(start + 1));
  std::string line;
  int status = -1;
  std::getline(in, line);
  while (std::getline(in, line) && line != ".El") {
    if (line.rfind(".It ", 0) == 0) {
      out[status = std::stoi(line.substr(4))] = "";
    } else if (status >= 0) {
      if (line.rfind(".Fl \\-", 0) == 0) line = "--" + line.substr(6);
      out[status] += (out[status].empty() ? "" : " ") + line;
    }
  }
  return out;
}

// The README: the list "  - N: text" in the "Ending" entry.
StatusTexts readme_statuses() {
  StatusTexts out;
  std::istringstream in(read_file(BRIVOLA_SOURCE_DIR "/README.md"));
  std::string line;
  bool in_ending = false;
  int status = -1;
  const std::regex entry("  - ([0-9]+): (.*)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("- Ending:", 0) == 0) {
      in_ending = true;
    } else if (in_ending && std::regex_match(line, m, entry)) {
      out[status = std::stoi(m[1])] = m[2];
    } else if (in_ending && status >= 0 && line.rfind("    ", 0) == 0) {
      out[status] += " " + line.substr(4);
    } else if (in_ending && status >= 0) {
      break;
    }
  }
  return out;
}

// The program at its login form (no server needed), ended by `key` or
// `signal`: its exit status.
int status_at_the_form(std::string_view key, int signal, std::vector<std::pair<std::string, std::string>> env = {}) {
  Options o;
  o.argv = {brivola_path()};
  o.env = std::move(env);
  o.timeout = Millis(20'000);
  PtyTerminal term(o);
  if (o.env.empty()) {
    EXPECT_TRUE(term.wait_for([&] { return term.contains("Room (stanza)") && term.cursor().row == 5; }, "the form"));
    if (!key.empty()) term.send(key);
    if (signal != 0) {
      EXPECT_EQ(::kill(term.pid(), signal), 0);
    }
  }
  EXPECT_TRUE(term.wait_for_exit());
  return term.exit_status().code;
}

// Every way out the documents name, measured: each document names it under
// the status the program gave, and lists no status the program never gives.
TEST(ExitStatusDocumented, HelpTheManualAndTheReadmeGiveTheStatusesTheProgramEndsWith) {
  struct Way {
    const char* word;  // how the documents name it
    int status;        // what the program gave
  };
  const std::vector<Way> ways = {
      {"Escape", status_at_the_form(keys::escape, 0)},
      {"Alt+C", status_at_the_form(keys::alt('c'), 0)},
      {"Ctrl+Break", status_at_the_form("", SIGINT)},
      {"SIGINT", status_at_the_form("", SIGINT)},
      {"SIGHUP", status_at_the_form("", SIGHUP)},
      {"SIGTERM", status_at_the_form("", SIGTERM)},
      {"failure", status_at_the_form("", 0, {{"TERM", "dumb"}})},
      {"setting", run_without_terminal({}, {{"BRIVOLA_PORT", "abc"}}).status},
      {"argument", run_without_terminal({"--bogus"}).status},
  };
  std::set<int> measured;
  for (const Way& way : ways) measured.insert(way.status);
  const std::pair<const char*, StatusTexts> documents[] = {
      {"--help", help_statuses(run_without_terminal({"--help"}).out)},
      {"the manual page", manual_statuses()},
      {"the README", readme_statuses()},
  };
  for (const auto& [document, statuses] : documents) {
    SCOPED_TRACE(document);
    ASSERT_FALSE(statuses.empty()) << "no exit statuses found";
    for (const auto& [status, text] : statuses)
      EXPECT_EQ(measured.count(status), 1u) << "a status the program never gave: " << status << " " << text;
    for (const Way& way : ways) {
      std::vector<int> naming;
      for (const auto& [status, text] : statuses)
        if (text.find(way.word) != std::string::npos) naming.push_back(status);
      EXPECT_EQ(naming, std::vector<int>{way.status}) << way.word << " ends with " << way.status;
    }
  }
}

// The keys of the chat screen that a user could not guess: the history keys,
// the read line's keys and the keys that post besides Enter.
TEST(KeysDocumented, HelpTheManualAndTheReadmeNameTheHistoryKeysAndEveryKeyThatPosts) {
  const std::pair<const char*, std::string> documents[] = {
      {"--help", run_without_terminal({"--help"}).out},
      {"the manual page", read_file(BRIVOLA_SOURCE_DIR "/docs/brivola.1.in")},
      {"the README", read_file(BRIVOLA_SOURCE_DIR "/README.md")},
  };
  for (const auto& [document, text] : documents) {
    for (const char* key :
         {"Ctrl+Up", "Alt+PgUp", "F7", "Ctrl+Down", "Alt+PgDn", "F8", "F6", "F9", "Ctrl+W", "PgUp", "PgDn", "Ctrl+C"})
      EXPECT_NE(text.find(key), std::string::npos) << document << " does not name " << key;
  }
}

// --- The settings, documented where a user looks ---------------------------

std::set<std::string> table_variables() {
  std::set<std::string> names;
  for (const config::Setting& row : config::setting_table())
    if (row.variable) names.emplace(row.variable);
  return names;
}

// Every BRIVOLA_ name in `text` that `pattern`'s first group finds.
std::set<std::string> names_in(const std::string& text, const std::regex& pattern) {
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

// The lines of the README's settings table (those that start with a variable).
std::string readme_table() {
  std::istringstream in(read_file(BRIVOLA_SOURCE_DIR "/README.md"));
  std::string line, table;
  while (std::getline(in, line))
    if (line.rfind("| `BRIVOLA_", 0) == 0) table += line + "\n";
  return table;
}

// The manual page's ENVIRONMENT section.
std::string manual_environment() {
  const std::string page = read_file(BRIVOLA_SOURCE_DIR "/docs/brivola.1.in");
  const auto start = page.find("\n.Sh ENVIRONMENT\n");
  const auto end = page.find("\n.Sh ", start + 1);
  if (start == std::string::npos || end == std::string::npos) return "";
  return page.substr(start, end - start);
}

TEST(SettingsDocumented, EveryRowInHelpTheManualAndTheReadme) {
  const std::string help = run_without_terminal({"--help"}).out;
  const std::string manual = manual_environment();
  const std::string readme = readme_table();
  ASSERT_FALSE(manual.empty()) << "no ENVIRONMENT section in docs/brivola.1.in";
  ASSERT_FALSE(readme.empty()) << "no settings table in README.md";
  for (const config::Setting& row : config::setting_table()) {
    const std::string variable(row.variable ? row.variable : ""), option(row.option),
        fallback(config::default_text(row));
    SCOPED_TRACE(option);
    if (!variable.empty()) {
      const std::regex help_row("\n  " + variable + " +" + option + " +" + fallback + "\n");
      EXPECT_TRUE(std::regex_search(help, help_row)) << "--help lacks the row of " << variable;
      EXPECT_NE(manual.find("\n.It Ev " + variable + " Pq Cm " + option + "\n"), std::string::npos)
          << "the manual page lacks " << variable;
      EXPECT_NE(readme.find("| `" + variable + "` | `" + option + "`"), std::string::npos)
          << "the README's table lacks " << variable;
    } else {
      EXPECT_NE(help.find("  " + option + " "), std::string::npos) << "--help lacks " << option;
      EXPECT_NE(manual.find("\n.It Cm " + option + "\n"), std::string::npos) << "the manual page lacks " << option;
      EXPECT_NE(readme.find("`" + option), std::string::npos) << "the README's table lacks " << option;
    }
  }
}

TEST(SettingsDocumented, NoDocumentNamesASettingTheProgramLacks) {
  const std::set<std::string> known = table_variables();
  const std::regex manual_entry("\n\\.It Ev (BRIVOLA_[A-Z_]+)");
  const std::regex readme_entry("^\\| `(BRIVOLA_[A-Z_]+)`", std::regex::multiline);
  const std::regex help_entry("\n  (BRIVOLA_[A-Z_]+) ");
  const std::pair<const char*, std::set<std::string>> documents[] = {
      {"the manual page", names_in(manual_environment(), manual_entry)},
      {"the README's table", names_in(readme_table(), readme_entry)},
      {"--help", names_in(run_without_terminal({"--help"}).out, help_entry)},
  };
  for (const auto& [document, names] : documents) {
    EXPECT_FALSE(names.empty()) << document;
    for (const std::string& name : names) EXPECT_EQ(known.count(name), 1u) << document << " names " << name;
  }
}

// A setting read outside the table (a getenv of its own somewhere) would
// escape the checks above: every BRIVOLA_ name in the program's sources is
// a row.
TEST(SettingsDocumented, TheProgramReadsNoVariableOutsideTheTable) {
  const std::set<std::string> known = table_variables();
  const std::regex name("\\b(BRIVOLA_[A-Z][A-Z_]*[A-Z])\\b");
  int files = 0;
  for (const char* folder : {"chat", "config", "console", "store"}) {
    const std::filesystem::path dir = std::filesystem::path(BRIVOLA_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".in") continue;
      ++files;
      for (const std::string& found : names_in(read_file(entry.path().string()), name))
        EXPECT_EQ(known.count(found), 1u) << entry.path() << " names " << found;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace e2e
