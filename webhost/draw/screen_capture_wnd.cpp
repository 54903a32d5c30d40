/*
 * Shows a saved screenshot of a window in an animated panel. CaptureWindow saves the picture as a
 * JPEG and loads the button images. It then creates this child window over the captured window and
 * hides that window. WM_CREATE lays out the panel and starts a worker thread, which flashes the
 * picture white, then shrinks it from full size onto the panel's picture box, drawing straight to
 * the window's DC. Until Finished() holds, the UI thread paints nothing and ignores mouse input.
 * When the thread ends it posts WM_CAPTURE_ANIMATION_DONE, and from then on OnPaint draws the same
 * scene double-buffered. Button clicks come back as a posted WM_CAPTURE_BUTTON and are then
 * handled here or forwarded to the notify window. Destruction stops the thread and shows the
 * covered window again.
 */
#include "webhost/draw/screen_capture_wnd.h"

#include <mmsystem.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "core/product_names.h"
#include "webhost/common/directory_tree.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/user_data_folder.h"
#include "webhost/draw/gdi_resource.h"
#include "webhost/draw/som_bitmap.h"

namespace {

constexpr wchar_t kArenaText[] = L"\u53D1\u5E03\u5230\u7ADE\u6280\u573A";
constexpr wchar_t kSloganText[] = L"\u6652\u622A\u56FE\uFF0C\u8D62\u79EF\u5206\uFF0C\u6362\u5956\u54C1 ";
constexpr wchar_t kTextFace[] = L"\u5B8B\u4F53";
// Used both in the shrink frames and in PaintScene, so the finished scene matches the last
// animation frame.
constexpr BYTE kVeilAlpha = 153;
// Each frame's wait is also the poll on the stop event, so a stop is seen within one frame.
constexpr DWORD kFlashFrameMs = 30;
constexpr DWORD kShrinkFrameMs = 10;
// Caps the numbered variants of one second's name at 999.
constexpr int kMaxTimeNames = 1000;

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

// A missing path or a failed query gives INVALID_FILE_ATTRIBUTES and so false, as does a
// directory.
bool FileExists(const wchar_t* path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A 1 x 1 opaque bitmap of colour.
HBITMAP MakePixel(DWORD bgra) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 1;
  info.bmiHeader.biHeight = 1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // A 32-bit BI_RGB DIB stores each pixel as one DWORD in B, G, R, A byte order, so 0xFF000000 is
  // opaque black.
  HBITMAP pixel = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (pixel != nullptr) *static_cast<DWORD*>(bits) = bgra;
  return pixel;
}

// Source stretched over the box with a constant alpha (the source's own alpha ignored).
void BlendPixel(HDC dc, const RECT& box, HDC source, BYTE alpha) {
  // With no per-pixel alpha each destination pixel becomes source*alpha/255 +
  // dest*(255-alpha)/255. At alpha 153 it keeps 102/255 of its own colour.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, 0};
  ::AlphaBlend(dc, box.left, box.top, Width(box), Height(box), source, 0, 0, 1, 1, blend);
}

// Fills by ExtTextOut, which needs no brush.
void FillSolid(HDC dc, const RECT& box, COLORREF color) {
  // ETO_OPAQUE with no characters fills the box with the background colour. The old colour is
  // restored so later text drawing is unaffected.
  const COLORREF old = ::SetBkColor(dc, color);
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  ::SetBkColor(dc, old);
}

}  // namespace

