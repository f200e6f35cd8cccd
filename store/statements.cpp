// Statement texts and the cleaning rule.
#include "store/statements.h"

#include "console/base/text.h"

namespace store {

namespace {

// The columns the client reads, by name: a column an administrator added
// (whatever its name, wherever it stands) never reaches the result.
constexpr const char* kColumns = "id,utente,stanza,messaggio,adesso";

// The room as a range of one value rather than an equality, ordered as the
// index on (stanza, id) is. Without the equality no plan walks the room by
// `ref` from its newest row testing each id (which read every row newer than
// the page), and the primary key does not give the order (a server takes it
// only where its range holds a few rows, and sorts those); what is left is
// the range on (stanza, id) from the page's edge, which reads the page
// alone. BETWEEN would not do: it is taken as the equality again.
std::string room_range(const std::string& room) { return "stanza>='" + room + "' AND stanza<='" + room + "'"; }

}  // namespace

std::string clean(std::string_view value) {
  std::string out = console::ATREPL("'", value, " ");
  out = console::ATREPL("\"", out, " ");
  // A backslash left at the end of a value would escape the closing quote and run the literal on
  // into the rest of the statement.
  return console::ATREPL("\\", out, " ");
}

namespace {

// The trimmed value as a string literal of a statement on the connection.
std::string literal(const ConnectionHandle& connection, std::string_view value) {
  return "'" + MYSQL_REAL_ESCAPE_STRING(connection, console::trim(value)) + "'";
}

}  // namespace

std::string post_statement(const ConnectionHandle& connection, std::string_view nickname, std::string_view room,
                           std::string_view message) {
  return "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES (" + literal(connection, nickname) + "," +
         literal(connection, room) + "," + literal(connection, message) + "," + " NOW() " + ");";
}

std::string count_statement(std::string_view room) {
  return "SELECT id FROM brivola WHERE stanza='" + console::trim(room) + "'" + ";";
}

std::string latest_statement(std::string_view room, int rows) {
  return std::string("SELECT ") + kColumns + " FROM brivola WHERE stanza='" + console::trim(room) + "'" +
         " ORDER BY id DESC LIMIT " + std::to_string(rows) + ";";
}

namespace {

// The recent count's select, without its end; `named` gives its columns
// names, as a derived table needs.
std::string recent_count_select(const std::string& in_room, unsigned long long above,
                                std::optional<unsigned long long> settle_to, unsigned long long margin, bool named) {
  // The newest id is taken over the whole room, not just the rows above `above`. With margin 100
  // and newest id 1250, ids up to 1150 are settled; a settle_to of 1100 lowers that to 1100.
  std::string settled = "id+" + std::to_string(margin) + "<=(SELECT MAX(id) FROM brivola WHERE " + in_room + ")";
  if (settle_to) settled = "id<=" + std::to_string(*settle_to) + " AND " + settled;
  // SUM over no rows is NULL, hence the COALESCE to 0, while MAX(id) is left NULL to show that
  // nothing was found.
  return "SELECT COUNT(*)" + std::string(named ? " AS n" : "") + ",COALESCE(SUM(" + settled + "),0)" +
         (named ? " AS s" : "") + ",MAX(id)" + (named ? " AS m" : "") + " FROM brivola WHERE " + in_room + " AND id>" +
         std::to_string(above);
}

}  // namespace

std::string recent_count_statement(std::string_view room, unsigned long long above,
                                   std::optional<unsigned long long> settle_to, unsigned long long margin) {
  return recent_count_select("stanza='" + console::trim(room) + "'", above, settle_to, margin, false) + ";";
}

std::string refresh_statement(std::string_view room, unsigned long long above,
                              std::optional<unsigned long long> settle_to, unsigned long long margin, int rows) {
  const std::string in_room = "stanza='" + console::trim(room) + "'";
  return "SELECT c.n,c.s,c.m,b.id,b.utente,b.stanza,b.messaggio,b.adesso FROM (" +
         recent_count_select(in_room, above, settle_to, margin, true) + ") c LEFT JOIN (SELECT " + kColumns +
         " FROM brivola WHERE " + in_room + " ORDER BY id DESC LIMIT " + std::to_string(rows) +
         ") b ON 1 ORDER BY b.id DESC;";
}

std::string page_before_statement(std::string_view room, unsigned long long before_id, int rows) {
  return std::string("SELECT ") + kColumns + " FROM brivola WHERE " + room_range(console::trim(room)) + " AND id<" +
         std::to_string(before_id) + " ORDER BY stanza DESC,id DESC LIMIT " + std::to_string(rows) + ";";
}

std::string page_after_statement(std::string_view room, unsigned long long after_id, int rows) {
  return std::string("SELECT ") + kColumns + " FROM brivola WHERE " + room_range(console::trim(room)) + " AND id>" +
         std::to_string(after_id) + " ORDER BY stanza,id LIMIT " + std::to_string(rows) + ";";
}

std::string count_after_statement(std::string_view room, unsigned long long after_id) {
  return "SELECT COUNT(*) AS n FROM brivola WHERE " + room_range(console::trim(room)) + " AND id>" +
         std::to_string(after_id) + ";";
}

// The condition matches no row, yet the server must still open the table, so connect_first_ready
// gets the error without reading data.
std::string ready_statement() { return "SELECT id FROM brivola WHERE 1 = 0;"; }

std::string newest_id_statement(std::string_view room) {
  return "SELECT MAX(id) FROM brivola WHERE stanza='" + console::trim(room) + "';";
}

std::string commit_probe_statement() { return "SELECT @@global.wsrep_on,WSREP_LAST_SEEN_GTID();"; }

std::string commit_wait_statement(std::uint32_t domain, std::uint32_t server, std::uint64_t seqno, int seconds) {
  return "SELECT WSREP_SYNC_WAIT_UPTO_GTID('" + std::to_string(domain) + "-" + std::to_string(server) + "-" +
         std::to_string(seqno) + "'," + std::to_string(seconds) + "),WSREP_LAST_SEEN_GTID();";
}

std::string begin_statement() { return "START TRANSACTION;"; }

std::string commit_statement() { return "COMMIT;"; }

std::string rollback_statement() { return "ROLLBACK;"; }

std::string stored_post_statement(unsigned long long id) {
  return "SELECT id FROM brivola WHERE id=" + std::to_string(id) + ";";
}

namespace {

constexpr const char* kReadColumns = "SELECT id,adesso,stanza,utente,messaggio FROM brivola WHERE stanza='";

}  // namespace

std::string read_newest_statement(std::string_view room, unsigned long long rows) {
  return kReadColumns + console::trim(room) + "' ORDER BY id DESC LIMIT " + std::to_string(rows) + ";";
}

std::string read_ids_after_statement(std::string_view room, unsigned long long after_id) {
  return "SELECT id FROM brivola WHERE stanza='" + console::trim(room) + "' AND id>" + std::to_string(after_id) +
         " ORDER BY id;";
}

std::string read_rows_statement(std::string_view room, const std::vector<unsigned long long>& ids) {
  std::string list;
  for (unsigned long long id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return kReadColumns + console::trim(room) + "' AND id IN (" + list + ") ORDER BY id;";
}

}  // namespace store
