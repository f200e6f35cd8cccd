// The hot-key registry, kept in the console state.
#include "console/editor/hot_keys.h"

#include <algorithm>

#include "console/editor/editor_state.h"

namespace console {

namespace {

// Both SETKEY forms scan one vector of key and callback pairs in the console's editor state, and
// registering overwrites a key's pair in place, so a key has at most one entry.
std::vector<std::pair<int, HotKeyBlock>>& hot_keys() { return part(con().editor).hot_keys; }

}  // namespace

std::optional<HotKeyBlock> SETKEY(int key) {
  for (auto& [code, block] : hot_keys())
    if (code == key) return block;
  return std::nullopt;
}

std::optional<HotKeyBlock> SETKEY(int key, std::optional<HotKeyBlock> block) {
  auto& registry = hot_keys();
  auto it = std::find_if(registry.begin(), registry.end(), [key](const auto& entry) { return entry.first == key; });
  std::optional<HotKeyBlock> previous;
  // Copied out first, since the erase or the move below destroys the stored callback.
  if (it != registry.end()) previous = it->second;
  // An empty callback counts as removal, so lookups never return one that would throw when called.
  if (!block || !*block) {
    if (it != registry.end()) registry.erase(it);
    return previous;
  }
  if (key == 0) return std::nullopt;
  if (it != registry.end()) it->second = std::move(*block);
  else registry.emplace_back(key, std::move(*block));
  return previous;
}

}  // namespace console
