// The last database failure and the words that explain it.
#include "store/failure.h"

namespace store {

namespace {

std::optional<Failure>& slot() {
  static std::optional<Failure> failure;
  return failure;
}

constexpr unsigned kGoneAway = 2006;

std::string hint_for(const Failure& f) {
  if (!f.hint.empty()) return f.hint;
  // The system's error in the library's text: 110 timed out, 115 still in
  // progress when the connect time-out ended the wait; Windows' 10060 timed
  // out.
  const bool timed_out = f.timed_out || f.text.find("(110)") != std::string::npos ||
                         f.text.find("(115)") != std::string::npos || f.text.find("(10060)") != std::string::npos;
  switch (f.code) {
    case 2005:
      if (f.timed_out)
        return "BRIVOLA_HOST: the name server did not answer within BRIVOLA_CONNECT_TIMEOUT (see "
               "/etc/resolv.conf), or give the server's address";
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
      if (!f.encrypted)
        return "BRIVOLA_USER and BRIVOLA_PASSWORD (or user and password in the option files); a server "
               "with require_secure_transport=ON gives the same answer to a connection without TLS: "
               "BRIVOLA_SSL_MODE";
      return "BRIVOLA_USER and BRIVOLA_PASSWORD (or user and password in the option files)";
    case 2026:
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

}  // namespace

void record_failure(Failure failure) {
  if (failure.code == kGoneAway && slot()) return;
  slot() = std::move(failure);
}

void clear_failure() { slot().reset(); }

std::optional<Failure> last_failure() { return slot(); }

std::string failure_report(const Failure& f) {
  std::string out = "Database server " + f.host +
                    (f.socket.empty() ? " port " + std::to_string(f.port) : " socket " + f.socket) + ": ";
  if (f.code != 0) out += "error " + std::to_string(f.code) + ": ";
  out += f.text;
  const std::string hint = hint_for(f);
  if (!hint.empty()) out += "\r\nLook at: " + hint;
  return out;
}

}  // namespace store
