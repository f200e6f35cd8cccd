// Statement texts and the cleaning rule.
#include "store/statements.h"

#include "console/base/text.h"

namespace store {

std::string clean(std::string_view value) {
  std::string out = console::ATREPL("'", value, " ");
  out = console::ATREPL("\"", out, " ");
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
  return "SELECT * FROM brivola WHERE stanza='" + console::trim(room) + "'" + ";";
}

std::string latest_statement(std::string_view room) {
  return "SELECT * FROM brivola WHERE stanza='" + console::trim(room) + "'" + " ORDER BY id DESC LIMIT 24;";
}

namespace {

// The recent count's select, without its end; `named` gives its columns
// names, as a derived table needs.
std::string recent_count_select(const std::string& in_room, unsigned long long above,
                                std::optional<unsigned long long> settle_to, unsigned long long margin, bool named) {
  std::string settled = "id+" + std::to_string(margin) + "<=(SELECT MAX(id) FROM brivola WHERE " + in_room + ")";
  if (settle_to) settled = "id<=" + std::to_string(*settle_to) + " AND " + settled;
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
                              std::optional<unsigned long long> settle_to, unsigned long long margin) {
  const std::string in_room = "stanza='" + console::trim(room) + "'";
  return "SELECT c.*,b.* FROM (" + recent_count_select(in_room, above, settle_to, margin, true) +
         ") c LEFT JOIN (SELECT * FROM brivola WHERE " + in_room + " ORDER BY id DESC LIMIT 24) b ON 1" +
         " ORDER BY b.id DESC;";
}

std::string page_before_statement(std::string_view room, unsigned long long before_id, int rows) {
  return "SELECT * FROM brivola WHERE stanza='" + console::trim(room) + "' AND id<" + std::to_string(before_id) +
         " ORDER BY id DESC LIMIT " + std::to_string(rows) + ";";
}

std::string page_after_statement(std::string_view room, unsigned long long after_id, int rows) {
  return "SELECT * FROM brivola WHERE stanza='" + console::trim(room) + "' AND id>" + std::to_string(after_id) +
         " ORDER BY id LIMIT " + std::to_string(rows) + ";";
}

std::string ready_statement() { return "SELECT id FROM brivola WHERE 1 = 0;"; }

std::string newest_id_statement(std::string_view room) {
  return "SELECT MAX(id) FROM brivola WHERE stanza='" + console::trim(room) + "';";
}

std::string stored_post_statement(const ConnectionHandle& connection, std::string_view nickname, std::string_view room,
                                  std::string_view message, long long after_id) {
  return "SELECT id FROM brivola WHERE stanza=" + literal(connection, room) + " AND id > " + std::to_string(after_id) +
         " AND utente=" + literal(connection, nickname) + " AND messaggio=" + literal(connection, message) +
         " LIMIT 1;";
}

}  // namespace store
