// Every test program runs with a home, state and configuration directory of
// the build tree, never the user's own: no option file, error log or state
// of the person running the tests is read or written. Set before main, so
// the programs a test starts inherit them too. On Windows the same places
// are the local and roaming application-data folders.
#include <cstdlib>

namespace {

const bool kTestHome = [] {
#ifdef _WIN32
  ::setenv("USERPROFILE", BRIVOLA_TEST_HOME, 1);
  ::setenv("LOCALAPPDATA", BRIVOLA_TEST_HOME "\\local", 1);
  ::setenv("APPDATA", BRIVOLA_TEST_HOME "\\roaming", 1);
#else
  ::setenv("HOME", BRIVOLA_TEST_HOME, 1);
  ::setenv("XDG_STATE_HOME", BRIVOLA_TEST_HOME "/state", 1);
  ::setenv("XDG_CONFIG_HOME", BRIVOLA_TEST_HOME "/config", 1);
#endif
  return true;
}();

}  // namespace