// Everything is derived from the client size. The picture is half the client, centred together
// with a 46-pixel band below it. The panel adds a 5-pixel margin around the picture and the band.
CaptureLayout ComputeCaptureLayout(int width, int height, SIZE closeFrame, SIZE sloganImage) {
  CaptureLayout layout = {};
  RECT& picture = layout.picture;
  // Worked for 800 x 600: the picture is (200,127)-(600,427), the frame (199,126)-(601,428) and
  // the panel (195,122)-(605,473).
  picture.left = (width - width / 2) / 2;
  picture.top = (height - height / 2 - 46) / 2;
  picture.right = (width + width / 2) / 2;
  picture.bottom = picture.top + height / 2;
  layout.frame = RECT{picture.left - 1, picture.top - 1, picture.right + 1, picture.bottom + 1};
  // The open-folder bar lies over the picture's bottom 27 pixels, (200,400)-(600,427) in the 800 x
  // 600 case.
  layout.openFolder = RECT{picture.left, picture.bottom - 27, picture.right, picture.bottom};
  layout.panel = RECT{picture.left - 5, picture.top - 5, picture.right + 5, picture.bottom + 46};
  layout.lowerBand = RECT{layout.panel.left, picture.bottom, layout.panel.right, layout.panel.bottom};
  // The arena button is 100 x 28, inset 6 pixels from the panel's lower right corner:
  // (499,439)-(599,467) for 800 x 600.
  layout.arena.right = layout.panel.right - 6;
  layout.arena.bottom = layout.panel.bottom - 6;
  layout.arena.left = layout.arena.right - 100;
  layout.arena.top = layout.arena.bottom - 28;
  // Centres the close button on the panel's top-right corner, so half of it sticks out of the
  // panel.
  layout.close.left = layout.panel.right - closeFrame.cx / 2;
  layout.close.top = layout.panel.top - closeFrame.cy / 2;
  layout.close.right = layout.close.left + closeFrame.cx;
  layout.close.bottom = layout.close.top + closeFrame.cy;
  layout.slogan.left = layout.panel.left + 10;
  // The slogan box is never smaller than 130 x 30, even when the slogan image is missing and its
  // size is zero.
  layout.slogan.right = layout.slogan.left + std::max<LONG>(130, sloganImage.cx);
  layout.slogan.bottom = layout.panel.bottom - 14;
  layout.slogan.top = layout.slogan.bottom - std::max<LONG>(30, sloganImage.cy);
  return layout;
}

int FlashAlphaForFrame(int frame, DWORD elapsedMs) {
  // Frame 0 is fully white, and each frame takes 15 off the alpha. Frame 16 gives 15 and frame 17
  // gives 0, which ends the flash. The flash therefore has at most 17 frames and stops anyway past
  // 600 ms.
  const int alpha = 255 - 15 * frame;
  if (frame < 0 || alpha < 15 || elapsedMs > 600) return -1;
  return alpha;
}

RECT ShrinkRectAt(DWORD t, const RECT& start, const RECT& target) {
  // The progress goes from 0 at t=0 to -1 at t=1000. Each edge moves from -
  // ceil(progress*(to-from)), so it lands exactly on the target at 1000 ms. At t=500 the progress
  // is -0.984375, so an edge moving from 0 to 200 is already at 196: the motion is mostly in the
  // first moments. Past 1000 ms the curve rises again and the box would grow back.
  const double progress = std::pow(static_cast<double>(t) / 1000.0 - 1.0, 6) - 1.0;
  auto move = [progress](LONG from, LONG to) {
    return static_cast<LONG>(from - std::ceil(progress * static_cast<double>(to - from)));
  };
  return RECT{move(start.left, target.left), move(start.top, target.top), move(start.right, target.right),
              move(start.bottom, target.bottom)};
}

bool ShrinkEnds(const RECT& rect, const RECT& previous, const RECT& target, DWORD t) {
  // Stops when either side is within 10 pixels of the target, when the box grew since the last
  // frame, or past 1000 ms. From 800 x 600 toward (200,127)-(600,427), the box at t=500 is
  // (196,125)-(603,430). Its width of 407 is within 10 of 400, so the shrink ends there.
  if (std::abs(Width(rect) - Width(target)) <= 10 || std::abs(Height(rect) - Height(target)) <= 10) return true;
  if (Width(rect) > Width(previous) || Height(rect) > Height(previous)) return true;
  return t > 1000;
}

