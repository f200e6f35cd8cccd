// The last database failure and the words that explain it.
#include "store/failure.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace store {

namespace {

// Keeps one failure for the whole process in a function-local static and turns it into the text
// the user reads. A recorded failure replaces the one before it, list_tried may then widen its
// endpoint list, and cause_report renders what is kept through failure_report, which takes the
// settings to look at from hint_for. FailureKept works on the same slot, putting back at its end
// the copy it took at its making. Nothing locks the slot, so its users must not reach it from
// several threads at once.
std::optional<Failure>& slot() {
  static std::optional<Failure> failure;
  return failure;
}

constexpr unsigned kGoneAway = 2006;

// A hint that came with the failure wins over the table of codes. A code without an entry gives an
// empty string, and failure_report then leaves out its "Look at:" line.
std::string hint_for(const Failure& f) {
  if (!f.hint.empty()) return f.hint;
  // The system's error: 110 timed out, 115 still in progress when the
  // connect time-out ended the wait; Windows' 10060 timed out.
  const bool timed_out = f.timed_out || f.system_error == 110 || f.system_error == 115 || f.system_error == 10060;
  switch (f.code) {
    case 2005:
      if (f.timed_out)
        return "BRIVOLA_HOST: the name server did not answer within BRIVOLA_CONNECT_TIMEOUT (see "
               "/etc/resolv.conf), or give the server's address";
      // Reached when the lookup itself was not marked as timed out. The wider test below still
      // counts, so 2005 with system error 110 gets the text about nothing answering, and with
      // system error 0 the question whether the server is running.
      [[fallthrough]];
    case 2002:
    case 2003:
      if (timed_out)
        return "BRIVOLA_HOST and BRIVOLA_PORT: nothing answered within BRIVOLA_CONNECT_TIMEOUT (a firewall "
               "may drop the packets)";
      return "BRIVOLA_HOST and BRIVOLA_PORT (or host and port in the option files): is the server running "
             "there and reachable?";
    case 2013:
    case kGoneAway:
    case 5013:
    case 5014:
      if (f.phase == FailurePhase::Connect)
        return "the server took the connection but did not answer within BRIVOLA_CONNECT_TIMEOUT";
      return "the server stopped answering within BRIVOLA_READ_TIMEOUT or BRIVOLA_WRITE_TIMEOUT, or the "
             "connection was cut";
    case 1045:
      // The note on secure transport is added only when TLS was neither asked for nor used, since
      // a session that had TLS cannot have been turned away for lacking it.
      if (!f.tls_asked && !f.tls_used)
        return "BRIVOLA_USER and BRIVOLA_PASSWORD (or user and password in the option files); a server "
               "with require_secure_transport=ON gives the same answer to a connection without TLS: "
               "BRIVOLA_SSL_MODE";
      return "BRIVOLA_USER and BRIVOLA_PASSWORD (or user and password in the option files)";
    case 2026:
      // With a pin, a server without TLS and a certificate of another
      // fingerprint both end here.
      if (f.pinned)
        return "BRIVOLA_SSL_FP (the fingerprint of the server's certificate; a pin needs TLS on the server), "
               "BRIVOLA_SSL_MODE, BRIVOLA_SSL_CA (the authority that signed the server's certificate) and "
               "BRIVOLA_HOST (a name the certificate holds)";
      return "BRIVOLA_SSL_MODE, BRIVOLA_SSL_CA (the authority that signed the server's certificate) and "
             "BRIVOLA_HOST (a name the certificate holds)";
    case 5010:
    case 2059:
      return "the server asks for the password by a method that hands it over, allowed only with the server's "
             "identity verified first: BRIVOLA_SSL_MODE=VERIFY_IDENTITY with BRIVOLA_SSL_CA, or BRIVOLA_SSL_FP";
    case 1044:
    case 1049: return "BRIVOLA_DATABASE (or database in the option files) and the account's rights on it";
    case 1146: return "the database lacks the message table: store/schema.sql makes it";
    case 1040:
    case 1203: return "the server has no room for another connection now";
    default: return "";
  }
}

// A number of decimal digits at `from` up to `end`; -1 for anything else.
int digits_at(const std::string& text, std::size_t from, std::size_t end) {
  // At most nine digits, so that the sum stays within an int: 999999999 fits, while a tenth digit
  // could overflow. An empty range is refused too, so no digits is told apart from the number 0.
  if (from >= end || end - from > 9) return -1;
  int n = 0;
  for (std::size_t i = from; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

std::string endpoint_text(const std::string& host, int port, const std::string& socket) {
  return host + (socket.empty() ? " port " + std::to_string(port) : " socket " + socket);
}

}  // namespace

int system_error_in(unsigned code, const std::string& text) {
  // Only the library's own errors of the way to the server carry one; a
  // server's text is the server's.
  if (code < 2000 || code >= 3000) return 0;
  constexpr std::string_view kNamed = "system error: ";
  // The last mention counts. Once the words are found the form in parentheses is not tried, and
  // without digits after them the -1 of digits_at becomes 0.
  if (const auto at = text.rfind(kNamed); at != std::string::npos) {
    std::size_t end = at + kNamed.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return std::max(digits_at(text, at + kNamed.size(), end), 0);
  }
  if (text.size() < 3 || text.back() != ')') return 0;
  const auto open = text.rfind('(');
  if (open == std::string::npos) return 0;
  // The range leaves out both parentheses: a text ending in "(111)" gives 111, one ending in
  // "(abc)" gives -1 and so 0.
  return std::max(digits_at(text, open + 1, text.size() - 1), 0);
}

void record_failure(Failure failure) {
  // With nothing kept yet, a 2006 is itself the news and is recorded like any other code.
  if (failure.code == kGoneAway && slot()) return;
  // The entry is copied from the fields before the move below empties them. A list the caller
  // filled is left as it is, so a kept failure names at least one endpoint.
  if (failure.tried.empty())
    failure.tried.push_back({failure.host, failure.port, failure.socket, failure.code, failure.sqlstate,
                             failure.system_error, failure.text, failure.timed_out});
  slot() = std::move(failure);
}

void list_tried(std::vector<EndpointFailure> tried) {
  // An empty list leaves the entry made by record_failure in place.
  if (slot() && !tried.empty()) slot()->tried = std::move(tried);
}

void clear_failure() { slot().reset(); }

// Hands out a copy, so a later record or clear does not change what the caller holds; FailureKept
// depends on this.
std::optional<Failure> last_failure() { return slot(); }

std::string cause_report() { return slot() ? failure_report(*slot()) : std::string(); }

// Assigns even when nothing was kept, which empties the slot again and drops a failure recorded in
// between.
FailureKept::~FailureKept() { slot() = std::move(kept_); }

std::string failure_report(const Failure& f) {
  std::string out = "Database server " + endpoint_text(f.host, f.port, f.socket) + ": ";
  if (f.code != 0) out += "error " + std::to_string(f.code) + ": ";
  out += f.text;
  const std::string hint = hint_for(f);
  if (!hint.empty()) out += "\r\nLook at: " + hint;
  out += "\r\nDetails: ";
  if (!f.sqlstate.empty()) out += "SQLSTATE " + f.sqlstate + ", ";
  if (f.system_error != 0) out += "system error " + std::to_string(f.system_error) + ", ";
  out += std::string("TLS asked: ") + (f.tls_asked ? "yes" : "no");
  // A connect the library failed made no session to be encrypted or not.
  if (f.phase != FailurePhase::Connect || f.code == 0) out += std::string(", used: ") + (f.tls_used ? "yes" : "no");
  if (f.timed_out) out += ", timed out";
  // A single entry would only repeat the endpoint and error of the first line, so the list is
  // written from two entries on.
  if (f.tried.size() > 1) {
    for (const EndpointFailure& e : f.tried) {
      out += "\r\nTried " + endpoint_text(e.host, e.port, e.socket) + ": ";
      if (e.code != 0) out += "error " + std::to_string(e.code) + ": ";
      out += e.text;
      if (e.timed_out) out += " (timed out)";
    }
  }
  return out;
}

}  // namespace store
