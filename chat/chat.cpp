// MAIN: start-up settings, the F5 binding, the 30 x 100 screen, the login
// form, the Escape way out, the cleaning of nickname and room and the
// connection notice.
#include "chat/chat.h"

#include "console/console.h"
#include "console/error.h"
#include "console/get.h"
#include "console/text.h"

namespace chat {

using namespace console;

namespace {

std::optional<ProgramState>& state_slot() {
  static std::optional<ProgramState> slot;
  return slot;
}

// A set-get callback over one of the program's text variables.
GetSetBlock text_block(std::string& variable) {
  return [&variable](std::optional<std::string> value) {
    CallFrame frame("(b)MAIN");
    if (value) variable = *value;
    return variable;
  };
}

// A validation that holds when the variable is not empty.
ValidBlock not_empty(const std::string& variable) {
  return [&variable](GET&, GetMessage&) {
    CallFrame frame("(b)MAIN");
    return !empty_text(variable);
  };
}

}  // namespace

ProgramState& state() {
  auto& slot = state_slot();
  if (!slot) slot.emplace();
  return *slot;
}

void release_state() { state_slot().reset(); }

std::string clean_text(const std::string& text) {
  std::string out = ATREPL("'", text, " ");
  out = ATREPL("\"", out, " ");
  return ATREPL("\\", out, " ");
}

std::optional<bool> refresh_hot_key(std::string /*procName*/, int /*procLine*/, std::string /*varName*/) {
  CallFrame frame("(b)MAIN");
  // The refresh (VISUALIZZAMESSAGGI) needs the open connection; on the login
  // form there is none yet, so F5 there does nothing.
  return std::nullopt;
}

void MAIN() {
  BRV_PROC("MAIN");
  ProgramState& s = state();
  GetList aGetList;

  BRV_LINE(); SET(SET_CONFIRM, std::string("ON"));
  BRV_LINE(); SET(SET_SCOREBOARD, std::string("OFF"));
  BRV_LINE(); SETKEY(K_F5, HotKeyBlock(refresh_hot_key));
  BRV_LINE(); SETMODE(30, 100);
  BRV_LINE(); SCROLL();
  SETPOS(0, 0);

  s.nLastRec = 0;
  s.cUtente = std::string(15, ' ');
  s.cStanza = std::string(15, ' ');

  BRV_LINE(); DEVPOS(5, 30);
  DEVOUT("Nick Name (nome utente) ");
  SETPOS(ROW(), COL() + 1);
  BRV_LINE(); aGetList.push_back(__GET(text_block(s.cUtente), "cUtente", std::nullopt, not_empty(s.cUtente)));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); DEVPOS(7, 30);
  DEVOUT("Room (stanza)           ");
  SETPOS(ROW(), COL() + 1);
  BRV_LINE(); aGetList.push_back(__GET(text_block(s.cStanza), "cStanza", std::nullopt, not_empty(s.cStanza)));
  BRV_LINE(); aGetList.back().display();

  BRV_LINE(); DEVPOS(28, 43);
  DEVOUT("<ESC> to close", "rg+/n");

  BRV_LINE(); READMODAL(aGetList);
  aGetList.clear();

  if (LASTKEY() == K_ESC) {
    BRV_LINE(); SCROLL();
    SETPOS(0, 0);
    BRV_LINE(); SETKEY(K_F5, std::nullopt);
    BRV_LINE(); SETMODE(25, 80);
    return;
  }

  BRV_LINE(); s.cUtente = clean_text(s.cUtente);
  BRV_LINE(); s.cStanza = clean_text(s.cStanza);

  BRV_LINE(); DEVPOS(11, 5);
  DEVOUT("Wait. Connection....");
  BRV_LINE(); TONE(0, 18);

  // Placeholder until the database layer exists: the connection, the chat
  // screen and the compose loop go on from here. The run ends for now.
}

}  // namespace chat
