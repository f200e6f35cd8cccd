// The error callback and launching errors to it.
#include "console/errors/error.h"

#include "console/base/call_record.h"
#include "console/base/process_end.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/errors/default_error.h"
#include "console/errors/error_output.h"
#include "console/errors/error_state.h"
#include "console/errors/internal_error.h"

namespace console {

namespace {

// Passes runtime errors to the installed callback and judges its answer. The raise functions build
// a record and call launch, which runs the callback under a nesting count kept in the error state.
// The ending flag and exit status live in the console object instead, and launch asks for that
// object afresh after the handler, since the handler may have reset it.
constexpr int kMaxHandlerDepth = 8;

// clang-format off
const char* const kDescriptions[] = {
    "Unknown error", "Argument error", "Bound error", "String overflow", "Numeric overflow",
    "Zero divisor", "Numeric error", "Syntax error", "Operation too complex", "", "",
    "Memory low", "Undefined function", "No exported method", "Variable does not exist",
    "Alias does not exist", "No exported variable", "Illegal characters in alias",
    "Alias already in use", "", "Create error", "Open error", "Close error", "Read error",
    "Write error", "Print error", "", "", "", "", "Operation not supported", "Limit exceeded",
    "Corruption detected", "Data type error", "Data width error", "Workarea not in use",
    "Workarea not indexed", "Exclusive required", "Lock required", "Write not allowed",
    "Append lock failed", "Lock failure", "", "", "", "Object destructor failure", "array access",
    "array assign", "array dimension", "not an array", "conditional"};

}  // namespace
// clang-format on

std::string gencode_description(int gencode) {
  constexpr int n = sizeof(kDescriptions) / sizeof(kDescriptions[0]);
  return gencode >= 0 && gencode < n ? kDescriptions[gencode] : "";
}

std::optional<ErrorBlock> ERRORBLOCK() { return error_state().block; }

std::optional<ErrorBlock> ERRORBLOCK(std::optional<ErrorBlock> block) {
  auto previous = error_state().block;
  error_state().block = std::move(block);
  return previous;
}

// Replaces whatever callback was installed. The frame inside the lambda is the level that DEFERROR
// skips, along with its own, when it lists the callers.
void ERRORSYS() {
  ERRORBLOCK(ErrorBlock([](ERROR& e) -> Value {
    CallFrame frame("(b)ERRORSYS");
    return DEFERROR(e);
  }));
  install_cancel_report();
}

Value launch(ERROR& error) {
  // Held: a handler that resets the console must not pull it away under us.
  const std::shared_ptr<Console::Errors> held = (error_state(), con().errors);
  // The depth count is raised and lowered on this held object, even if the console has a new error
  // state by the time the handler returns.
  auto& s = *held;
  // Once the process is ending no handler runs any more: a destructor that
  // fails on the way out must not start a second report.
  if (con().ending) return Value{};
  // Covers both no callback and a callback that holds no function, which would throw when called.
  if (!s.block || !*s.block) internal_error(9002, "No ERRORBLOCK() for error");
  if (s.depth >= kMaxHandlerDepth) internal_error(9003, "Too many recursive error handler calls");
  ++s.depth;
  s.last_os_error = error.OSCODE;
  if (error.flags & EF_CANRETRY) ++error.TRIES;
  Value result;
  try {
    result = (*s.block)(error);
  } catch (...) {
    // Quit passes through here when the user chooses to quit; without this step each such exit
    // would use up one nesting level.
    --s.depth;
    throw;
  }
  --s.depth;
  if (con().ending) throw Quit{con().exit_status};
  // Tested first, so a substitute may be of any kind, bool included. DEFERROR answers a zero
  // divisor this way with 0.0.
  if (error.flags & EF_CANSUBSTITUTE) return result;
  if (auto* b = std::get_if<bool>(&result)) {
    // Matches the "Retry" and "Default" choices of DEFERROR. An answer the flags do not permit
    // falls through to error 9001.
    if ((*b && (error.flags & EF_CANRETRY)) || (!*b && (error.flags & EF_CANDEFAULT))) return result;
  }
  internal_error(9001, "Error recovery failure");
}

Value raise_error(int gencode, int subcode, std::string operation, std::vector<Value> args, std::string description,
                  int flags) {
  ERROR e;
  e.GENCODE = gencode;
  e.SUBCODE = subcode;
  e.DESCRIPTION = description.empty() ? gencode_description(gencode) : description;
  // The innermost running call; the text stays empty if there is none.
  e.OPERATION = operation.empty() ? PROCNAME(0) : operation;
  e.ARGS = std::move(args);
  e.flags = flags;
  return launch(e);
}

Value raise_no_method(const std::string& operation, std::vector<Value> args) {
  const std::string name = ascii_upper(operation);
  // The call itself is a level of its own, under the operation's name.
  CallFrame frame(name.c_str());
  std::vector<Value> with_receiver(1);  // the receiver: no value
  for (auto& arg : args) with_receiver.push_back(std::move(arg));
  // Whatever the handler returns becomes the result of the failed call.
  return raise_error(13, 1004, name, std::move(with_receiver), {}, EF_CANSUBSTITUTE);
}

int last_os_error() { return error_state().last_os_error; }

// The installed callback is kept.
void reset_error_state() {
  auto& s = error_state();
  s.depth = 0;
  s.last_os_error = 0;
  con().exit_status = 0;
  con().ending = false;
}

}  // namespace console
