// The program's own files on Windows: %LOCALAPPDATA%\brivola, the module's
// path, appends through CreateFileW. Paths are UTF-8 in the program and
// UTF-16 towards Windows.
#include <windows.h>

#include "console/base/user_files.h"

namespace console {

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, std::size_t len) {
  if (len == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), out.data(), n, nullptr, nullptr);
  return out;
}

bool separator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

// Makes every folder of the path's directory part that is missing.
void make_parent_dirs(const std::wstring& path) {
  for (std::size_t i = 1; i < path.size(); ++i)
    if (separator(path[i]) && path[i - 1] != L':') ::CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

}  // namespace

std::string user_state_path(const std::string& name) {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return narrow(buf, n) + "\\brivola\\" + name;
}

std::string program_path() {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? narrow(buf, n) : std::string("brivola.exe");
}

void append_to_file(const std::string& path, std::string_view bytes) {
  const std::wstring name = wide(path);
  make_parent_dirs(name);
  HANDLE file = ::CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) break;
    bytes.remove_prefix(written);
  }
  ::CloseHandle(file);
}

void append_to_private_file(const std::string& path, std::string_view bytes) { append_to_file(path, bytes); }

// The per-user folder's access list keeps the file private; there are no
// links to refuse there.
KeptText keep_private_text(const std::string& usual, std::string_view bytes) {
  if (usual.empty()) return {"", "there is no folder for the user's files"};
  append_to_file(usual, bytes);
  return {usual, ""};
}

}  // namespace console