OpenFolderAction ChooseOpenFolderAction(const CString& savedPath) {
  // An empty path does nothing. A path that exists as a file is selected in Explorer, and any
  // other path opens its folder.
  if (savedPath.IsEmpty()) return OpenFolderAction::kNothing;
  return FileExists(savedPath) ? OpenFolderAction::kSelectFile : OpenFolderAction::kOpenFolder;
}

CString MakeScreenshotPathIn(const CString& folder, const SYSTEMTIME& now) {
  CString base;
  // The name is folder + "0_" + a 14-digit local time, four digits of year and two each for the
  // rest. For example, 9:05:03 ends in "090503".
  base.Format(L"%s%u_%04u%02u%02u%02u%02u%02u", static_cast<const wchar_t*>(folder), 0u, now.wYear, now.wMonth,
              now.wDay, now.wHour, now.wMinute, now.wSecond);
  CString path = base + L".jpg";
  // Past a thousand names of one second the time's names are given up for a temporary one.
  for (int counter = 1; FileExists(path); ++counter) {
    if (counter >= kMaxTimeNames) {
      wchar_t tempFolder[MAX_PATH] = {};
      wchar_t tempFile[MAX_PATH] = {};
      const DWORD length = ::GetTempPathW(MAX_PATH, tempFolder);
      // If no temporary name can be had, the last tried name, base-999.jpg, is returned.
      if (length == 0 || length >= MAX_PATH || ::GetTempFileNameW(tempFolder, L"", 0, tempFile) == 0) return path;
      // GetTempFileName made the file to reserve the name; only the name + ".jpg" is used.
      ::DeleteFileW(tempFile);
      return CString(tempFile) + L".jpg";
    }
    // The second and later tries are base-1.jpg, base-2.jpg and so on up to base-999.jpg.
    path.Format(L"%s-%d.jpg", static_cast<const wchar_t*>(base), counter);
  }
  return path;
}

CString MakeScreenshotPath() {
  CString folder = GetGameInstallFolder();
  // A separator is added only when missing. An empty folder leaves the relative path "Pictures\\".
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\') folder += L'\\';
  folder += L"Pictures\\";
  // The folder is created before the name search, since FileExists checks inside it.
  CreateDirectoryTree(folder);
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  return MakeScreenshotPathIn(folder, now);
}

CScreenCaptureWnd::CScreenCaptureWnd(HWND notifyWindow, UINT notifyMessage, LPARAM notifyLParam,
                                     std::shared_ptr<CSomBitmap> snapshot)
    : m_notifyWindow(notifyWindow),
      m_notifyMessage(notifyMessage),
      m_notifyLParam(notifyLParam),
      m_snapshot(std::move(snapshot)) {}

CScreenCaptureWnd::~CScreenCaptureWnd() {
  StopAnimation();
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
}

int CScreenCaptureWnd::CaptureWindow(HMODULE module, HWND window) {
  if (window == nullptr || !::IsWindow(window)) return kCaptureNoWindow;
  // Set before Create, because Layout in OnCreate reads this window's client size, and OnDestroy
  // shows it again.
  m_coveredWindow = window;
  const CString path = MakeScreenshotPath();
  // A snapshot handed to the constructor is used as it is; otherwise SnapshotWindow has to fill
  // it.
  if (!m_snapshot && !SnapshotWindow(module, window, m_snapshot)) return kCaptureNoSnapshot;
  // A failed save still shows the window; the open-folder bar then finds no file.
  (void)GetGDIResource()->SaveBitmapAsJpeg(m_snapshot->GetBitmap(), path);
  m_savedPath = path;

  // The images must exist before Create: OnCreate, run inside Create, points the buttons at them
  // and Layout reads their sizes.
  m_arenaImage = std::make_unique<CSomBitmap>(module, L"BTN_GBBUTTON", 4);
  m_closeImage = std::make_unique<CSomBitmap>(module, L"BTN_SC_CLOSE", 3);
  m_openFolderImage = std::make_unique<CSomBitmap>(module, L"BTN_SC_OPEN_FOLDER", 3);
  m_sloganImage = std::make_unique<CSomBitmap>(module, L"BTN_SC_TXT_MAX", 1);
  m_tipsImage = std::make_unique<CSomBitmap>(module, L"BTN_SC_TIPS", 1);
  // Loaded here, on the UI thread: the animation thread only draws them.
  for (CSomBitmap* image :
       {m_arenaImage.get(), m_closeImage.get(), m_openFolderImage.get(), m_sloganImage.get(), m_tipsImage.get()}) {
    image->Load();
  }

  HWND parent = ::GetParent(window);
  RECT area = {};
  ::GetWindowRect(window, &area);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&area), 2);
  if (Create(parent, area, kScreenCaptureWndName, WS_CHILD) == nullptr) return kCaptureNotCreated;
  // The overlay is shown first and the captured window hidden after it.
  ShowWindow(SW_SHOW);
  ::ShowWindow(window, SW_HIDE);
  ::SetFocus(parent);
  return kCaptureShown;
}

