// Waiting for a cluster node's next commit: see commit_wait.h.
#include "store/commit_wait.h"

#include <charconv>
#include <limits>
#include <string>

#include "console/base/text.h"
#include "store/failure.h"
#include "store/server_list.h"
#include "store/socket_wait.h"
#include "store/statements.h"

namespace store {

namespace {

// The server's "lock wait timeout", which the wait answers when its time
// ran out.
constexpr unsigned kTimedOut = 1205;
// Longer than any GTID's text: 10 + 10 + 20 digits and two dashes.
constexpr std::size_t kLongestGtid = 42;

template <typename Number>
bool digits_to(std::string_view text, Number& out) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The text of a value as the result gives it, without the padding of a
// text column.
std::string text_of(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return console::trim(*text);
  return {};
}

}  // namespace

std::optional<Gtid> parse_gtid(std::string_view text) {
  if (text.size() > kLongestGtid) return std::nullopt;
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Gtid g;
  if (!digits_to(text.substr(0, first), g.domain) || !digits_to(text.substr(first + 1, second - first - 1), g.server) ||
      !digits_to(text.substr(second + 1), g.seqno))
    return std::nullopt;
  return g;
}

const char* commit_event_name(CommitEvent event) {
  switch (event) {
    case CommitEvent::Probed: return "probed";
    case CommitEvent::Committed: return "committed";
    case CommitEvent::TimedOut: return "timed out";
    case CommitEvent::Refused: return "refused";
    case CommitEvent::SequenceChanged: return "sequence changed";
    case CommitEvent::Lost: return "lost";
  }
  return "";
}

CommitWait::CommitWait(std::shared_ptr<TMySQLServer> server, int wait_seconds)
    : server_(std::move(server)), wait_seconds_(wait_seconds) {}

CommitWait::~CommitWait() {
  // The server would answer a wait only at its end: nothing waits for it.
  if (pending() && open()) cut_socket(connection_socket(server_->nSocket));
}

bool CommitWait::open() const { return server_ && !lost_ && is_open(server_->nSocket); }

std::int64_t CommitWait::socket() const { return open() ? connection_socket(server_->nSocket) : -1; }

bool CommitWait::send() {
  if (pending() || !open()) return false;
  const FailureKept kept;
  const bool probe = !last_;
  std::string& statement = statement_;
  if (probe) {
    statement = commit_probe_statement();
  } else {
    // The next one after the last seen; past the end of the numbers there
    // is nothing to wait for.
    if (last_->seqno == std::numeric_limits<std::uint64_t>::max()) return false;
    waiting_ = Gtid{last_->domain, last_->server, last_->seqno + 1};
    statement = commit_wait_statement(waiting_->domain, waiting_->server, waiting_->seqno, wait_seconds_);
  }
  if (MYSQL_SEND_QUERY(server_->nSocket, statement) != 0) {
    lost_ = true;
    return false;
  }
  pending_ = probe ? Pending::Probe : Pending::Wait;
  return true;
}

bool CommitWait::probe() {
  if (pending() || !open()) return false;
  last_.reset();
  return send();
}

bool CommitWait::answer_waiting() const { return pending() && open() && MYSQL_ANSWER_WAITING(server_->nSocket); }

CommitEvent CommitWait::take() {
  if (!pending() || !open()) {
    pending_ = Pending::None;
    return CommitEvent::Lost;
  }
  const FailureKept kept;
  const Pending was = pending_;
  pending_ = Pending::None;
  TMySQLQuery answer(server_->nSocket, statement_, TMySQLQuery::Sent{});
  if (answer.lError) {
    const unsigned code = MYSQL_ERRNO(server_->nSocket);
    if (code == kTimedOut && was == Pending::Wait) {
      // Probed again before the next wait: a sequence that changed
      // meanwhile shows there.
      last_.reset();
      return CommitEvent::TimedOut;
    }
    const bool library = (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000);
    if (code == 0 || library || connection_lost(code) || !is_open(server_->nSocket)) {
      lost_ = true;
      return CommitEvent::Lost;
    }
    // The server's refusal: no such function, no right, no replication.
    return CommitEvent::Refused;
  }
  return was == Pending::Probe ? read_probe(answer) : read_wait(answer);
}

CommitEvent CommitWait::read_probe(TMySQLQuery& answer) {
  if (answer.LastRec() < 1) return CommitEvent::Refused;
  const FieldValue on = answer.FieldGet(1LL);
  const bool replicates = (is_number(on) && number_value(on) == 1) || text_of(on) == "1";
  const std::optional<Gtid> gtid = parse_gtid(text_of(answer.FieldGet(2LL)));
  // A server that does not replicate answers 0-0-0, and its wait returns at
  // once whatever is asked.
  if (!replicates || !gtid || (gtid->domain == 0 && gtid->server == 0 && gtid->seqno == 0)) return CommitEvent::Refused;
  if (!last_ && seen_before_) {
    // Probed again after a time-out: the same sequence, not lower.
    const Gtid before = *seen_before_;
    last_ = gtid;
    seen_before_ = gtid;
    if (gtid->domain != before.domain || gtid->server != before.server || gtid->seqno < before.seqno)
      return CommitEvent::SequenceChanged;
    return CommitEvent::Probed;
  }
  last_ = gtid;
  seen_before_ = gtid;
  return CommitEvent::Probed;
}

CommitEvent CommitWait::read_wait(TMySQLQuery& answer) {
  if (answer.LastRec() < 1 || !waiting_) return CommitEvent::Refused;
  const FieldValue done = answer.FieldGet(1LL);
  if (!((is_number(done) && number_value(done) == 1) || text_of(done) == "1")) return CommitEvent::Refused;
  const std::optional<Gtid> gtid = parse_gtid(text_of(answer.FieldGet(2LL)));
  if (!gtid) return CommitEvent::Refused;
  if (gtid->domain != waiting_->domain || gtid->server != waiting_->server) {
    last_ = gtid;
    seen_before_ = gtid;
    return CommitEvent::SequenceChanged;
  }
  // The last seen is read after the wait ended, so it is at least the one
  // waited for; were it read before, the one waited for is committed all
  // the same.
  Gtid next = *gtid;
  if (next.seqno < waiting_->seqno) next = *waiting_;
  last_ = next;
  seen_before_ = next;
  return CommitEvent::Committed;
}

}  // namespace store
