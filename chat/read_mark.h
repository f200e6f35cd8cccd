// Where the user left off: the newest message seen, kept per server and
// room for the next run, in one small file of the state folder
// (${XDG_STATE_HOME:-~/.local/state}/brivola/read-marks; on Windows
// %LOCALAPPDATA%\brivola\read-marks). The file is written whole through a
// fresh file renamed over it, never through a link; a damaged one is
// ignored with a warning, never an error.
//
// Its format, one entry a line, the last stored first:
//   brivola read-marks 1
//   SERVER<TAB>ROOM<TAB>ID
// SERVER names the table (the caller's choice: the host setting and the
// database), ROOM is the room as the table holds it (code page bytes,
// trimmed), ID the newest message id seen, in decimal. In SERVER and ROOM a
// backslash, tab, line feed and carriage return are written \\, \t, \n and
// \r, any other byte below 32 and 127 as \xNN (two hex digits).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chat {

// The newest rooms kept (older ones are forgotten), and the bounds of an
// entry and of the file beyond which it counts as damaged.
inline constexpr std::size_t kReadMarkRooms = 200;
inline constexpr std::size_t kReadMarkServerBytes = 1024;
inline constexpr std::size_t kReadMarkRoomBytes = 256;
inline constexpr std::size_t kReadMarkFileBytes = std::size_t{256} * 1024;

// The file's usual place; empty when there is no home or state folder
// (nothing is then kept, and nothing said).
std::string read_marks_path();

struct ReadMark {
  std::optional<unsigned long long> id;  // none kept for the server and room
  std::string warning;                   // why the file was ignored; empty when it was not
};
// The newest id seen in the room of the server, from the file at path
// (empty: none).
ReadMark load_read_mark(const std::string& path, std::string_view server, std::string_view room);

// Keeps id as the newest seen in the room of the server, the other entries
// of the file kept (a damaged file's are lost). Empty, or why nothing was
// kept (a link in the file's place, a full disk: the system's words). An
// empty path keeps nothing and says nothing.
std::string store_read_mark(const std::string& path, std::string_view server, std::string_view room,
                            unsigned long long id);

}  // namespace chat
