// Overwriting a secret's bytes before they are let go: the password, and
// every buffer that held it, once it is no longer needed.
#pragma once

#include <string>

namespace config {

// Overwrites the text's bytes (in a way the compiler keeps) and empties it.
void wipe_secret(std::string& secret);

}  // namespace config
