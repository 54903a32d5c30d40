#include "shell/dialogs/bubble_wnd.h"

#include <objidl.h>
#include <windowsx.h>

#include <algorithm>

#include <gdiplus.h>

#include "core/app_state/app_state.h"
#include "core/base/scoped_handles.h"
#include "core/gdiplus/gdiplus_startup.h"
#include "shell/skin/dpi.h"
#include "shell/skin/skin_engine.h"

namespace {

constexpr wchar_t kBackgroundImage[] = L"IDI_BUBBLE_BK_PNG";
constexpr wchar_t kCloseImage[] = L"IDI_BUBBLE_BTN_CLOSE";
constexpr wchar_t kFirstLine[] = L"已开启自动追剧功能，";
constexpr wchar_t kSecondLine[] = L"点这里就能免费看片";
constexpr wchar_t kFontFamily[] = L"微软雅黑";
constexpr wchar_t kFallbackFontFamily[] = L"宋体";
constexpr int kFontPixels = 11;
constexpr POINT kFirstLineAt = {60, 14};
constexpr POINT kSecondLineAt = {60, 34};
constexpr POINT kCloseAt = {185, 26};
constexpr int kCloseFrames = 4;
constexpr BYTE kConstantAlpha = 240;
// The bubble hides on the tick after this many ticks counted while the pointer was away.
constexpr unsigned kTicksShown = 4;

int Scaled(int value) {
  ScaleByDpi(value);  // unchanged without the engine
  return value;
}

// The named image of the main window's image list, read from the engine's storage; null when the
// list, the file or the image is missing.
std::unique_ptr<Gdiplus::Image> LoadStorageImage(const wchar_t* name) {
  ISkinoraImageList* images = CAppState::Instance()->m_imageList;
  CComBSTR file;
  if (!images || FAILED(images->GetImageFile(name, &file)) || !file || !*file) return nullptr;
  tav::unique_hglobal block(ReadEngineStorageFile(file));
  if (!block) return nullptr;
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, &stream)) || !stream) return nullptr;
  block.release();  // the stream frees it now
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromStream(stream));
  if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0)
    return nullptr;
  return image;
}

POINT CursorInClient(HWND window) {
  POINT point = {-1, -1};
  if (GetCursorPos(&point)) ScreenToClient(window, &point);
  return point;
}

}  // namespace

CBubbleWnd::CBubbleWnd() = default;
CBubbleWnd::~CBubbleWnd() = default;

bool CBubbleWnd::CreateAndShow() {
  if (!m_hWnd && !Create(nullptr)) return false;
  if (!m_background) return false;
  ShowWindow(SW_SHOWNOACTIVATE);
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetTimer(kHideTimer, kHideTimerPeriod);
  return true;
}

LRESULT CBubbleWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_counting = TRUE;
  m_ticks = 0;
  m_pressed = FALSE;
  m_tracking = FALSE;
  if (!EnsureGdiplusStarted()) return 1;
  m_background = LoadStorageImage(kBackgroundImage);
  if (!m_background) return 1;
  m_closeStrip = LoadStorageImage(kCloseImage);
  if (m_closeStrip) {
    const int frameWidth = static_cast<int>(m_closeStrip->GetWidth()) / kCloseFrames;
    const int height = static_cast<int>(m_closeStrip->GetHeight());
    m_closeRect = {Scaled(kCloseAt.x), Scaled(kCloseAt.y), Scaled(kCloseAt.x + frameWidth), Scaled(kCloseAt.y + height)};
  }
  DisableProcessWindowsGhosting();
  Draw(CursorInClient(m_hWnd));
  return 1;
}

void CBubbleWnd::Draw(POINT pointer) {
  if (!m_background) return;
  const int width = Scaled(static_cast<int>(m_background->GetWidth()));
  const int height = Scaled(static_cast<int>(m_background->GetHeight()));
  if (width <= 0 || height <= 0) return;
  tav::window_dc screen(nullptr);
  tav::unique_memory_dc memory(CreateCompatibleDC(screen.get()));
  if (!memory) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  tav::unique_gdiobj bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return;
  tav::select_object selected(memory.get(), bitmap.get());
  {
    Gdiplus::Graphics graphics(memory.get());
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.DrawImage(m_background.get(), 0, 0, width, height);
    std::unique_ptr<Gdiplus::FontFamily> family = std::make_unique<Gdiplus::FontFamily>(kFontFamily);
    if (!family->IsAvailable()) family = std::make_unique<Gdiplus::FontFamily>(kFallbackFontFamily);
    Gdiplus::Font font(family.get(), static_cast<Gdiplus::REAL>(Scaled(kFontPixels)), Gdiplus::FontStyleRegular,
                       Gdiplus::UnitPixel);
    Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
    const auto at = [](POINT p) {
      return Gdiplus::PointF(static_cast<Gdiplus::REAL>(Scaled(p.x)), static_cast<Gdiplus::REAL>(Scaled(p.y)));
    };
    graphics.DrawString(kFirstLine, -1, &font, at(kFirstLineAt), &black);
    graphics.DrawString(kSecondLine, -1, &font, at(kSecondLineAt), &black);
    if (m_closeStrip) {
      const int frameWidth = static_cast<int>(m_closeStrip->GetWidth()) / kCloseFrames;
      const int frameHeight = static_cast<int>(m_closeStrip->GetHeight());
      const int frame = !PtInRect(&m_closeRect, pointer) ? 0 : m_pressed ? 2 : 1;
      graphics.DrawImage(m_closeStrip.get(), Gdiplus::Rect(m_closeRect.left, m_closeRect.top, frameWidth, frameHeight),
                         frame * frameWidth, 0, frameWidth, frameHeight, Gdiplus::UnitPixel);
    }
  }
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  POINT position = {work.right - width, work.bottom - height};
  SIZE size = {width, height};
  POINT source = {0, 0};
  const LONG exStyle = GetWindowLongW(GWL_EXSTYLE);
  if (!(exStyle & WS_EX_LAYERED)) SetWindowLongW(GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, kConstantAlpha, AC_SRC_ALPHA};
  UpdateLayeredWindow(m_hWnd, screen.get(), &position, &size, memory.get(), &source, 0, &blend, ULW_ALPHA);
}

LRESULT CBubbleWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  ShowWindow(SW_HIDE);
  return 0;
}

LRESULT CBubbleWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kHideTimer) {
    handled = FALSE;
    return 0;
  }
  if (!m_counting) return 0;
  if (m_ticks > kTicksShown) {
    KillTimer(kHideTimer);
    ShowWindow(SW_HIDE);
  } else {
    ++m_ticks;
  }
  return 0;
}

LRESULT CBubbleWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_tracking) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
    m_tracking = TrackMouseEvent(&track);
  }
  m_counting = FALSE;
  Draw({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  return 0;
}

LRESULT CBubbleWnd::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  m_pressed = TRUE;
  return 0;
}

LRESULT CBubbleWnd::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_pressed = FALSE;
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (PtInRect(&m_closeRect, point)) {
    ShowWindow(SW_HIDE);
  } else if (HWND owner = CAppState::Instance()->m_ownerWindow; owner && ::IsWindow(owner)) {
    ::ShowWindow(owner, SW_SHOWNORMAL);
  }
  return 0;
}

LRESULT CBubbleWnd::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  m_tracking = FALSE;
  RECT window = {};
  POINT cursor = {};
  GetWindowRect(&window);
  if (GetCursorPos(&cursor) && !PtInRect(&window, cursor)) m_counting = TRUE;
  return 0;
}
