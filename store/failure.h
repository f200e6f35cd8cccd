// The database failure behind the program's end: the library's or server's
// own error number and text of the last connect or statement that failed,
// with the endpoint it concerned, so the user can be told, after the error
// report, why it came and what to look at. The password is never part of it.
#pragma once

#include <optional>
#include <string>

namespace store {

enum class FailurePhase { Connect, SelectDb, Statement };

struct Failure {
  FailurePhase phase = FailurePhase::Statement;
  unsigned code = 0;  // the error number; 0 for a refusal of the program's own
  std::string text;   // the library's or server's text, or the refusal's
  std::string host;
  int port = 3306;
  bool encrypted = false;  // the session was encrypted (or the TLS setting in force asked for it)
  std::string hint;        // for a refusal of the program's own: what to look at
  bool timed_out = false;  // the wait for the server ran out (the system's own error may not say so)
  std::string socket;      // the local socket tried instead of TCP; empty: none
};

// Keeps a failure. A "server has gone away" (2006) after another failure is
// its consequence, not news: the earlier one stays.
void record_failure(Failure failure);
// A call that went through: nothing is failing any more.
void clear_failure();
std::optional<Failure> last_failure();

// The lines for the error output: "Database server HOST port PORT: error
// CODE: TEXT" ("HOST socket PATH" for a local socket) and, when there is
// one, "Look at: ..." naming the settings.
std::string failure_report(const Failure& failure);

}  // namespace store