LRESULT CScreenCaptureWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // A nonzero stored value shows the slogan text in place of the tips image.
  m_arenaEntered = ReadWebAppInt(kIniSectionScreenCapture, kIniKeyEnterArena, 0) != 0 ? TRUE : FALSE;
  m_buttons[kArenaButton].image = m_arenaImage.get();
  m_buttons[kArenaButton].text = kArenaText;
  m_buttons[kArenaButton].textColor = RGB(255, 255, 255);
  m_buttons[kCloseButton].image = m_closeImage.get();
  m_buttons[kOpenFolderButton].image = m_openFolderImage.get();
  // The 100-pixel edges stretch to fill the bar and the middle keeps its width; see DrawButton.
  m_buttons[kOpenFolderButton].threeSlice = true;
  m_buttons[kOpenFolderButton].leftEdge = 100;
  m_buttons[kOpenFolderButton].rightEdge = 100;

  LOGFONTW font = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  wcscpy_s(font.lfFaceName, LF_FACESIZE, kTextFace);
  font.lfHeight = 12;
  m_textFont.reset(::CreateFontIndirectW(&font));

  // The opaque black pixel stays selected in m_veilDc for PaintScene's veil. m_veilPrevious stays
  // null when either object failed, and PaintScene checks it.
  m_veilBitmap.reset(MakePixel(0xFF000000u));
  m_veilDc.reset(::CreateCompatibleDC(nullptr));
  if (m_veilDc && m_veilBitmap) m_veilPrevious = ::SelectObject(m_veilDc.get(), m_veilBitmap.get());

  Layout();
  StartAnimation();
  return 0;
}

LRESULT CScreenCaptureWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  // The thread draws with the images and m_layout, so it must be ended before they are freed
  // below.
  StopAnimation();
  // The original bitmap goes back into the DC before the DC and then the pixel bitmap are deleted.
  if (m_veilDc && m_veilPrevious != nullptr) ::SelectObject(m_veilDc.get(), m_veilPrevious);
  m_veilPrevious = nullptr;
  m_veilDc.reset();
  m_veilBitmap.reset();
  // The buttons hold raw pointers into the images reset next.
  for (CaptureButton& button : m_buttons) button.image = nullptr;
  m_arenaImage.reset();
  m_closeImage.reset();
  m_openFolderImage.reset();
  m_sloganImage.reset();
  m_tipsImage.reset();
  if (::IsWindow(m_coveredWindow)) ::ShowWindow(m_coveredWindow, SW_SHOW);
  return 0;
}

