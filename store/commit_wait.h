// Waiting for a cluster node's next commit over a connection of its own,
// without blocking: the statement is sent, its socket tells when the answer
// has come, and the answer is read then. A Galera node answers
// WSREP_SYNC_WAIT_UPTO_GTID(gtid, timeout) once it has committed that
// transaction, so a wait for the one after the last it has seen ends with
// the next commit anywhere on the cluster, or after its time-out (1205).
//
// The first statement on a connection is a probe: whether the node
// replicates and the last transaction it has seen. Every wait's answer
// brings the last transaction seen after it, so a commit costs one
// statement. What the server sends is parsed into numbers; the next wait is
// written from those numbers alone.
//
// Nothing here touches the record of the chat's last failure
// (store/failure.h): this connection's errors are answers to read, not a
// cause of the run's end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/tmysql.h"

namespace store {

// A global transaction id, "domain-server-seqno".
struct Gtid {
  std::uint32_t domain = 0;
  std::uint32_t server = 0;
  std::uint64_t seqno = 0;
  bool operator==(const Gtid&) const = default;
};

// Three groups of decimal digits separated by dashes, each within its
// type's range; anything else (signs, blanks, more or fewer groups, leading
// or trailing bytes): none.
std::optional<Gtid> parse_gtid(std::string_view text);

// What an answer said.
enum class CommitEvent {
  Probed,           // the node replicates; its last transaction is known
  Committed,        // the node committed the transaction waited for
  TimedOut,         // nothing committed within the wait's time (1205)
  Refused,          // no wait here: no replication, the function unknown or refused (rights), an answer not
                    // understood
  SequenceChanged,  // the transactions are of another sequence, or went back (a node or a cluster started anew)
  Lost,             // the connection is of no more use
};

const char* commit_event_name(CommitEvent event);

class CommitWait {
 public:
  // Over `server`, a connection to one node (it may hold none: every send
  // then fails); each wait lasts at most `wait_seconds`.
  CommitWait(std::shared_ptr<TMySQLServer> server, int wait_seconds);
  // An answer under way is not waited for: the socket is cut and the
  // connection closed.
  ~CommitWait();
  CommitWait(const CommitWait&) = delete;
  CommitWait& operator=(const CommitWait&) = delete;

  // Sends the next statement: the probe while no transaction is known (at
  // first and after a time-out, so that a sequence that changed is seen),
  // else the wait for the one after the last seen. False when it could not
  // be sent (the connection is then of no use) or one is under way.
  bool send();
  // Sends the probe whatever is known (to count the commits since the
  // last); false as for send().
  bool probe();
  bool pending() const { return pending_ != Pending::None; }
  // Whether the answer has begun to arrive (it is then read at once).
  bool answer_waiting() const;
  // Reads the answer, waiting for it if it must (within the read
  // time-out), and says what it was. Lost when nothing was pending.
  CommitEvent take();
  // The socket to wait on for the answer; -1 without an open connection.
  std::int64_t socket() const;
  bool open() const;
  // The last transaction the node has seen, as last told.
  std::optional<Gtid> last_seen() const { return last_; }
  // The connection (for tests: what it was made with).
  const TMySQLServer& server() const { return *server_; }

 private:
  enum class Pending { None, Probe, Wait };
  CommitEvent read_probe(TMySQLQuery& answer);
  CommitEvent read_wait(TMySQLQuery& answer);

  std::shared_ptr<TMySQLServer> server_;
  int wait_seconds_;
  Pending pending_ = Pending::None;
  std::string statement_;            // the one under way
  std::optional<Gtid> last_;         // the last seen; none: the next statement is the probe
  std::optional<Gtid> seen_before_;  // the last seen before a probe again
  std::optional<Gtid> waiting_;      // the one waited for
  bool lost_ = false;
};

}  // namespace store
