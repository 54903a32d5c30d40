#include "shell/skin/gdiplus_startup.h"

#include <windows.h>

#include <gdiplus.h>

bool EnsureGdiplusStarted() {
  // Never shut down: images drawn by GDI+ may live until the process ends.
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}
