// The statements the chat sends to the message table, and the cleaning of
// the nickname and the room.
//
// Every read names the columns it needs (id, utente, stanza, messaggio,
// adesso): columns an administrator adds to the table, whatever their names
// and places, never reach the results.
//
// A statement that carries what the user typed (a post) is built for one connection: each value is escaped by the
// client library for that connection (MYSQL_REAL_ESCAPE_STRING), so a
// message keeps every quote and backslash typed. The nickname and the room
// are cleaned as well (clean(): no quote or backslash left), since every
// client compares them and shows them as the login form held them; the
// statements that carry only the room put it in as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/mysql_api.h"

namespace store {

// Every ', " and \ of value turned into a space; the length is kept. For the
// nickname and the room.
std::string clean(std::string_view value);

// The builders trim their arguments (nickname N, room R, message M), so the
// fixed-width padded values can be passed as they are.
// INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('N','R','M', NOW() );
//   N, R and M escaped for the connection the statement is to run on.
std::string post_statement(const ConnectionHandle& connection, std::string_view nickname, std::string_view room,
                           std::string_view message);
// SELECT id FROM brivola WHERE stanza='R';  the room's rows, for their number
std::string count_statement(std::string_view room);
// SELECT id,utente,stanza,messaggio,adesso FROM brivola WHERE stanza='R'
//   ORDER BY id DESC LIMIT n;  the room's newest n rows (the message area's
//   height; the design's area holds 24)
std::string latest_statement(std::string_view room, int rows = 24);

// The refresh's count over the room's recent rows only (chat/room_count.h):
// one row of three columns, for the rows of room R with an id above `above`:
//   1 how many there are;
//   2 how many of them are now settled: at most `settle_to` (when given) and
//     at least `margin` ids below the room's newest row;
//   3 the newest id among them (no value when there is none).
// SELECT COUNT(*),COALESCE(SUM(id<=T AND id+K<=(SELECT MAX(id) FROM brivola
//   WHERE stanza='R')),0),MAX(id) FROM brivola WHERE stanza='R' AND id>S;
// The index on (stanza, id) keeps its cost to the rows above S.
std::string recent_count_statement(std::string_view room, unsigned long long above,
                                   std::optional<unsigned long long> settle_to, unsigned long long margin);
// The refresh in one statement, so one answer to wait for: the recent
// count's three columns first on every row, then the columns of the room's
// newest `rows` rows (as latest_statement reads them), newest first, from the
// same snapshot: the same index range at any height. An empty room gives one row whose message columns are NULL,
// read like the blank row past the end of a result.
// SELECT c.n,c.s,c.m,b.id,b.utente,b.stanza,b.messaggio,b.adesso FROM
//   (SELECT COUNT(*) AS n,... AS s,MAX(id) AS m FROM ...) c LEFT JOIN
//   (SELECT id,utente,stanza,messaggio,adesso FROM brivola WHERE stanza='R'
//   ORDER BY id DESC LIMIT n) b ON 1 ORDER BY b.id DESC;
std::string refresh_statement(std::string_view room, unsigned long long above,
                              std::optional<unsigned long long> settle_to, unsigned long long margin, int rows = 24);

// The history pages, keyset pages read as a range of the index on
// (stanza, id), so that a page reads its own rows alone at any depth. The
// room is written as a range of one value and the order as the index's, so
// that no server walks the whole room from its newest row instead:
// SELECT id,utente,stanza,messaggio,adesso FROM brivola WHERE stanza>='R'
//   AND stanza<='R' AND id<X ORDER BY stanza DESC,id DESC LIMIT n;
//   the n messages before the id X, newest first
std::string page_before_statement(std::string_view room, unsigned long long before_id, int rows);
// SELECT id,utente,stanza,messaggio,adesso FROM brivola WHERE stanza>='R'
//   AND stanza<='R' AND id>X ORDER BY stanza,id LIMIT n;
//   the n messages after the id X, oldest first
std::string page_after_statement(std::string_view room, unsigned long long after_id, int rows);
// SELECT COUNT(*) AS n FROM brivola WHERE stanza>='R' AND stanza<='R' AND id>X;
//   how many messages there are after the id X (the frame's count of newer
//   ones when a page opens away from the newest), the same index range
std::string count_after_statement(std::string_view room, unsigned long long after_id);

// Statements of a chat whose table lives on several servers.
// SELECT id FROM brivola WHERE 1 = 0;  fails (1047) on a server not ready
std::string ready_statement();
// SELECT MAX(id) FROM brivola WHERE stanza='R';  the room's newest id (the
// look for new messages)
std::string newest_id_statement(std::string_view room);
// START TRANSACTION; and COMMIT; ROLLBACK;  around a post, so that the id
// the INSERT's answer gives is known before the row is stored
// The wait for a cluster's next commit (store/commit_wait.h). The probe:
// whether the node replicates (wsrep_on) and the last transaction it has
// seen, "domain-server-seqno":
// SELECT @@global.wsrep_on,WSREP_LAST_SEEN_GTID();
std::string commit_probe_statement();
// SELECT WSREP_SYNC_WAIT_UPTO_GTID('D-S-N',T),WSREP_LAST_SEEN_GTID();
//   answers 1 once the node has committed N, with the last transaction seen
//   then; error 1205 after T seconds without. The GTID is written from
//   its numbers, never from a server's text.
std::string commit_wait_statement(std::uint32_t domain, std::uint32_t server, std::uint64_t seqno, int seconds);
std::string begin_statement();
std::string commit_statement();
std::string rollback_statement();
// SELECT id FROM brivola WHERE id=X;  whether the row of that id is stored
// (by its key alone: a trigger may rewrite any other column)
std::string stored_post_statement(unsigned long long id);

// Statements of `brivola read`, each a range on (stanza, id); the columns
// read are id, adesso, stanza, utente and messaggio, in that order.
// SELECT id,adesso,stanza,utente,messaggio FROM brivola WHERE stanza='R'
//   ORDER BY id DESC LIMIT n;  the room's newest n, newest first
std::string read_newest_statement(std::string_view room, unsigned long long rows);
// SELECT id FROM brivola WHERE stanza='R' AND id>X ORDER BY id;  the ids
// above X (from the index alone), for the follow's look for new rows
std::string read_ids_after_statement(std::string_view room, unsigned long long after_id);
// SELECT id,adesso,stanza,utente,messaggio FROM brivola WHERE stanza='R'
//   AND id IN (a,b,...) ORDER BY id;  the rows of those ids, oldest first
std::string read_rows_statement(std::string_view room, const std::vector<unsigned long long>& ids);

}  // namespace store
