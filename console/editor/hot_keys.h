// The hot-key registry: callbacks bound to keys, run by a modal read when it
// reads their key in the middle of editing.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace console {

// Hot-key callback: (procedure that started the read, its line, variable
// name), all in upper case. No value or true: the key has been dealt with;
// false: the key is then handled as an ordinary key.
using HotKeyBlock = std::function<std::optional<bool>(std::string, int, std::string)>;

// The hot-key registry. With a key alone: its callback or no value. With a
// callback: registers it, giving back the one it replaces. With no value (or
// an empty callback): removes the key's entry, giving it back. Key 0 cannot
// be registered.
std::optional<HotKeyBlock> SETKEY(int key);
std::optional<HotKeyBlock> SETKEY(int key, std::optional<HotKeyBlock> block);

}  // namespace console
