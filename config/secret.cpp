// Overwriting secrets.
#include "config/secret.h"

namespace config {

// Zeroes through a volatile pointer, before clear() sets the size to 0.
void wipe_secret(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = '\0';
  secret.clear();
}

}  // namespace config
