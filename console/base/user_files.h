// Where the program's own files live and how one is appended to, per
// platform: user_files_posix.cpp and user_files_windows.cpp. Nothing here
// raises an error; the internal error path and the process's end call it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// A file of the user's own: ${XDG_STATE_HOME:-$HOME/.local/state}/brivola/NAME,
// or %LOCALAPPDATA%\brivola\NAME on Windows. Empty when there is no such place.
std::string user_state_path(const std::string& name);

// The running program's file, for the log entry.
std::string program_path();

// Appends bytes to the file, making its folders first (private to the user
// where the platform has such modes). Gives up silently, taking back what
// went in of an append that could not be completed (a full disk).
void append_to_file(const std::string& path, std::string_view bytes);

// As append_to_file, for a file that must stay the user's alone: on POSIX a
// symbolic link in its place is refused and a wider mode left by an older
// file is narrowed; on Windows the per-user folder's access list does that.
void append_to_private_file(const std::string& path, std::string_view bytes);

// Where keep_private_text put the text.
struct KeptText {
  std::string path;     // the file that holds it; empty: none could be written
  std::string problem;  // why the usual file was not used (the system's words); empty when it was
};
// Appends bytes to the usual file of the user's alone (usual, made with its
// folders), but never through a symbolic link and never into a file with
// other names (hard links), of another owner or not a plain file, none of
// which is changed. When the usual file cannot be used or cannot take the
// whole text (a full or read-only disk: what went in is taken back, a file
// made for it removed), or there is no usual place (usual empty), the text
// goes into a fresh file beside it, else into a fresh private folder under
// $TMPDIR (or /tmp; on Windows the user's temporary folder, and no file
// beside); a fresh file that cannot take it all is removed. Gives up
// silently.
KeptText keep_private_text(const std::string& usual, std::string_view bytes);

// A small file of the user's read whole, never through a symbolic link.
struct PrivateFile {
  bool found = false;   // false: there is no such file (and no problem)
  std::string bytes;    // what it holds
  std::string problem;  // why it was not read; empty when read or not there
};
// Refuses (problem set, nothing read) a symbolic link in the file's place
// (on Windows any reparse point), anything but a plain file, another
// owner's file (POSIX), and a file over max_bytes; a FIFO put there never
// holds the read.
PrivateFile read_private_file(const std::string& path, std::size_t max_bytes);

// Puts bytes in the file's place whole: a fresh private file beside it is
// written, synced and renamed over it, so that a reader finds the old text
// or the new, never a part, whoever writes at the same time. Never through
// a link: a symbolic link (on Windows any reparse point), anything but a
// plain file or another owner's file in the file's place is left as it is.
// Makes the folders first (private to the user on POSIX). Empty, or why
// the file was not replaced (the system's words).
std::string replace_private_file(const std::string& path, std::string_view bytes);

}  // namespace console
