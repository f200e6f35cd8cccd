// The statements the chat sends to the message table, and the cleaning of
// typed text that keeps each value inside its quotes.
//
// Every read names the columns it needs (id, utente, stanza, messaggio,
// adesso): columns an administrator adds to the table, whatever their names
// and places, never reach the results.
//
// Values go into the statement text as they are: no parameters and no
// escaping by the library. What makes that safe is clean(): after it no
// value holds a single quote, a double quote or a backslash, so each stays
// one string literal whatever the user typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace store {

// Every ', " and \ of value turned into a space; the length is kept.
std::string clean(std::string_view value);

// The builders trim their arguments (nickname N, room R, message M), so the
// fixed-width padded values can be passed as they are.
// INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('N','R','M', NOW() );
std::string post_statement(std::string_view nickname, std::string_view room, std::string_view message);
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

// Statements of a chat whose table lives on several servers.
// SELECT id FROM brivola WHERE 1 = 0;  fails (1047) on a server not ready
std::string ready_statement();
// SELECT MAX(id) FROM brivola WHERE stanza='R';  the newest id before a post
std::string newest_id_statement(std::string_view room);
// SELECT id FROM brivola WHERE stanza='R' AND id > X AND utente='N' AND
// messaggio='M' LIMIT 1;  a post of N stored after the id X. The index on
// (stanza, id) bounds its cost by the rows posted since X.
std::string stored_post_statement(std::string_view nickname, std::string_view room, std::string_view message,
                                  long long after_id);

}  // namespace store
