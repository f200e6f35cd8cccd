// The program's start on Windows: see program_platform.h.
#include <cstdlib>

#include "chat/program_platform.h"

namespace chat {

void remove_environment_variable(const char* name) { ::_putenv_s(name, ""); }

// The switch used on POSIX is Linux's; nothing is asked here.
void keep_memory_private() {}

PlatformHelp platform_help() {
  return {
      "  my.ini and my.cnf in %SystemRoot%, C:\\, the program's folder and\n"
      "  %MARIADB_HOME% (else %MYSQL_HOME%), then %APPDATA%\\brivola\\my.cnf\n",
      "  0    left with Escape, or ended by Alt+C or Ctrl+Break; --help and\n"
      "       --version\n"
      "  1    a failure, reported on standard error; a console that cannot be had\n"
      "  2    a setting that cannot be used, or an unknown argument\n",
      "SETTINGS.txt beside brivola.exe tells more.\n",
  };
}

}  // namespace chat
