// Runtime errors: the error record, the one error callback and the launching
// of a record to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/base/value.h"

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
  std::optional<int> SUBCODE;  // nullopt: not a number
  Value SUBSYSTEM = std::string("BASE");
  int TRIES = 0;
};

// Description of a general code ("" for unknown codes).
std::string gencode_description(int gencode);

using ErrorBlock = std::function<Value(ERROR&)>;

// Sets the error callback, returning the previous one.
std::optional<ErrorBlock> ERRORBLOCK(std::optional<ErrorBlock> block);
std::optional<ErrorBlock> ERRORBLOCK();
// Installs the callback that calls DEFERROR, and the cancel keys' report;
// runs before MAIN.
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
// The OS code of the most recently launched error record.
int last_os_error();
// Start-up state of the error system (not ending, status 0, no handler
// running); for tests that go through the orderly end more than once.
void reset_error_state();

}  // namespace console