void CScreenCaptureWnd::Layout() {
  RECT client = {};
  GetClientRect(&client);
  // A zero size for a missing close image gives an empty close box, which DrawButton skips and no
  // click hits.
  const SIZE closeFrame = m_closeImage ? SIZE{m_closeImage->GetFrameWidth(), m_closeImage->GetHeight()} : SIZE{};
  const SIZE slogan = m_sloganImage ? SIZE{m_sloganImage->GetFrameWidth(), m_sloganImage->GetHeight()} : SIZE{};
  m_layout = ComputeCaptureLayout(client.right, client.bottom, closeFrame, slogan);
  m_buttons[kArenaButton].rect = m_layout.arena;
  m_buttons[kCloseButton].rect = m_layout.close;
  m_buttons[kOpenFolderButton].rect = m_layout.openFolder;
  // A client rectangle's origin is 0,0, so the snapshot is drawn at the captured window's size
  // from the top left.
  if (::IsWindow(m_coveredWindow)) ::GetClientRect(m_coveredWindow, &m_coveredClient);
  // Recorded so that OnSize ignores a WM_SIZE that repeats the laid-out size.
  m_lastSize = SIZE{client.right, client.bottom};
  m_sizeRecorded = true;
}

LRESULT CScreenCaptureWnd::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_sizeRecorded && !Finished()) return 0;
  const SIZE size = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (size.cx == m_lastSize.cx && size.cy == m_lastSize.cy) return 0;
  // The animation is stopped, with a wait of up to 200 ms, before laying out again. Afterwards
  // OnPaint draws the new layout instead of the thread.
  StopAnimation();
  Layout();
  Invalidate(TRUE);
  return 0;
}

