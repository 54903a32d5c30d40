// Saves a picture of a program's top-level window as a PNG file: waits until a visible window of
// the class has nothing left to paint, then copies its rectangle from the screen (a window of
// another process cannot be asked to print itself into this one's device context).
//   window_shot.exe <window class> <file.png> [seconds to wait, default 60]
// Exit code 0 when the file was written.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

std::string BigEndian(ULONG value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string Chunk(const char* type, const std::string& body) {
  const std::string typed = type + body;
  const ULONG crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  return BigEndian(static_cast<ULONG>(body.size())) + typed + BigEndian(crc);
}

// An 8-bit RGB PNG of the top-down BGRA rows.
std::string EncodePng(int width, int height, const std::vector<BYTE>& bgra) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 3));
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    const BYTE* row = bgra.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, row += 4) {
      raw += static_cast<char>(row[2]);
      raw += static_cast<char>(row[1]);
      raw += static_cast<char>(row[0]);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    return {};
  compressed.resize(size);
  const std::string header = BigEndian(static_cast<ULONG>(width)) + BigEndian(static_cast<ULONG>(height)) +
                             std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", compressed) + Chunk("IEND", "");
}

// The visible top-level window of the class with nothing left to paint, or null.
HWND FindPaintedWindow(const wchar_t* className) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, className, nullptr)) != nullptr) {
    if (IsWindowVisible(window) && !IsIconic(window) && !GetUpdateRect(window, nullptr, FALSE)) return window;
  }
  return nullptr;
}

bool Capture(HWND window, int* width, int* height, std::vector<BYTE>* bgra) {
  RECT rect = {};
  if (!GetWindowRect(window, &rect)) return false;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  if (*width <= 0 || *height <= 0) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = *width;
  info.bmiHeader.biHeight = -*height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (memory && bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, *width, *height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    GdiFlush();
    if (copied) {
      const BYTE* first = static_cast<const BYTE*>(bits);
      bgra->assign(first, first + static_cast<size_t>(*width) * *height * 4);
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return copied;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: window_shot <window class> <file.png> [seconds]\n");
    return 2;
  }
  const DWORD waitMs = (argc > 3 ? static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) : 60) * 1000;
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  HWND window = nullptr;
  while (!(window = FindPaintedWindow(argv[1])) && GetTickCount64() < deadline) Sleep(50);
  if (!window) {
    std::fwprintf(stderr, L"window_shot: no painted window of class %ls\n", argv[1]);
    return 1;
  }
  // The window has painted; what the display shows may follow a little later, so the picture is
  // taken once two copies a moment apart agree.
  int width = 0;
  int height = 0;
  std::vector<BYTE> bgra;
  std::vector<BYTE> previous;
  for (int attempt = 0; attempt < 50; ++attempt) {
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, nullptr);
    if (!Capture(window, &width, &height, &bgra)) {
      std::fwprintf(stderr, L"window_shot: the screen could not be read\n");
      return 1;
    }
    if (bgra == previous) break;
    previous.swap(bgra);
    Sleep(100);
  }
  const std::string png = EncodePng(width, height, bgra);
  FILE* file = _wfopen(argv[2], L"wb");
  if (!file || png.empty() || std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
    if (file) std::fclose(file);
    std::fwprintf(stderr, L"window_shot: %ls cannot be written\n", argv[2]);
    return 1;
  }
  std::fclose(file);
  std::wprintf(L"window_shot: %dx%d saved to %ls\n", width, height, argv[2]);
  return 0;
}
