// Statement texts and the cleaning rule.
#include "store/statements.h"

#include "console/base/text.h"

namespace store {

std::string clean(std::string_view value) {
  std::string out = console::ATREPL("'", value, " ");
  out = console::ATREPL("\"", out, " ");
  return console::ATREPL("\\", out, " ");
}

std::string post_statement(std::string_view nickname, std::string_view room, std::string_view message) {
  return "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES (" + std::string("'") + console::trim(nickname) +
         "'" + "," + "'" + console::trim(room) + "'" + "," + "'" + console::trim(message) + "'" + "," + " NOW() " +
         ");";
}

std::string count_statement(std::string_view room) {
  return "SELECT * FROM brivola WHERE stanza='" + console::trim(room) + "'" + ";";
}

std::string latest_statement(std::string_view room) {
  return "SELECT * FROM brivola WHERE stanza='" + console::trim(room) + "'" + " ORDER BY id DESC LIMIT 24;";
}

std::string recent_count_statement(std::string_view room, unsigned long long above,
                                   std::optional<unsigned long long> settle_to, unsigned long long margin) {
  const std::string in_room = "stanza='" + console::trim(room) + "'";
  std::string settled = "id+" + std::to_string(margin) + "<=(SELECT MAX(id) FROM brivola WHERE " + in_room + ")";
  if (settle_to) settled = "id<=" + std::to_string(*settle_to) + " AND " + settled;
  return "SELECT COUNT(*),COALESCE(SUM(" + settled + "),0),MAX(id) FROM brivola WHERE " + in_room + " AND id>" +
         std::to_string(above) + ";";
}

std::string ready_statement() { return "SELECT id FROM brivola WHERE 1 = 0;"; }

std::string newest_id_statement(std::string_view room) {
  return "SELECT MAX(id) FROM brivola WHERE stanza='" + console::trim(room) + "';";
}

std::string stored_post_statement(std::string_view nickname, std::string_view room, std::string_view message,
                                  long long after_id) {
  return "SELECT id FROM brivola WHERE stanza='" + console::trim(room) + "' AND id > " + std::to_string(after_id) +
         " AND utente='" + console::trim(nickname) + "' AND messaggio='" + console::trim(message) + "' LIMIT 1;";
}

}  // namespace store
