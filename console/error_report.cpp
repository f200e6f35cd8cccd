// PLACEHOLDER until the error report lands: minimal versions so that the
// rest of the tree links. Replaced whole by the real report.
#include <cstdio>
#include <cstdlib>

#include "console/error.h"

namespace console {

namespace {
// Formats an error as one line, writes it with the calling levels to stderr and ends the program.
// DEFERROR and cancel_request end through __QUIT, so the stack unwinds; internal_error runs this
// hook, if set, and then leaves at once.
void (*g_restore)() = nullptr;
}

void set_emergency_restore(void (*restore)()) { g_restore = restore; }

std::string ERRORMESSAGE(const ERROR& e) {
  std::string m = e.SEVERITY > 1 ? "Error" : "Warning";
  m += ' ';
  auto* sub = std::get_if<std::string>(&e.SUBSYSTEM);
  m += sub ? *sub : "???";
  m += e.SUBCODE ? "/" + std::to_string(*e.SUBCODE) : "/???";
  if (auto* d = std::get_if<std::string>(&e.DESCRIPTION)) m += "  " + *d;
  if (!e.FILENAME.empty()) m += ": " + e.FILENAME;
  else if (!e.OPERATION.empty()) m += ": " + e.OPERATION;
  return m;
}

void OUTERR(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int ALERT(const std::string&, std::vector<std::string>, std::optional<std::string>) { return 1; }

Value DEFERROR(ERROR& e) {
  std::string out = "\r\n" + ERRORMESSAGE(e);
  for (int level = 2; !PROCNAME(level).empty(); ++level)
    out += "\r\nCalled from " + PROCNAME(level) + "(" + std::to_string(PROCLINE(level)) + ")  ";
  OUTERR(out);
  // Must come before __QUIT, which copies the status into the exception.
  ERRORLEVEL(1);
  __QUIT();
}

void cancel_request() {
  std::string out = "\r\nCancelled at: ";
  for (int level = 0; !PROCNAME(level).empty(); ++level)
    out += PROCNAME(level) + " (" + std::to_string(PROCLINE(level)) + ")\r\n";
  OUTERR(out);
  __QUIT();
}

// _Exit runs no destructors or atexit handlers, so the hook is the last chance to undo anything.
void internal_error(int code, const std::string& text) {
  if (g_restore) g_restore();
  std::fprintf(stderr, "\nUnrecoverable error %d: %s\n", code, text.c_str());
  std::_Exit(1);
}

}  // namespace console
