// The error callback, launching errors, the call record, settings, the exit
// status and the orderly end.
#include <map>
#include <stdexcept>

#include "console/error.h"

namespace console {

namespace {

// Hands error records to one replaceable callback and turns its answer into a substitute value, a
// retry, a default or the end of the process. raise_error fills a record and passes it to launch,
// which counts nested handlers against this limit. __QUIT sets the ending flag and throws Quit
// with the exit status; from then on launch answers with an empty Value. Callback, status and
// settings are shared by the whole process, while each thread has its own call record.
constexpr int kMaxHandlerDepth = 8;

struct ErrorState {
  std::optional<ErrorBlock> block;
  int depth = 0;  // handler calls running
  int exit_status = 0;
  int last_os_error = 0;
  bool ending = false;
};

ErrorState& state() {
  static ErrorState s;
  return s;
}

std::vector<CallLevel>& levels() {
  static thread_local std::vector<CallLevel> l;
  return l;
}

// The position is the general code, so the empty strings hold places: 5 gives "Zero divisor", 13
// "No exported method".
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

std::string gencode_description(int gencode) {
  constexpr int n = sizeof(kDescriptions) / sizeof(kDescriptions[0]);
  return gencode >= 0 && gencode < n ? kDescriptions[gencode] : "";
}

std::optional<ErrorBlock> ERRORBLOCK() { return state().block; }

// An empty optional removes the callback; unless the process is ending, the next launch then stops
// with internal error 9002.
std::optional<ErrorBlock> ERRORBLOCK(std::optional<ErrorBlock> block) {
  auto previous = state().block;
  state().block = std::move(block);
  return previous;
}

void ERRORSYS() {
  ERRORBLOCK(ErrorBlock([](ERROR& e) -> Value {
    CallFrame frame("(b)ERRORSYS");
    return DEFERROR(e);
  }));
}

Value launch(ERROR& error) {
  auto& s = state();
  // Once the process is ending no handler runs any more: a destructor that
  // fails on the way out must not start a second report.
  if (s.ending) return Value{};
  if (!s.block || !*s.block) internal_error(9002, "No ERRORBLOCK() for error");
  // Eight handlers may run inside one another; the ninth launch finds depth at 8 and stops here.
  // internal_error does not return.
  if (s.depth >= kMaxHandlerDepth) internal_error(9003, "Too many recursive error handler calls");
  ++s.depth;
  // Stored before the call so that the handler can already read it through last_os_error().
  s.last_os_error = error.OSCODE;
  // Counted before the handler runs: a fresh record arrives with TRIES 1, and launching the same
  // record again makes it 2.
  if (error.flags & EF_CANRETRY) ++error.TRIES;
  Value result;
  try {
    result = (*s.block)(error);
  } catch (...) {
    // DEFERROR leaves by throwing Quit, so the count must be given back here too, or later
    // launches would reach the limit early.
    --s.depth;
    throw;
  }
  --s.depth;
  // The handler may return normally although the end began while it ran; the failed operation must
  // not carry on then.
  if (s.ending) throw Quit{s.exit_status};
  if (error.flags & EF_CANSUBSTITUTE) return result;
  if (auto* b = std::get_if<bool>(&result)) {
    // true needs EF_CANRETRY and false needs EF_CANDEFAULT. With flags 0 no answer is accepted and
    // error 9001 follows.
    if ((*b && (error.flags & EF_CANRETRY)) || (!*b && (error.flags & EF_CANDEFAULT))) return result;
  }
  internal_error(9001, "Error recovery failure");
}

Value raise_error(int gencode, int subcode, std::string operation, std::vector<Value> args,
                  std::string description, int flags) {
  ERROR e;
  e.GENCODE = gencode;
  e.SUBCODE = subcode;
  e.DESCRIPTION = description.empty() ? gencode_description(gencode) : description;
  e.OPERATION = operation.empty() ? PROCNAME(0) : operation;
  e.ARGS = std::move(args);
  e.flags = flags;
  return launch(e);
}

Value raise_no_method(const std::string& operation, std::vector<Value> args) {
  std::string name;
  for (char c : operation) name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // The call itself is a level of its own, under the operation's name.
  CallFrame frame(name.c_str());
  std::vector<Value> with_receiver(1);  // the receiver: no value
  for (auto& arg : args) with_receiver.push_back(std::move(arg));
  return raise_error(13, 1004, name, std::move(with_receiver), {}, EF_CANSUBSTITUTE);
}

int last_os_error() { return state().last_os_error; }

void reset_error_state() {
  auto& s = state();
  s.depth = 0;
  s.exit_status = 0;
  s.last_os_error = 0;
  s.ending = false;
}

// Set the status before __QUIT, which puts the value of that moment into Quit.
int ERRORLEVEL(std::optional<int> status) {
  int previous = state().exit_status;
  if (status) state().exit_status = *status;
  return previous;
}

// --- call record ------------------------------------------------------------

CallFrame::CallFrame(const char* name, int line, const char* module) {
  levels().push_back({name, line, module});
}

// Pops whatever level is last, so frames must end in reverse order on the thread that made them,
// as local variables do.
CallFrame::~CallFrame() { levels().pop_back(); }

// Writes to the innermost level, so call it on the frame that was opened last.
void CallFrame::at(int line) { levels().back().line = line; }

const std::vector<CallLevel>& call_levels() { return levels(); }

std::string PROCNAME(int level) {
  auto& l = levels();
  // The empty string is what tells loops over the levels, such as the one in DEFERROR, to stop.
  if (level < 0 || level >= static_cast<int>(l.size())) return "";
  // With three levels, level 0 reads index 2, the innermost call, and level 2 reads index 0.
  return l[l.size() - 1 - level].name;
}

int PROCLINE(int level) {
  auto& l = levels();
  if (level < 0 || level >= static_cast<int>(l.size())) return 0;
  return l[l.size() - 1 - level].line;
}

// --- the end --------------------------------------------------------------

bool process_ending() { return state().ending; }

void __QUIT() {
  // Set before the throw, because destructors run by the unwinding may launch errors and launch
  // must already see the flag.
  state().ending = true;
  throw Quit{state().exit_status};
}

// --- settings ---------------------------------------------------------------

namespace {
std::map<int, Value>& settings() {
  static std::map<int, Value> s = {
      {SET_CANCEL, true},        {SET_TYPEAHEAD, 50.0},   {SET_BELL, false},
      {SET_CONFIRM, false},      {SET_ESCAPE, true},      {SET_INSERT, false},
      {SET_EXIT, false},         {SET_INTENSITY, true},   {SET_SCOREBOARD, true},
      {SET_DELIMITERS, false},   {SET_DELIMCHARS, std::string("::")},
      {SET_EVENTMASK, 128.0},    {SET_LOGFILE, std::string()}, {SET_LOGINFO, std::string()},
  };
  return s;
}

bool is_logical(int setting) {
  switch (setting) {
    case SET_CANCEL: case SET_BELL: case SET_CONFIRM: case SET_ESCAPE: case SET_INSERT:
    case SET_EXIT: case SET_INTENSITY: case SET_SCOREBOARD: case SET_DELIMITERS:
      return true;
    default:
      return false;
  }
}
}  // namespace

Value SET(int setting) {
  auto it = settings().find(setting);
  return it == settings().end() ? Value{} : it->second;
}

// SET(SET_BELL, "on") stores true and returns the earlier value. A logical setting given other
// text or another kind stays unchanged; other settings take the value as it is.
Value SET(int setting, const Value& value) {
  Value previous = SET(setting);
  Value next = value;
  if (is_logical(setting)) {
    if (auto* text = std::get_if<std::string>(&value)) {
      std::string up;
      for (char c : *text) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (up == "ON") next = true;
      else if (up == "OFF") next = false;
      else return previous;
    } else if (!std::holds_alternative<bool>(value)) {
      return previous;
    }
  }
  settings()[setting] = next;
  return previous;
}

// A setting that is missing or not a bool counts as off.
bool set_on(int setting) {
  auto v = SET(setting);
  auto* b = std::get_if<bool>(&v);
  return b && *b;
}

}  // namespace console
