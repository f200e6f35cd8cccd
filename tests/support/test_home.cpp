// Every test program runs with a home, state and configuration directory of
// the build tree, never the user's own: no option file, error log or state
// of the person running the tests is read or written. Set before main, so
// the programs a test starts inherit them too.
#include <cstdlib>

namespace {

const bool kTestHome = [] {
  ::setenv("HOME", BRIVOLA_TEST_HOME, 1);
  ::setenv("XDG_STATE_HOME", BRIVOLA_TEST_HOME "/state", 1);
  ::setenv("XDG_CONFIG_HOME", BRIVOLA_TEST_HOME "/config", 1);
  return true;
}();

}  // namespace
