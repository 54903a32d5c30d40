#include "webhost/draw/som_bitmap.h"

#include "core/base/proc_address.h"
#include "core/base/scoped_handles.h"
#include "webhost/draw/gdi_resource.h"

namespace {

// The process's memory DC that drawings select their bitmap into, made by the first thread that
// draws (the UI thread); it lives until the process ends.
struct SharedMemoryDC {
  HDC dc = nullptr;
  DWORD thread = 0;
};

SharedMemoryDC& Shared() {
  static SharedMemoryDC shared = [] {
    SharedMemoryDC made;
    made.dc = ::CreateCompatibleDC(nullptr);
    made.thread = ::GetCurrentThreadId();
    return made;
  }();
  return shared;
}

// A memory DC holding one bitmap for one drawing: the process's DC on its own thread, a DC of
// its own on any other (a DC serves one thread at a time).
class CFrameSource {
 public:
  explicit CFrameSource(HBITMAP bitmap) {
    SharedMemoryDC& shared = Shared();
    if (shared.thread != ::GetCurrentThreadId() || shared.dc == nullptr) {
      m_own.reset(::CreateCompatibleDC(nullptr));
      m_dc = m_own.get();
    } else {
      m_dc = shared.dc;
    }
    if (m_dc != nullptr) m_previous = ::SelectObject(m_dc, bitmap);
  }
  ~CFrameSource() {
    if (m_dc != nullptr && m_previous != nullptr && m_previous != HGDI_ERROR) ::SelectObject(m_dc, m_previous);
  }
  CFrameSource(const CFrameSource&) = delete;
  CFrameSource& operator=(const CFrameSource&) = delete;
  HDC get() const { return m_previous != nullptr && m_previous != HGDI_ERROR ? m_dc : nullptr; }

 private:
  tav::unique_memory_dc m_own;
  HDC m_dc = nullptr;
  HGDIOBJ m_previous = nullptr;
};

using PrintWindowFunction = BOOL(WINAPI*)(HWND, HDC, UINT);

}  // namespace

CSomBitmap::CSomBitmap(HMODULE module, const wchar_t* name, int frameCount, BOOL fromFile)
    : m_name(name != nullptr ? name : L""),
      m_fromFile(fromFile),
      m_frameCount(frameCount > 0 ? frameCount : 1),
      m_module(module) {}

CSomBitmap::CSomBitmap(HMODULE module, HBITMAP bitmap)
    : m_bitmap(bitmap), m_ownsBitmap(bitmap != nullptr), m_loaded(true), m_module(module) {
  TakeMetrics();
}

CSomBitmap::~CSomBitmap() {
  if (m_ownsBitmap && m_bitmap != nullptr) ::DeleteObject(m_bitmap);
}

void CSomBitmap::TakeMetrics() {
  BITMAP info = {};
  if (m_bitmap == nullptr || ::GetObjectW(m_bitmap, sizeof(info), &info) != sizeof(info)) {
    m_frameWidth = 0;
    m_height = 0;
    m_frameCount = 1;
    m_alpha = FALSE;
    return;
  }
  m_frameWidth = info.bmWidth / m_frameCount;
  m_height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  m_alpha = info.bmBitsPixel == 32 ? TRUE : FALSE;
}

BOOL CSomBitmap::Load() {
  if (!m_loaded) {
    m_loaded = true;
    if (m_fromFile) {
      m_bitmap = GetGDIResource()->LoadFileBitmapUncached(m_name);
      m_ownsBitmap = m_bitmap != nullptr;
    } else {
      m_bitmap = GetGDIResource()->LoadResourceBitmap(m_module, m_name, kPngResourceType);
    }
    TakeMetrics();
  }
  return m_bitmap != nullptr ? TRUE : FALSE;
}

BOOL CSomBitmap::Copy(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                      int sourceHeight) {
  CFrameSource source(m_bitmap);
  if (source.get() == nullptr) return FALSE;
  if (m_alpha) {
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, static_cast<BYTE>(m_constantAlpha), AC_SRC_ALPHA};
    if (::AlphaBlend(dc, x, y, width, height, source.get(), sourceX, sourceY, sourceWidth, sourceHeight, blend))
      return TRUE;
    m_alpha = FALSE;
  }
  if (width == sourceWidth && height == sourceHeight) {
    return ::BitBlt(dc, x, y, width, height, source.get(), sourceX, sourceY, SRCCOPY);
  }
  const int oldMode = ::SetStretchBltMode(dc, HALFTONE);
  ::SetBrushOrgEx(dc, 0, 0, nullptr);
  const BOOL done =
      ::StretchBlt(dc, x, y, width, height, source.get(), sourceX, sourceY, sourceWidth, sourceHeight, SRCCOPY);
  ::SetStretchBltMode(dc, oldMode);
  return done;
}

BOOL CSomBitmap::DrawFrame(HDC dc, int x, int y, int frame) {
  if (!Load()) return FALSE;
  return Copy(dc, x, y, m_frameWidth, m_height, frame * m_frameWidth, 0, m_frameWidth, m_height);
}

BOOL CSomBitmap::DrawFrameStretched(HDC dc, int x, int y, int width, int height, int frame) {
  if (!Load()) return FALSE;
  return Copy(dc, x, y, width, height, frame * m_frameWidth, 0, m_frameWidth, m_height);
}

BOOL CSomBitmap::DrawFrameToWidth(HDC dc, int x, int y, int width, int frame) {
  if (!Load()) return FALSE;
  return DrawFrameStretched(dc, x, y, width, m_height, frame);
}

BOOL CSomBitmap::DrawFramePart(HDC dc, int x, int y, int width, int height, int sourceX, int sourceWidth,
                               int sourceHeight, int frame) {
  if (!Load()) return FALSE;
  return Copy(dc, x, y, width, height, frame * m_frameWidth + sourceX, 0, sourceWidth, sourceHeight);
}

BOOL CSomBitmap::DrawFramePartNatural(HDC dc, int x, int y, int width, int height, int sourceX, int frame) {
  if (!Load()) return FALSE;
  return Copy(dc, x, y, width, height, frame * m_frameWidth + sourceX, 0, width, height);
}

BOOL SnapshotWindow(HMODULE module, HWND window, std::shared_ptr<CSomBitmap>& out) {
  if (window == nullptr || !::IsWindow(window)) return FALSE;
  RECT client = {};
  ::GetClientRect(window, &client);
  tav::window_dc screen(nullptr);
  if (screen.get() == nullptr) return FALSE;
  tav::unique_gdiobj bitmap(
      ::CreateCompatibleBitmap(screen.get(), client.right - client.left, client.bottom - client.top));
  tav::unique_memory_dc memory(::CreateCompatibleDC(screen.get()));
  if (!bitmap || !memory) return FALSE;
  {
    tav::select_object selected(memory.get(), bitmap.get());
    ::PrintWindow(window, memory.get(), PW_CLIENTONLY);
  }
  auto snapshot = std::make_shared<CSomBitmap>(module, static_cast<HBITMAP>(bitmap.release()));
  snapshot->DisableAlpha();
  out = std::move(snapshot);
  return TRUE;
}

BOOL CallPrintWindow(HWND window, HDC dc) {
  static const PrintWindowFunction printWindow = [] {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    // Loaded for good when not loaded yet: the function is kept for the process's life.
    if (user32 == nullptr) user32 = ::LoadLibraryW(L"user32.dll");
    return tav::GetProcAddressAs<PrintWindowFunction>(user32, "PrintWindow");
  }();
  return printWindow != nullptr ? printWindow(window, dc, 0) : FALSE;
}
