// The default error handler and the one-line error message: the box with
// "Quit" (and "Retry"/"Default" when the record allows them), then the report
// on the error output and the orderly end with exit status 1.
#include "console/errors/default_error.h"

#include "console/base/call_record.h"
#include "console/base/process_end.h"
#include "console/errors/alert.h"
#include "console/errors/error_output.h"
#include "console/errors/error_state.h"

namespace console {

bool NETERR(std::optional<bool> value) {
  bool& flag = error_state().neterr;
  const bool previous = flag;
  if (value) flag = *value;
  return previous;
}

std::string ERRORMESSAGE(const ERROR& e) {
  std::string m = e.SEVERITY > ES_WARNING ? "Error" : "Warning";
  m += ' ';
  const auto* subsystem = std::get_if<std::string>(&e.SUBSYSTEM);
  m += subsystem ? *subsystem : "???";
  m += e.SUBCODE ? "/" + std::to_string(*e.SUBCODE) : "/???";
  if (const auto* d = std::get_if<std::string>(&e.DESCRIPTION)) m += "  " + *d;
  if (!e.FILENAME.empty()) m += ": " + e.FILENAME;
  else if (!e.OPERATION.empty()) m += ": " + e.OPERATION;
  return m;
}

Value DEFERROR(ERROR& e) {
  CallFrame frame("DEFERROR");

  // Cases with a quiet answer: the failed operation goes on.
  if (e.GENCODE == 5 && (e.flags & EF_CANSUBSTITUTE)) return 0.0;
  if (e.GENCODE == 41 && (e.flags & EF_CANRETRY)) return true;
  if ((e.GENCODE == 21 && e.OSCODE == 32 && (e.flags & EF_CANDEFAULT)) ||
      (e.GENCODE == 40 && (e.flags & EF_CANDEFAULT))) {
    NETERR(true);
    return false;
  }

  std::string message = ERRORMESSAGE(e);
  const std::string os_text = e.OSCODE != 0 ? "(DOS Error " + std::to_string(e.OSCODE) + ")" : "";

  std::vector<std::string> options{"Quit"};
  if (e.flags & EF_CANRETRY) options.emplace_back("Retry");
  if (e.flags & EF_CANDEFAULT) options.emplace_back("Default");

  // Esc does not close the box; it is shown again.
  const std::string shown = os_text.empty() ? message : message + ";" + os_text;
  int choice = 0;
  while (choice == 0) choice = ALERT(shown, options);

  const std::string& option = options[static_cast<std::size_t>(choice - 1)];
  if (option == "Retry") return true;
  if (option == "Default") return false;

  if (!os_text.empty()) message += " " + os_text;
  // Level 0 is this handler and level 1 the error callback, so the report
  // starts with the procedure in which the error arose.
  OUTERR("\r\n" + message + call_lines(2, "\r\nCalled from ", "(", false, "  "));

  ERRORLEVEL(1);
  quit_process();
}

}  // namespace console
