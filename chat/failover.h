// The chat on several servers holding one table (the nodes of a cluster):
// connecting to the first ready one, moving to another when the connection
// is lost, and posting so that a post whose outcome is unknown is neither
// lost nor stored twice. With a single server every function here does
// exactly what the plain connection does.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "store/tmysql.h"

namespace chat {

// The connection of the run: with one server, TMySQLServer::New as ever;
// with several, the first that answers and is ready (none ready: an object
// without a connection, so choosing the database ends the run as with one).
std::shared_ptr<store::TMySQLServer> connect(const config::Settings& settings);

// A statement on the chat's connection. When several servers are named and
// the connection is lost, the chat moves to another one and runs the
// statement again there. When no other answers, the failed result comes
// back, as with one server.
std::unique_ptr<store::TMySQLQuery> run(const std::string& statement);

// Posts the cleaned message. With several servers a post whose outcome is
// unknown (the connection broke before the answer) is looked for on the next
// server and sent again only when it was not stored.
std::unique_ptr<store::TMySQLQuery> post(const std::string& statement, const std::string& message);

// Lets go of the server list, wiping the password kept for moving on.
void forget_servers();

// The text of the notice shown at row 28, column 58 after a move.
std::string moved_notice(const std::string& where);

}  // namespace chat
