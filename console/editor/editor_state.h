// The field editor's part of the console state (inside the editor only).
#pragma once

#include <utility>
#include <vector>

#include "console/base/state.h"
#include "console/editor/hot_keys.h"

namespace console {

class GETLISTREADER;

struct Console::Editor {
  std::vector<std::pair<int, HotKeyBlock>> hot_keys;
  GETLISTREADER* active_read = nullptr;  // the innermost running read
};

}  // namespace console
