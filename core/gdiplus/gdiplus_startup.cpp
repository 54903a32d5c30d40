/*
 * Counts the holders of a shared start-up under one mutex and wraps GDI+ in one such counter,
 * built on first use. AcquireGdiplus and ReleaseGdiplus pass straight through to it;
 * EnsureGdiplusStarted takes one holding that it never gives back.
 */
#include "core/gdiplus/gdiplus_startup.h"

#include <gdiplus.h>

bool CCountedStartup::Acquire() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_holders == 0) {
    ULONG_PTR token = 0;
    // On failure m_holders stays 0, so the next Acquire tries the start again.
    if (!m_start(&token)) return false;
    m_token = token;
  }
  ++m_holders;
  return true;
}

void CCountedStartup::Release() {
  std::lock_guard<std::mutex> lock(m_lock);
  // An unmatched Release finds 0 and returns without calling stop.
  if (m_holders == 0 || --m_holders > 0) return;
  m_stop(m_token);
  m_token = 0;
}

namespace {

CCountedStartup& GdiplusStartup() {
  static CCountedStartup startup(
      [](ULONG_PTR* token) {
        Gdiplus::GdiplusStartupInput input;
        return Gdiplus::GdiplusStartup(token, &input, nullptr) == Gdiplus::Ok;
      },
      [](ULONG_PTR token) { Gdiplus::GdiplusShutdown(token); });
  return startup;
}

}  // namespace

bool AcquireGdiplus() { return GdiplusStartup().Acquire(); }

void ReleaseGdiplus() { GdiplusStartup().Release(); }

bool EnsureGdiplusStarted() {
  // Never released: the holding lasts as long as the process.
  static const bool started = AcquireGdiplus();
  return started;
}
