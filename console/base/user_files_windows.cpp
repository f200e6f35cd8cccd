// The program's own files on Windows: %LOCALAPPDATA%\brivola, the module's
// path, appends through CreateFileW. Paths are UTF-8 in the program and
// UTF-16 towards Windows.
#include <windows.h>

#include <string>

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

namespace {

// The system's words for an error, as one line.
std::string system_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? narrow(text, n) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

// Appends all of bytes and has the disk take them (a full disk may refuse
// at the write or the flush). When that cannot be completed, what went in
// is taken back: the file keeps its size from before, and a file made for
// this text is removed. 0, or the system's error.
DWORD append_bytes(const std::wstring& name, std::string_view bytes, DWORD disposition) {
  HANDLE file = ::CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  const bool made = disposition == CREATE_NEW || ::GetLastError() != ERROR_ALREADY_EXISTS;
  LARGE_INTEGER start{};
  DWORD error = ::GetFileSizeEx(file, &start) ? 0 : ::GetLastError();
  while (error == 0 && !bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) error = ::GetLastError();
    else if (written == 0) error = ERROR_DISK_FULL;
    else bytes.remove_prefix(written);
  }
  if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
  ::CloseHandle(file);
  if (error != 0 && made) {
    ::DeleteFileW(name.c_str());
  } else if (error != 0) {
    // Cut back to the size before: a handle that may set the end.
    HANDLE again = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (again != INVALID_HANDLE_VALUE) {
      if (::SetFilePointerEx(again, start, nullptr, FILE_BEGIN)) ::SetEndOfFile(again);
      ::CloseHandle(again);
    }
  }
  return error;
}

}  // namespace

void append_to_file(const std::string& path, std::string_view bytes) {
  const std::wstring name = wide(path);
  make_parent_dirs(name);
  append_bytes(name, bytes, OPEN_ALWAYS);
}

void append_to_private_file(const std::string& path, std::string_view bytes) { append_to_file(path, bytes); }

// The per-user folder's access list keeps the file private; there are no
// links to refuse there. A usual file that cannot take the text (a full
// disk) leaves it to a fresh folder under the user's temporary folder.
KeptText keep_private_text(const std::string& usual, std::string_view bytes) {
  KeptText kept;
  if (usual.empty()) {
    kept.problem = "there is no folder for the user's files";
  } else {
    const std::wstring name = wide(usual);
    make_parent_dirs(name);
    const DWORD error = append_bytes(name, bytes, OPEN_ALWAYS);
    if (error == 0) return {usual, ""};
    kept.problem = system_text(error);
  }
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return kept;
  const std::size_t slash = usual.find_last_of("\\/");
  const std::string file = usual.empty() ? "kept.txt" : slash == std::string::npos ? usual : usual.substr(slash + 1);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string dir = narrow(temp, n) + "brivola-" + std::to_string(::GetTickCount64()) + "-" +
                            std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(attempt);
    if (!::CreateDirectoryW(wide(dir).c_str(), nullptr)) continue;  // taken: another name
    const std::string path = dir + "\\" + file;
    if (append_bytes(wide(path), bytes, CREATE_NEW) == 0) {
      kept.path = path;
      return kept;
    }
    ::RemoveDirectoryW(wide(dir).c_str());
    break;
  }
  return kept;
}

PrivateFile read_private_file(const std::string& path, std::size_t max_bytes) {
  PrivateFile file;
  // The reparse point itself is opened, never what it points to.
  HANDLE handle =
      ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      file.found = true;
      file.problem = system_text(error);
    }
    return file;
  }
  file.found = true;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) file.problem = system_text(::GetLastError());
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) file.problem = "it is a symbolic link";
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || ::GetFileType(handle) != FILE_TYPE_DISK)
    file.problem = "it is not a plain file";
  else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > max_bytes)
    file.problem = "it is larger than " + std::to_string(max_bytes) + " bytes";
  char buf[4096];
  while (file.problem.empty()) {
    DWORD n = 0;
    if (!::ReadFile(handle, buf, sizeof buf, &n, nullptr)) file.problem = system_text(::GetLastError());
    if (n == 0) break;
    file.bytes.append(buf, n);
    if (file.bytes.size() > max_bytes) file.problem = "it is larger than " + std::to_string(max_bytes) + " bytes";
  }
  ::CloseHandle(handle);
  if (!file.problem.empty()) file.bytes.clear();
  return file;
}

std::string replace_private_file(const std::string& path, std::string_view bytes) {
  const std::wstring name = wide(path);
  make_parent_dirs(name);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a symbolic link";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is not a plain file";
  }
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::wstring temp = wide(path + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                                   std::to_string(::GetTickCount64()) + "-" + std::to_string(attempt));
    const DWORD error = append_bytes(temp, bytes, CREATE_NEW);  // removed again when it cannot take them
    if (error == ERROR_FILE_EXISTS) continue;
    if (error != 0) return system_text(error);
    // The file open for a moment elsewhere (another run reading or replacing
    // it) refuses the replace: tried again for up to half a second.
    DWORD move_error = 0;
    for (int tries = 0; tries < 50; ++tries) {
      if (::MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      move_error = ::GetLastError();
      if (move_error != ERROR_ACCESS_DENIED && move_error != ERROR_SHARING_VIOLATION) break;
      ::Sleep(10);
    }
    ::DeleteFileW(temp.c_str());
    return system_text(move_error);
  }
  return "no fresh file could be made beside it";
}

}  // namespace console
