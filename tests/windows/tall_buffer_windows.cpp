// Makes the console's screen buffer taller than its window, as a Windows
// console with scroll-back is (and as wine's console in a terminal is not),
// and prints the buffer's and the window's sizes: run before a program in
// the same console, it shows that program the window and the buffer apart.
//
//   tall_buffer.exe ROWS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return 3;
  const COORD buffer{info.dwSize.X, static_cast<SHORT>(std::atoi(argv[1]))};
  if (!::SetConsoleScreenBufferSize(out, buffer)) return 4;
  ::GetConsoleScreenBufferInfo(out, &info);
  std::printf("buffer %dx%d window %dx%d\n", info.dwSize.X, info.dwSize.Y, info.srWindow.Right - info.srWindow.Left + 1,
              info.srWindow.Bottom - info.srWindow.Top + 1);
  return 0;
}
