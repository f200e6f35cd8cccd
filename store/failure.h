// The database failure behind the program's end: the library's or server's
// own error number and text of the last connect or statement that failed,
// with the endpoint it concerned, so the user can be told, after the error
// report, why it came and what to look at. The password is never part of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace store {

enum class FailurePhase { Connect, SelectDb, Statement };

// One endpoint tried (an address of a name, a server of a list) and how it
// failed there.
struct EndpointFailure {
  std::string host;  // the address or name tried
  int port = 3306;
  std::string socket;  // the local socket tried instead of TCP; empty: none
  unsigned code = 0;
  std::string sqlstate;
  int system_error = 0;
  std::string text;
  bool timed_out = false;
  bool operator==(const EndpointFailure&) const = default;
};

struct Failure {
  FailurePhase phase = FailurePhase::Statement;
  unsigned code = 0;  // the error number; 0 for a refusal of the program's own
  std::string text;   // the library's or server's text, or the refusal's
  std::string host;
  int port = 3306;
  std::string hint;        // for a refusal of the program's own: what to look at
  bool timed_out = false;  // the wait for the server ran out (the system's own error may not say so)
  std::string socket;      // the local socket tried instead of TCP; empty: none
  // The SQLSTATE the server or library gave; empty for a refusal of the
  // program's own.
  std::string sqlstate;
  // The system's error under the library's (errno; Winsock's on Windows);
  // 0: none.
  int system_error = 0;
  // The settings ask for TLS or no session: a mode of REQUIRED or stricter,
  // or a pinned fingerprint.
  bool tls_asked = false;
  bool pinned = false;  // a certificate fingerprint is pinned (BRIVOLA_SSL_FP)
  // The session was encrypted. A connect the library failed made no
  // session: the report says nothing of it then.
  bool tls_used = false;
  // Every endpoint tried, in order, the one above last: several addresses
  // of a name, several servers of a list; one entry (the connection's) for
  // a failure on a connection already open. Filled from the fields above
  // when recorded without.
  std::vector<EndpointFailure> tried;
};

// The run's one failure record. Written only where a failure arises: the
// wrappers (keep_outcome in mysql_api.cpp, the connect in
// mysql_connect.cpp) and connect_first_ready (server_list.cpp), which lists
// the servers it tried. The objects' lError flags are set from the same
// outcomes (tmysql.cpp); they say that a call failed, this says what and
// where. docs/design.md has the table of who reads what.
//
// Keeps a failure. A "server has gone away" (2006) after another failure is
// its consequence, not news: the earlier one stays.
void record_failure(Failure failure);
// A call that went through: nothing is failing any more.
void clear_failure();
// After several servers were tried one after the other: the kept failure
// (the last server's) lists the endpoints of them all. Nothing without a
// kept failure.
void list_tried(std::vector<EndpointFailure> tried);

// The kept failure, for a caller that decides by it (a time-out, the
// endpoints tried); nullopt when the last call went through.
std::optional<Failure> last_failure();
// What the user is told of the kept failure: its failure_report, empty when
// nothing is kept. The one reading of the record for a report.
std::string cause_report();

// Keeps the failure kept at its making and puts it back at its end,
// whatever happened between: for a connection of the program's own beside
// the chat's (the wait for a cluster's commits), whose failures are no
// cause of the run's end and whose successes clear none of the chat's.
class FailureKept {
 public:
  FailureKept() : kept_(last_failure()) {}
  ~FailureKept();
  FailureKept(const FailureKept&) = delete;
  FailureKept& operator=(const FailureKept&) = delete;

 private:
  std::optional<Failure> kept_;
};

// The system's error number in the library's text of a failure to reach
// the server ("... (111)", "..., system error: 110"); 0 when it names none.
// The library gives it nowhere else.
int system_error_in(unsigned code, const std::string& text);

// The lines for the error output: "Database server HOST port PORT: error
// CODE: TEXT" ("HOST socket PATH" for a local socket); a line of details
// (SQLSTATE, the system error, TLS asked and used); when more than one
// endpoint was tried, a line for each; and, when there is one, "Look at:
// ..." naming the settings.
std::string failure_report(const Failure& failure);

}  // namespace store
