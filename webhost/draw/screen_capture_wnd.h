#pragma once

// The screenshot window: saves a picture of a view as a JPEG file, plays a flash-and-shrink
// animation over the view on a thread of its own, then shows the picture in a panel with three
// buttons (publish to the arena, close, open the folder). Close and publish are posted to the
// notify window. Threading: the UI thread that creates the window; the animation thread only
// draws on the window's DC and ends before the window is destroyed.

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include <memory>

#include "core/base/scoped_handles.h"

class CSomBitmap;

inline constexpr wchar_t kScreenCaptureWndClass[] = L"TzoWebappGameScreenCaptureClass";
inline constexpr wchar_t kScreenCaptureWndName[] = L"ImageCapture";

// Messages of the window to itself: the animation ended (relayout and repaint); a button's code.
inline constexpr UINT WM_CAPTURE_ANIMATION_DONE = WM_USER + 1;
inline constexpr UINT WM_CAPTURE_BUTTON = WM_USER + 2;

// The button codes: close and publish go to the notify window, open-folder is the window's own.
inline constexpr int kCaptureCodeClose = 3;
inline constexpr int kCaptureCodeArena = 4;
inline constexpr int kCaptureCodeOpenFolder = 5;

// CaptureWindow's results.
inline constexpr int kCaptureShown = 0;
inline constexpr int kCaptureNoSnapshot = 1;
inline constexpr int kCaptureNoWindow = 2;
inline constexpr int kCaptureNotCreated = 3;

// The screenshot window's boxes for a client area of width x height.
struct CaptureLayout {
  RECT picture;
  RECT frame;
  RECT openFolder;
  RECT panel;
  RECT lowerBand;
  RECT arena;
  RECT close;
  RECT slogan;
};
// closeFrame: one frame of the close button; sloganImage: the slogan image's size.
CaptureLayout ComputeCaptureLayout(int width, int height, SIZE closeFrame, SIZE sloganImage);

// The flash's white alpha for frame index (255 falling by 15); -1 once the flash is over, at
// the latest after 600 ms.
int FlashAlphaForFrame(int frame, DWORD elapsedMs);
// The shrinking picture's box t ms into the shrink, from start toward target with an ease-out.
RECT ShrinkRectAt(DWORD t, const RECT& start, const RECT& target);
// Whether the shrink ends with rect: within 10 pixels of the target's width or height, larger
// than the previous box, or after 1000 ms.
bool ShrinkEnds(const RECT& rect, const RECT& previous, const RECT& target, DWORD t);

// What the open-folder bar does for the saved path.
enum class OpenFolderAction { kNothing, kSelectFile, kOpenFolder };
OpenFolderAction ChooseOpenFolderAction(const CString& savedPath);

// The next screenshot's path in folder (with its trailing backslash) at time now: the time's
// name, "-1", "-2"... while one exists, or a temporary file name after 1000 taken names.
CString MakeScreenshotPathIn(const CString& folder, const SYSTEMTIME& now);
// MakeScreenshotPathIn of <game install folder>\Pictures\ (made when missing) at the local time.
CString MakeScreenshotPath();

// A button of the panel.
struct CaptureButton {
  RECT rect = {};
  CSomBitmap* image = nullptr;
  // 0 normal, 1 pointer over, 2 pressed, 3 disabled; also the frame drawn.
  int state = 0;
  CString text;
  COLORREF textColor = 0;
  bool threeSlice = false;
  int leftEdge = 0;
  int rightEdge = 0;
};

typedef CWinTraits<WS_CHILD, 0> CScreenCaptureTraits;

class CScreenCaptureWnd : public CWindowImpl<CScreenCaptureWnd, CWindow, CScreenCaptureTraits> {
 public:
  DECLARE_WND_CLASS(kScreenCaptureWndClass)

  // snapshot: the picture to save and show (shared with whoever took it), or null to take one.
  CScreenCaptureWnd(HWND notifyWindow, UINT notifyMessage, LPARAM notifyLParam, std::shared_ptr<CSomBitmap> snapshot);
  // Stops the animation and destroys the window when it still exists.
  ~CScreenCaptureWnd() override;

  // Saves a picture of window and shows the panel over it: kCaptureShown, kCaptureNoSnapshot,
  // kCaptureNoWindow, or kCaptureNotCreated (saved, nothing shown).
  int CaptureWindow(HMODULE module, HWND window);
  CString GetSavedPath() const { return m_savedPath; }
  // 0 not started, 1 running, 2 finished.
  LONG GetAnimationState() const { return ::InterlockedCompareExchange(&m_animationState, 0, 0); }
  const CaptureLayout& GetLayout() const { return m_layout; }
  // The buttons: arena, close, open-folder.
  const CaptureButton& GetButton(int index) const { return m_buttons[index]; }
  // Paints the finished window's picture into dc (client coordinates).
  void PaintScene(HDC dc);

  BEGIN_MSG_MAP(CScreenCaptureWnd)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDown)
  MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
  MESSAGE_HANDLER(WM_RBUTTONDBLCLK, OnRButtonDown)
  MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
  MESSAGE_HANDLER(WM_CAPTURE_ANIMATION_DONE, OnAnimationDone)
  MESSAGE_HANDLER(WM_CAPTURE_BUTTON, OnButton)
  END_MSG_MAP()

 private:
  enum { kArenaButton, kCloseButton, kOpenFolderButton, kButtonCount };

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnAnimationDone(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButton(UINT, WPARAM wParam, LPARAM, BOOL&);

  void Layout();
  bool Finished() const { return GetAnimationState() == 2; }
  void StartAnimation();
  // Signals the thread, waits for it (200 ms, then ends it), and only then closes the event.
  void StopAnimation();
  static DWORD WINAPI AnimationThread(void* self);
  void Animate();
  // The panel, picture and buttons (no veil), as Painting steps 3 to 5.
  void PaintPanel(HDC dc, bool withPicture);
  void DrawButton(HDC dc, const CaptureButton& button);
  void OpenFolder();

  HWND m_notifyWindow;
  UINT m_notifyMessage;
  LPARAM m_notifyLParam;
  HWND m_coveredWindow = nullptr;
  std::shared_ptr<CSomBitmap> m_snapshot;
  // The five images, loaded on the UI thread before the window exists.
  std::unique_ptr<CSomBitmap> m_arenaImage;
  std::unique_ptr<CSomBitmap> m_closeImage;
  std::unique_ptr<CSomBitmap> m_openFolderImage;
  std::unique_ptr<CSomBitmap> m_sloganImage;
  std::unique_ptr<CSomBitmap> m_tipsImage;
  CString m_savedPath;
  CaptureLayout m_layout = {};
  RECT m_coveredClient = {};
  CaptureButton m_buttons[kButtonCount];
  // The code this window posted to itself and has not handled yet; 0 for none. A button message
  // carrying any other code (posted from outside) does nothing.
  int m_postedCode = 0;
  BOOL m_arenaEntered = FALSE;
  tav::unique_handle m_animationThread;
  tav::unique_handle m_stopEvent;
  mutable volatile LONG m_animationState = 0;
  SIZE m_lastSize = {};
  bool m_sizeRecorded = false;
  // The veil's source: a 1 x 1 opaque black bitmap in a memory DC of the UI thread.
  tav::unique_gdiobj m_veilBitmap;
  tav::unique_memory_dc m_veilDc;
  HGDIOBJ m_veilPrevious = nullptr;
  // The text font: DEFAULT_GUI_FONT's with the SimSun face at height 12, made once.
  tav::unique_gdiobj m_textFont;
};