void CScreenCaptureWnd::DrawButton(HDC dc, const CaptureButton& button) {
  if (button.image == nullptr || button.image->GetBitmap() == nullptr || ::IsRectEmpty(&button.rect)) return;
  CSomBitmap& image = *button.image;
  const RECT& box = button.rect;
  const int frameWidth = image.GetFrameWidth();
  // A plain button, or a three-slice one whose box is exactly one frame wide, is drawn as one
  // stretched frame.
  if (!button.threeSlice || frameWidth == Width(box)) {
    image.DrawFrameStretched(dc, box.left, box.top, Width(box), Height(box), button.state);
  } else {
    // The middle keeps its source width and is centred, while the edges stretch. For a 300-wide
    // frame with 100-pixel edges, a box from 200 to 600 puts the middle at 350-450. Each 100-pixel
    // edge then fills 150 pixels.
    const int middle = frameWidth - button.leftEdge - button.rightEdge;
    const int middleLeft = box.left + (Width(box) - middle) / 2;
    const int middleRight = middleLeft + middle;
    image.DrawFramePart(dc, box.left, box.top, middleLeft - box.left, Height(box), 0, button.leftEdge,
                        image.GetHeight(), button.state);
    image.DrawFramePart(dc, middleLeft, box.top, middle, Height(box), button.leftEdge, middle, image.GetHeight(),
                        button.state);
    image.DrawFramePart(dc, middleRight, box.top, box.right - middleRight, Height(box), frameWidth - button.rightEdge,
                        button.rightEdge, image.GetHeight(), button.state);
  }
  // Only the arena button has text, drawn centred over its image.
  if (!button.text.IsEmpty()) {
    GetGDIResource()->DrawTextWithFont(dc, button.text, box, static_cast<HFONT>(m_textFont.get()), button.textColor,
                                       DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

void CScreenCaptureWnd::PaintPanel(HDC dc, bool withPicture) {
  FillSolid(dc, m_layout.panel, RGB(255, 255, 255));
  FillSolid(dc, m_layout.frame, RGB(0xDD, 0xDD, 0xDD));
  // The animation passes false, because it draws the shrinking picture itself after the panel.
  if (withPicture && m_snapshot) {
    m_snapshot->DrawFrameStretched(dc, m_layout.picture.left, m_layout.picture.top, Width(m_layout.picture),
                                   Height(m_layout.picture), 0);
  }
  FillSolid(dc, m_layout.lowerBand, 0xF5EDE6);
  // Buttons are drawn after the band, so the open-folder bar covers the bottom of the picture.
  for (const CaptureButton& button : m_buttons) DrawButton(dc, button);
  if (m_arenaEntered) {
    RECT box = m_layout.slogan;
    box.right += 5;
    GetGDIResource()->DrawTextWithFont(dc, kSloganText, box, static_cast<HFONT>(m_textFont.get()), 0x807C78,
                                       DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  } else if (m_tipsImage && m_tipsImage->GetBitmap() != nullptr) {
    // The tips image sits left of the arena button with a 5-pixel gap, aligned to its top.
    m_tipsImage->DrawFrame(dc, m_layout.arena.left - 5 - m_tipsImage->GetFrameWidth(), m_layout.arena.top, 0);
  }
}

void CScreenCaptureWnd::PaintScene(HDC dc) {
  // Drawn in the same order as a shrink frame: snapshot, veil, then the panel, here with the
  // picture.
  if (m_snapshot) {
    m_snapshot->DrawFrameStretched(dc, m_coveredClient.left, m_coveredClient.top, Width(m_coveredClient),
                                   Height(m_coveredClient), 0);
  }
  RECT client = {};
  GetClientRect(&client);
  if (m_veilPrevious != nullptr) BlendPixel(dc, client, m_veilDc.get(), kVeilAlpha);
  PaintPanel(dc, true);
}

LRESULT CScreenCaptureWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint = {};
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  if (dc == nullptr) return 0;
  // While the animation runs, BeginPaint and EndPaint only validate the region, so the thread's
  // frames are not painted over.
  if (Finished()) {
    RECT client = {};
    GetClientRect(&client);
    tav::unique_memory_dc memory(::CreateCompatibleDC(dc));
    tav::unique_gdiobj canvas(::CreateCompatibleBitmap(dc, client.right, client.bottom));
    if (memory && canvas) {
      tav::select_object selected(memory.get(), canvas.get());
      PaintScene(memory.get());
      ::BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    }
  }
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CScreenCaptureWnd::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  POINT point = {};
  ::GetCursorPos(&point);
  ScreenToClient(&point);
  // The hand cursor shows only over the open-folder bar. Returning TRUE keeps the default handler
  // from setting the class cursor.
  const bool overBar = ::PtInRect(&m_layout.openFolder, point) != FALSE;
  ::SetCursor(::LoadCursorW(nullptr, overBar ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

LRESULT CScreenCaptureWnd::OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (!Finished()) return 0;
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  for (CaptureButton& button : m_buttons) {
    // State 3 is left alone by every mouse handler.
    if (button.state == 3) continue;
    // A held left button turns hover into pressed, so dragging onto a button shows frame 2.
    const int state = !::PtInRect(&button.rect, point) ? 0 : ((wParam & MK_LBUTTON) ? 2 : 1);
    if (state != button.state) {
      button.state = state;
      InvalidateRect(&button.rect, FALSE);
    }
  }
  return 0;
}

LRESULT CScreenCaptureWnd::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!Finished()) return 0;
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  for (CaptureButton& button : m_buttons) {
    if (button.state == 3) continue;
    // A press resets every other button to 0, so only the button under the pointer stays pressed.
    const int state = ::PtInRect(&button.rect, point) ? 2 : 0;
    if (state != button.state) {
      button.state = state;
      InvalidateRect(&button.rect, FALSE);
    }
  }
  ::SetFocus(m_hWnd);
  return 0;
}

LRESULT CScreenCaptureWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  if (!Finished()) return 0;
  static const int kCodes[kButtonCount] = {kCaptureCodeArena, kCaptureCodeClose, kCaptureCodeOpenFolder};
  for (int index = 0; index < kButtonCount; ++index) {
    CaptureButton& button = m_buttons[index];
    // The first button in state 1 or 2 fires, and only one fires per release.
    if (button.state == 0 || button.state == 3) continue;
    button.state = 0;
    InvalidateRect(&button.rect, FALSE);
    m_postedCode = kCodes[index];
    // The action is posted, not run here, so it happens after this message returns. m_postedCode
    // lets OnButton act only on the code this window posted.
    PostMessage(WM_CAPTURE_BUTTON, kCodes[index], 0);
    // m_arenaEntered is read only in OnCreate, so the written setting changes the slogan on a
    // later capture, not now.
    if (index == kArenaButton && !m_arenaEntered) {
      WriteWebAppSetting(kIniSectionScreenCapture, kIniKeyEnterArena, L"1");
    }
    break;
  }
  return 0;
}

LRESULT CScreenCaptureWnd::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetFocus(m_hWnd);
  return 0;
}

LRESULT CScreenCaptureWnd::OnAnimationDone(UINT, WPARAM, LPARAM, BOOL&) {
  Layout();
  Invalidate(TRUE);
  return 0;
}

LRESULT CScreenCaptureWnd::OnButton(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const int code = static_cast<int>(wParam);
  // Clearing the code means a duplicate or stale post does nothing.
  if (code == 0 || code != m_postedCode) return 0;
  m_postedCode = 0;
  if (code == kCaptureCodeOpenFolder) {
    OpenFolder();
  } else if (code == kCaptureCodeClose || code == kCaptureCodeArena) {
    // Close and arena are forwarded with the code as wParam; open-folder is handled locally.
    if (::IsWindow(m_notifyWindow)) ::PostMessageW(m_notifyWindow, m_notifyMessage, code, m_notifyLParam);
  }
  return 0;
}

void CScreenCaptureWnd::OpenFolder() {
  switch (ChooseOpenFolderAction(m_savedPath)) {
    case OpenFolderAction::kSelectFile: {
      CString arguments;
      // "/select," makes Explorer open the containing folder with the file selected.
      arguments.Format(L"/select,%s", static_cast<const wchar_t*>(m_savedPath));
      ::ShellExecuteW(nullptr, L"open", L"explorer.exe", arguments, nullptr, SW_SHOWNORMAL);
      break;
    }
    case OpenFolderAction::kOpenFolder: {
      CString folder = m_savedPath;
      const int slash = folder.ReverseFind(L'\\');
      if (slash < 0) break;
      // Keeps the trailing backslash; a path without one does nothing.
      folder = folder.Left(slash + 1);
      // The folder is recreated in case it was removed since the save.
      CreateDirectoryTree(folder);
      ::ShellExecuteW(nullptr, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL);
      break;
    }
    case OpenFolderAction::kNothing:
      break;
  }
}

void CScreenCaptureWnd::StartAnimation() {
  // Auto-reset and unsignalled; only StopAnimation sets it.
  m_stopEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // The thread gets this object. StopAnimation, called from OnDestroy and the destructor, joins it
  // before the object goes.
  if (m_stopEvent) m_animationThread.reset(::CreateThread(nullptr, 0, &AnimationThread, this, 0, nullptr));
  if (!m_animationThread) {
    // Without an animation the panel is shown at once, not left unpainted.
    m_stopEvent.reset();
    ::InterlockedExchange(&m_animationState, 2);
  }
}

void CScreenCaptureWnd::StopAnimation() {
  if (m_animationThread) {
    if (m_stopEvent) ::SetEvent(m_stopEvent.get());
    // The thread checks the event at each frame wait. One that has not ended within 200 ms is
    // suspended, terminated and then waited for without limit.
    if (::WaitForSingleObject(m_animationThread.get(), 200) != WAIT_OBJECT_0) {
      ::SuspendThread(m_animationThread.get());
      ::TerminateThread(m_animationThread.get(), 1);
      ::WaitForSingleObject(m_animationThread.get(), INFINITE);
    }
    m_animationThread.reset();
  }
  // Closed only now that no thread waits on it.
  m_stopEvent.reset();
  ::InterlockedExchange(&m_animationState, 2);
}

DWORD WINAPI CScreenCaptureWnd::AnimationThread(void* self) {
  static_cast<CScreenCaptureWnd*>(self)->Animate();
  return 0;
}

void CScreenCaptureWnd::Animate() {
  HANDLE thread = ::GetCurrentThread();
  const int oldPriority = ::GetThreadPriority(thread);
  ::SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  TIMECAPS caps = {};
  // A finer timer period sharpens the 10 and 30 ms waits and timeGetTime. It is undone at the end
  // only if it was set.
  const bool periodSet =
      ::timeGetDevCaps(&caps, sizeof(caps)) == MMSYSERR_NOERROR && ::timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR;
  ::InterlockedExchange(&m_animationState, 1);

  RECT window = {};
  GetWindowRect(&window);
  // Window-relative, from the origin, so it matches this window's DC coordinates.
  const RECT all = {0, 0, Width(window), Height(window)};
  HANDLE stop = m_stopEvent.get();
  // This thread's own DCs and sources: none of the UI thread's is touched here.
  tav::window_dc target(m_hWnd);
  tav::unique_memory_dc canvasDc(::CreateCompatibleDC(target.get()));
  tav::unique_gdiobj canvas(::CreateCompatibleBitmap(target.get(), all.right, all.bottom));
  tav::unique_gdiobj white(MakePixel(0xFFFFFFFFu));
  tav::unique_gdiobj black(MakePixel(0xFF000000u));
  tav::unique_memory_dc whiteDc(::CreateCompatibleDC(nullptr));
  tav::unique_memory_dc blackDc(::CreateCompatibleDC(nullptr));
  // If anything is missing, no frames are drawn, but state 2 and the done message below still
  // follow, so OnPaint shows the panel.
  if (target.get() != nullptr && canvasDc && canvas && white && black && whiteDc && blackDc && m_snapshot) {
    tav::select_object selectedCanvas(canvasDc.get(), canvas.get());
    tav::select_object selectedWhite(whiteDc.get(), white.get());
    tav::select_object selectedBlack(blackDc.get(), black.get());
    HDC dc = canvasDc.get();
    // Each frame is built on the canvas and shown in one blit.
    auto present = [&] { ::BitBlt(target.get(), 0, 0, all.right, all.bottom, dc, 0, 0, SRCCOPY); };
    auto drawSnapshot = [&] {
      m_snapshot->DrawFrameStretched(dc, m_coveredClient.left, m_coveredClient.top, Width(m_coveredClient),
                                     Height(m_coveredClient), 0);
    };
    bool stopped = false;

    const DWORD flashStart = ::timeGetTime();
    for (int frame = 0; !stopped; ++frame) {
      const int alpha = FlashAlphaForFrame(frame, ::timeGetTime() - flashStart);
      if (alpha < 0) break;
      drawSnapshot();
      // Blends the white pixel over the picture; frame 10, for example, uses alpha 105.
      BlendPixel(dc, all, whiteDc.get(), static_cast<BYTE>(alpha));
      present();
      stopped = ::WaitForSingleObject(stop, kFlashFrameMs) == WAIT_OBJECT_0;
    }

    const DWORD shrinkStart = ::timeGetTime();
    RECT previous = all;
    while (!stopped) {
      const DWORD t = ::timeGetTime() - shrinkStart;
      // The box moves from the whole window toward the panel's picture box.
      const RECT box = ShrinkRectAt(t, all, m_layout.picture);
      drawSnapshot();
      BlendPixel(dc, all, blackDc.get(), kVeilAlpha);
      PaintPanel(dc, false);
      m_snapshot->DrawFrameStretched(dc, box.left, box.top, Width(box), Height(box), 0);
      present();
      // The test comes after present, so the final box is shown before the loop ends.
      if (ShrinkEnds(box, previous, m_layout.picture, t)) break;
      previous = box;
      stopped = ::WaitForSingleObject(stop, kShrinkFrameMs) == WAIT_OBJECT_0;
    }
  }

  ::InterlockedExchange(&m_animationState, 2);
  // State 2 is set before the post, so the Layout and paint that OnAnimationDone triggers run with
  // the animation finished.
  PostMessage(WM_CAPTURE_ANIMATION_DONE, 0, 0);
  if (periodSet) ::timeEndPeriod(caps.wPeriodMin);
  ::SetThreadPriority(thread, oldPriority);
}
