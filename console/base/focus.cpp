// The focus state, kept in the one console state.
#include "console/base/focus.h"

#include "console/base/state.h"

namespace console {

Focus focus_state() { return con().focus_away ? Focus::away : Focus::present; }

bool take_focus_changed() {
  Console& c = con();
  const bool changed = c.focus_changed;
  c.focus_changed = false;
  return changed;
}

void on_focus_change(std::function<void()> hook) { con().focus_hook = std::move(hook); }

void note_focus(bool in) {
  Console& c = con();
  if (c.focus_away == !in) return;
  c.focus_away = !in;
  c.focus_changed = true;
  // A copy: the hook may install another.
  if (auto hook = c.focus_hook) hook();
}

}  // namespace console
