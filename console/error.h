// Runtime errors: the error record, the one error callback, the record of
// active calls, the exit status and the orderly end of the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/value.h"

namespace console {

enum : int { EF_CANRETRY = 1, EF_CANSUBSTITUTE = 2, EF_CANDEFAULT = 4 };
enum : int { ES_WARNING = 1, ES_ERROR = 2 };

struct ERROR {
  Value CARGO;
  std::optional<std::vector<Value>> ARGS;
  int flags = 0;
  Value DESCRIPTION = std::string();  // text, or another kind for odd raisers
  std::string FILENAME;
  int GENCODE = 0;
  std::string OPERATION;
  int OSCODE = 0;
  int SEVERITY = ES_ERROR;
  std::optional<int> SUBCODE;         // nullopt: not a number
  Value SUBSYSTEM = std::string("BASE");
  int TRIES = 0;
};

// Description of a general code ("" for unknown codes).
std::string gencode_description(int gencode);

using ErrorBlock = std::function<Value(ERROR&)>;

// Sets the error callback, returning the previous one.
std::optional<ErrorBlock> ERRORBLOCK(std::optional<ErrorBlock> block);
std::optional<ErrorBlock> ERRORBLOCK();
// Installs the callback that calls DEFERROR; runs before MAIN.
void ERRORSYS();
// Hands the record to the error callback (nesting limit 8). Returns the
// callback's answer: a substitute value, or true (retry) / false (default).
// When the process is ending the Quit exception unwinds through it.
Value launch(ERROR& error);
// Raises the runtime error of subsystem BASE with the given codes; a missing
// description comes from the general code, a missing operation is the name
// of the running procedure.
Value raise_error(int gencode, int subcode, std::string operation = {}, std::vector<Value> args = {},
                  std::string description = {}, int flags = 0);
// A call of an operation on no value: general code 13, subcode 1004.
Value raise_no_method(const std::string& operation, std::vector<Value> args = {});

Value DEFERROR(ERROR& error);
// The shared-access failure flag that DEFERROR sets for lock and sharing
// failures with a default action; returns the previous value.
bool NETERR(std::optional<bool> value = {});
// The OS code of the most recently launched error record.
int last_os_error();
std::string ERRORMESSAGE(const ERROR& error);
int ERRORLEVEL(std::optional<int> status = {});

// Writes to the error output: bytes when it is not the terminal, otherwise
// through the screen model.
void OUTERR(const std::string& text);

// The box with options; returns the chosen option from 1, or 0 for Esc.
int ALERT(const std::string& message, std::vector<std::string> options = {},
          std::optional<std::string> colour = {});

// --- the record of active calls -------------------------------------------
struct CallLevel {
  const char* name;
  int line;
  const char* module;
};

// One level per running procedure: construct at the top of the procedure.
class CallFrame {
 public:
  explicit CallFrame(const char* name, int line = 0, const char* module = nullptr);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  void at(int line);  // the line being run
};

// Levels counted from the innermost (0); "" and 0 beyond the outermost.
std::string PROCNAME(int level = 0);
int PROCLINE(int level = 0);
const std::vector<CallLevel>& call_levels();  // outermost first

// A procedure of the program: one level, and the line being run.
#define BRV_PROC(name) ::console::CallFrame brv_call_frame_(name, __LINE__, __FILE__)
#define BRV_LINE() brv_call_frame_.at(__LINE__)

// --- the end of the process -----------------------------------------------
// Thrown to unwind to main() once the process is ending; never caught
// anywhere else (catch blocks that must clean up rethrow it).
struct Quit {
  int status;
};

bool process_ending();
// Start-up state of the error system (not ending, status 0, no handler
// running); for tests that go through the orderly end more than once.
void reset_error_state();
// Orderly end: marks the process as ending and unwinds with the exit status.
[[noreturn]] void __QUIT();
// The cancel keys: report to the error output, then the orderly end.
[[noreturn]] void cancel_request();
// Unrecoverable failure of the error system itself (9001, 9002, 9003, 10001):
// log file, report on the error output, terminal restored, exit status 1.
[[noreturn]] void internal_error(int code, const std::string& text);
// Called by internal_error before it exits, to hand the terminal back.
void set_emergency_restore(void (*restore)());

// Settings addressed by number (SET): logical ones also take "ON"/"OFF".
enum : int {
  SET_CANCEL = 12, SET_TYPEAHEAD = 14, SET_BELL = 26, SET_CONFIRM = 27, SET_ESCAPE = 28,
  SET_INSERT = 29, SET_EXIT = 30, SET_INTENSITY = 31, SET_SCOREBOARD = 32,
  SET_DELIMITERS = 33, SET_DELIMCHARS = 34, SET_EVENTMASK = 39,
  SET_LOGFILE = 112, SET_LOGINFO = 113,
};
Value SET(int setting);
Value SET(int setting, const Value& value);
bool set_on(int setting);

}  // namespace console
