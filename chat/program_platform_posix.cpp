// The program's start on POSIX: see program_platform.h.
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdlib>

#include "chat/program_platform.h"

namespace chat {

void remove_environment_variable(const char* name) { ::unsetenv(name); }

// Other POSIX systems: nothing is asked.
void keep_memory_private() {
#ifdef __linux__
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

PlatformHelp platform_help() {
  return {
      "  /etc/my.cnf, /etc/mysql/my.cnf, $MARIADB_HOME/my.cnf (else\n"
      "  $MYSQL_HOME/my.cnf), ~/.my.cnf, ${XDG_CONFIG_HOME:-~/.config}/brivola/my.cnf\n",
      // 128 + the signal, as a shell reports a process a signal ended (main.cpp).
      "  0    left with Escape, or ended by Alt+C or Ctrl+Break (SIGINT); --help\n"
      "       and --version\n"
      "  1    a failure, reported on standard error; a terminal that cannot be used\n"
      "  2    a setting that cannot be used, or an unknown argument\n"
      "  129  ended by SIGHUP (the terminal hung up)\n"
      "  143  ended by SIGTERM\n",
      "The manual: man brivola\n",
  };
}

}  // namespace chat
