/*
 * Draws shapes, text, bitmaps and icons onto device contexts with GDI and GDI+, and loads bitmaps
 * from files, module resources and a theme folder into process-wide caches. Every instance shares
 * one SharedState. Init counts starts and acquires GDI+ on the first one. Uninit frees the fonts,
 * the cached bitmaps and GDI+ once the count returns to zero. File and resource loads pass through
 * GDI+ and come out as HBITMAPs that the caches own. Fonts are created lazily, one per slot, from
 * a table chosen by the OS version class. Name lookups check the theme cache before the resource
 * cache, so a theme image with the same name wins.
 */
#include "webhost/draw/gdi_resource.h"

#include <atlbase.h>
#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gdiplus.h>

#include "core/base/scoped_handles.h"
#include "core/gdiplus/gdiplus_startup.h"
#include "webhost/draw/xml_helper.h"

namespace {

// The colour skipped by TransparentBlt in BlitRect. DrawImage keys on the same colour with full
// alpha, 0xFFFF00FF.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// The process-wide state every CDUIGDIResource operation shares.
struct SharedState {
  std::mutex startLock;  // guards startCount and gdiplusHeld
  // Counts Init calls not yet matched by Uninit. Teardown happens only when the count falls back
  // to zero.
  int startCount = 0;
  // Records whether the first Init's AcquireGdiplus succeeded, so that Uninit releases only what
  // was acquired.
  bool gdiplusHeld = false;
  // Set by every Init and cleared by Cleanup. ModuleOr tries it before falling back to this code's
  // own module.
  HMODULE module = nullptr;
  // Holds one font per FontSlot, indexed by the slot's integer value, matching the seven rows of
  // FontSpecFor's table. A null entry is created on first use.
  HFONT fonts[7] = {};
  // Keyed by the id attributes in Theme.xml and rebuilt whenever the theme folder changes.
  std::map<std::wstring, HBITMAP> themeImages;
  // Keyed by file path or resource name. Both maps own their HBITMAPs, which DeleteAll frees.
  std::map<std::wstring, HBITMAP> resourceImages;
};

SharedState& Shared() {
  // A function-local static, built on first use and shared by every instance and thread.
  static SharedState state;
  return state;
}

// The module this code is linked into (the web host library in the product).
HMODULE OwnModule() {
  // This static's address lies inside the module image, so looking up the module by that address
  // finds the module holding this code. The refcount is left unchanged, so nothing needs freeing,
  // and the lookup runs once.
  static const char kAnchor = 0;
  static const HMODULE module = [] {
    HMODULE found = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&kAnchor), &found);
    return found;
  }();
  return module;
}

// The module to search is the given one, else the one from Init, else this code's own module.
HMODULE ModuleOr(HMODULE module) {
  if (module != nullptr) return module;
  return Shared().module != nullptr ? Shared().module : OwnModule();
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  // Returns a zero size for null or for a handle GetObjectW cannot read as a bitmap. A top-down
  // DIB reports a negative height, so the height's magnitude is used.
  if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(info), &info) != sizeof(info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

Gdiplus::Color ToGdiPlus(COLORREF color) { return Gdiplus::Color(GdiPlusArgbFor(color)); }

// A new 32-bit DIB section; top-down when topDown, else bottom-up; bits out when asked.
HBITMAP CreateDib32(int width, int height, bool topDown, void** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 comes first in memory.
  info.bmiHeader.biHeight = topDown ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // CreateDIBSection needs somewhere to write the bits pointer even when the caller does not want
  // it.
  void* ignored = nullptr;
  return ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits != nullptr ? bits : &ignored, nullptr, 0);
}

// GDI+ bitmap as an HBITMAP with a transparent black background, so that its alpha stays.
HBITMAP ToHBitmap(Gdiplus::Bitmap* bitmap) {
  // A failed FromFile or FromStream still yields an object, and only its status tells whether it
  // holds an image.
  if (bitmap == nullptr || bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  HBITMAP result = nullptr;
  // The caller owns the returned HBITMAP and must delete it.
  if (bitmap->GetHBITMAP(Gdiplus::Color(0, 0, 0, 0), &result) != Gdiplus::Ok) return nullptr;
  return result;
}

HBITMAP LoadFileAsHBitmap(const wchar_t* path) {
  if (path == nullptr || *path == 0) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(path));
  return ToHBitmap(bitmap.get());
}

// Steps 2 to 4 of the cached loader: the resource's bytes through a stream into GDI+, out as an
// HBITMAP the caller owns. rejectEmpty refuses a resource of size 0.
HBITMAP LoadResourceAsHBitmap(HMODULE module, const wchar_t* name, const wchar_t* type, bool rejectEmpty) {
  module = ModuleOr(module);
  HRSRC info = ::FindResourceW(module, name, type);
  if (info == nullptr) return nullptr;
  // With rejectEmpty false an empty resource continues. The block below is then given one byte so
  // it can be locked, and the copy writes nothing.
  const DWORD size = ::SizeofResource(module, info);
  if (rejectEmpty && size == 0) return nullptr;
  HGLOBAL loaded = ::LoadResource(module, info);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return nullptr;
  // Resource memory is not a global block, so the bytes are copied into a movable one that
  // CreateStreamOnHGlobal can take over.
  tav::unique_hglobal block(::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size != 0 ? size : 1));
  if (!block) return nullptr;
  void* target = ::GlobalLock(block.get());
  if (target == nullptr) return nullptr;
  std::memcpy(target, bytes, size);
  ::GlobalUnlock(block.get());
  CComPtr<IStream> stream;
  // TRUE makes the stream free the block on its final release.
  if (FAILED(::CreateStreamOnHGlobal(block.get(), TRUE, &stream)) || !stream) return nullptr;
  block.release();  // the stream frees it now
  // Declared after the stream, the bitmap is destroyed first, so the stream outlives every use
  // GDI+ makes of it.
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
  return ToHBitmap(bitmap.get());
}

// Presence is reported apart from the value because an entry may hold a null bitmap.
HBITMAP FindCached(const std::map<std::wstring, HBITMAP>& map, const wchar_t* name, bool* found) {
  auto it = map.find(name);
  *found = it != map.end();
  return *found ? it->second : nullptr;
}

// Deletes every owned bitmap and empties the map, so later lookups miss and load again.
void DeleteAll(std::map<std::wstring, HBITMAP>& map) {
  for (auto& entry : map) {
    if (entry.second != nullptr) ::DeleteObject(entry.second);
  }
  map.clear();
}

// GDI+ string layout of DrawText-like flags.
void ApplyStringFlags(Gdiplus::StringFormat& format, UINT flags) {
  // DT_CENTER wins when both DT_CENTER and DT_RIGHT are set. With neither flag the text aligns
  // near.
  if (flags & DT_CENTER) {
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
  } else if (flags & DT_RIGHT) {
    format.SetAlignment(Gdiplus::StringAlignmentFar);
  } else {
    format.SetAlignment(Gdiplus::StringAlignmentNear);
  }
  // Only DT_VCENTER is mapped vertically. Any other vertical flag leaves the text at the top.
  format.SetLineAlignment((flags & DT_VCENTER) ? Gdiplus::StringAlignmentCenter : Gdiplus::StringAlignmentNear);
  // Adds no-wrap to the flags already set instead of replacing them.
  if (flags & DT_SINGLELINE) format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap);
  if (flags & DT_END_ELLIPSIS) format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
}

// The GDI+ font of an HFONT's whole LOGFONTW (zeroed, so that a full-length face stays
// terminated), or the DC's font when there is none or it cannot be read.
std::unique_ptr<Gdiplus::Font> GdiPlusFontFor(HDC dc, HFONT font) {
  LOGFONTW logFont = {};
  if (font != nullptr && ::GetObjectW(font, sizeof(logFont), &logFont) == sizeof(logFont)) {
    logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return std::make_unique<Gdiplus::Font>(dc, &logFont);
  }
  return std::make_unique<Gdiplus::Font>(dc);
}

// Converts RECT edges to an origin and a size. For example, {10,20,110,60} gives x 10, y 20, width
// 100, height 40.
Gdiplus::RectF LayoutOf(const RECT& rect) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(rect.left), static_cast<Gdiplus::REAL>(rect.top),
                        static_cast<Gdiplus::REAL>(rect.right - rect.left),
                        static_cast<Gdiplus::REAL>(rect.bottom - rect.top));
}

// The size of text in font as GDI+ measures it on a screen DC.
Gdiplus::SizeF MeasureWithGdiPlus(const wchar_t* text, HFONT font) {
  // Graphics and the font are declared after the DC, so they are destroyed before the screen DC is
  // released.
  tav::window_dc screen(nullptr);
  Gdiplus::Graphics graphics(screen.get());
  std::unique_ptr<Gdiplus::Font> gdiFont = GdiPlusFontFor(screen.get(), font);
  Gdiplus::RectF box;
  // Length -1 measures up to the terminator. A point origin gives no layout box, so the text is
  // measured unwrapped.
  graphics.MeasureString(text, -1, gdiFont.get(), Gdiplus::PointF(0, 0), &box);
  return Gdiplus::SizeF(box.Width, box.Height);
}

SIZE MeasureWithGdi(const wchar_t* text, HFONT font) {
  SIZE size = {};
  tav::window_dc screen(nullptr);
  tav::select_object selected(screen.get(), font);
  ::GetTextExtentPoint32W(screen.get(), text, static_cast<int>(wcslen(text)), &size);
  return size;
}

HFONT FontFor(FontSlot slot) {
  // This is a reference into the shared array, so a font created here stays cached until Cleanup
  // deletes it.
  HFONT& cached = Shared().fonts[static_cast<int>(slot)];
  if (cached == nullptr) {
    // The row gives the height and weight. GetOsVersionClass picks the face and which of the row's
    // two heights is used.
    const FontSpec spec = FontSpecFor(slot, GetOsVersionClass());
    cached = ::CreateFontW(spec.height, 0, 0, 0, spec.weight, FALSE, spec.underline ? TRUE : FALSE, FALSE, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, spec.face);
  }
  return cached;
}

// A line with a GDI pen of width 0 in style.
void DrawPenLine(HDC dc, int style, int x1, int y1, int x2, int y2, COLORREF color) {
  // A width of 0 gives a one-pixel pen, which the PS_DOT style needs to draw dotted.
  tav::unique_gdiobj pen(::CreatePen(style, 0, color));
  tav::select_object selected(dc, pen.get());
  ::MoveToEx(dc, x1, y1, nullptr);
  ::LineTo(dc, x2, y2);
}

// Returns false both for a missing path and for a path naming a file.
bool FolderExists(const wchar_t* path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

IGDIResource* GetGDIResource() {
  // There is one instance per process, so its members, the theme folder included, are shared by
  // every caller.
  static CDUIGDIResource instance;
  return &instance;
}

// Examples: 5.0 gives 1, 5.1 gives 2, 6.2 gives 4 and 6.3 gives 5. Any other version with major 6
// or above gives 3, so 6.1 and 10.0 both give 3. Anything lower, such as 5.2, gives 0.
int OsVersionClassFor(DWORD major, DWORD minor) {
  if (major == 5 && minor == 0) return 1;
  if (major == 5 && minor == 1) return 2;
  if (major == 6 && minor == 2) return 4;
  if (major == 6 && minor == 3) return 5;
  if (major >= 6) return 3;
  return 0;
}

int GetOsVersionClass() {
  static const int versionClass = [] {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // If GetVersionExW fails, the class is 0, which selects the Tahoma row heights.
    if (!::GetVersionExW(&info)) return 0;
    return OsVersionClassFor(info.dwMajorVersion, info.dwMinorVersion);
  }();
  return versionClass;
}

// Classes 0 to 2 get Tahoma at the row's small height. Every higher class gets the other face at
// the large height, so kTitle on class 3 gives height 30 and weight 700.
FontSpec FontSpecFor(FontSlot slot, int versionClass) {
  struct Row {
    int smallHeight, largeHeight, weight;
    bool underline;
  };
  static const Row kRows[] = {
      {13, 18, 0, false},    // kDefault
      {13, 18, 700, false},  // kBold
      {16, 20, 700, false},  // kLargeBold
      {12, 14, 700, false},  // kSmallBold
      {13, 18, 0, true},     // kUnderline
      {26, 30, 700, false},  // kTitle
      {14, 14, 700, false},  // kMediumBold
  };
  // The slot indexes the table directly, so the rows must stay in FontSlot order.
  const Row& row = kRows[static_cast<int>(slot)];
  if (versionClass <= 2) return FontSpec{L"Tahoma", row.smallHeight, row.weight, row.underline};
  return FontSpec{L"\u5FAE\u8F6F\u96C5\u9ED1", row.largeHeight, row.weight, row.underline};
}

// Alpha is fixed at 0xFE. Red, green and blue move from COLORREF byte order into ARGB, so
// RGB(0x12,0x34,0x56) becomes 0xFE123456.
DWORD GdiPlusArgbFor(COLORREF color) {
  return 0xFE000000u | (static_cast<DWORD>(GetRValue(color)) << 16) | (static_cast<DWORD>(GetGValue(color)) << 8) |
         GetBValue(color);
}

// Each Init needs exactly one matching Uninit. The module, and the folder when one is given, are
// overwritten on every call, not just the first.
void CDUIGDIResource::Init(HMODULE module, const wchar_t* themeFolder) {
  SharedState& state = Shared();
  state.module = module;
  if (themeFolder != nullptr) m_themeFolder = themeFolder;
  // Tested and counted under one lock: two first calls on two threads start GDI+ once.
  std::lock_guard<std::mutex> lock(state.startLock);
  if (state.startCount == 0) state.gdiplusHeld = AcquireGdiplus();
  ++state.startCount;
}

// An extra Uninit at count zero does nothing. Only the call that reaches zero runs Cleanup and
// then releases GDI+.
void CDUIGDIResource::Uninit() {
  SharedState& state = Shared();
  std::lock_guard<std::mutex> lock(state.startLock);
  if (state.startCount == 0) return;
  if (--state.startCount > 0) return;
  Cleanup();
  if (state.gdiplusHeld) ReleaseGdiplus();
  state.gdiplusHeld = false;
}

// Nulls each font after deleting it, so FontFor creates it again after a later Init.
void CDUIGDIResource::Cleanup() {
  SharedState& state = Shared();
  DeleteAll(state.resourceImages);
  for (HFONT& font : state.fonts) {
    if (font != nullptr) ::DeleteObject(font);
    font = nullptr;
  }
  ClearThemeImages();
  state.module = nullptr;
}

void CDUIGDIResource::DrawBitmapStretched(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom) {
  // The bitmap goes through BitmapToGdiPlus so its fourth byte is kept as alpha. That copy is
  // freed on return, and the caller's bitmap is untouched.
  std::unique_ptr<Gdiplus::Bitmap> image(BitmapToGdiPlus(bitmap));
  if (!image) return;
  Gdiplus::Graphics graphics(dc);
  graphics.DrawImage(image.get(), Gdiplus::Rect(left, top, right - left, bottom - top));
}

void CDUIGDIResource::DrawNineGrid(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom, int srcLeft,
                                   int srcTop, int srcRight, int srcBottom, BYTE alpha, int leftWidth, int topHeight,
                                   int rightWidth, int bottomHeight) {
  // AlphaBlend reads its source from a DC, so the bitmap is selected into a memory DC compatible
  // with the target.
  tav::unique_memory_dc memory(::CreateCompatibleDC(dc));
  if (!memory) return;
  tav::select_object selected(memory.get(), bitmap);
  // AC_SRC_ALPHA uses per-pixel alpha, which AlphaBlend expects premultiplied. The alpha argument
  // then scales the whole image.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  // Columns and rows of both boxes: {start, extent} of the left/top, middle and right/bottom parts.
  const int destX[3][2] = {{left, leftWidth},
                           {left + leftWidth, (right - rightWidth) - (left + leftWidth)},
                           {right - rightWidth, rightWidth}};
  const int destY[3][2] = {{top, topHeight},
                           {top + topHeight, (bottom - bottomHeight) - (top + topHeight)},
                           {bottom - bottomHeight, bottomHeight}};
  // Example: a source 0..30 wide with left and right widths of 5 gives columns {0,5}, {5,20} and
  // {25,5}. A destination 0..100 wide gives {0,5}, {5,90} and {95,5}.
  const int srcX[3][2] = {{srcLeft, leftWidth},
                          {srcLeft + leftWidth, (srcRight - rightWidth) - (srcLeft + leftWidth)},
                          {srcRight - rightWidth, rightWidth}};
  const int srcY[3][2] = {{srcTop, topHeight},
                          {srcTop + topHeight, (srcBottom - bottomHeight) - (srcTop + topHeight)},
                          {srcBottom - bottomHeight, bottomHeight}};
  // The nine cells are blended one by one. Corners keep their size, edge cells stretch along one
  // axis and the centre stretches along both.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      ::AlphaBlend(dc, destX[column][0], destY[row][0], destX[column][1], destY[row][1], memory.get(), srcX[column][0],
                   srcY[row][0], srcX[column][1], srcY[row][1], blend);
    }
  }
}

void CDUIGDIResource::BlitRect(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& src, int mode, BYTE alpha) {
  tav::unique_memory_dc memory(::CreateCompatibleDC(dc));
  if (!memory) return;
  tav::select_object selected(memory.get(), bitmap);
  // The source and destination sizes are taken separately, so the source rectangle is stretched to
  // fill the destination.
  const int width = dest.right - dest.left;
  const int height = dest.bottom - dest.top;
  const int srcWidth = src.right - src.left;
  const int srcHeight = src.bottom - src.top;
  // Every mode other than kBlitAlpha goes to TransparentBlt, which skips kMagenta pixels and
  // ignores both per-pixel alpha and the alpha argument.
  if (mode == kBlitAlpha) {
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    ::AlphaBlend(dc, dest.left, dest.top, width, height, memory.get(), src.left, src.top, srcWidth, srcHeight, blend);
  } else {
    ::TransparentBlt(dc, dest.left, dest.top, width, height, memory.get(), src.left, src.top, srcWidth, srcHeight,
                     kMagenta);
  }
}

void CDUIGDIResource::BlitToRect(HDC dc, HBITMAP bitmap, const RECT& dest, int mode, BYTE alpha) {
  Blit(dc, bitmap, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, mode, alpha);
}

void CDUIGDIResource::Blit(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int mode, BYTE alpha) {
  // The whole bitmap is the source. A null or unreadable bitmap gives a zero-sized source.
  const SIZE size = BitmapSize(bitmap);
  BlitRect(dc, bitmap, RECT{x, y, x + width, y + height}, RECT{0, 0, size.cx, size.cy}, mode, alpha);
}

void CDUIGDIResource::DrawImage(HDC dc, Gdiplus::Image* image, int x, int y, int width, int height, BOOL colorKey) {
  if (image == nullptr) return;
  Gdiplus::Graphics graphics(dc);
  // Equal low and high keys make only exactly opaque magenta pixels transparent, and the full
  // image is stretched into the box.
  if (colorKey) {
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorKey(Gdiplus::Color(0xFFFF00FF), Gdiplus::Color(0xFFFF00FF));
    graphics.DrawImage(image, Gdiplus::Rect(x, y, width, height), 0, 0, static_cast<INT>(image->GetWidth()),
                       static_cast<INT>(image->GetHeight()), Gdiplus::UnitPixel, &attributes);
  } else {
    // Without a key the image is tiled instead of stretched. The brush is shifted so a tile starts
    // at x, y, and the last tiles are clipped at the box edge.
    Gdiplus::TextureBrush brush(image);
    brush.TranslateTransform(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y));
    graphics.FillRectangle(&brush, x, y, width, height);
  }
}

void CDUIGDIResource::DrawIcon(HDC dc, HICON icon, int x, int y) { ::DrawIcon(dc, x, y, icon); }

void CDUIGDIResource::DrawIconSized(HDC dc, HICON icon, int x, int y, int width, int height) {
  ::DrawIconEx(dc, x, y, icon, width, height, 0, nullptr, DI_NORMAL);
}

void CDUIGDIResource::DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  DrawPenLine(dc, PS_SOLID, x1, y1, x2, y2, color);
}

void CDUIGDIResource::DrawLineSmooth(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  Gdiplus::Graphics graphics(dc);
  Gdiplus::Pen pen(ToGdiPlus(color), 1.0f);
  graphics.DrawLine(&pen, x1, y1, x2, y2);
}

void CDUIGDIResource::DrawDottedLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  DrawPenLine(dc, PS_DOT, x1, y1, x2, y2, color);
}

void CDUIGDIResource::DrawTextDefault(HDC dc, const wchar_t* text, const RECT& rect, UINT format) {
  DrawTextWithFont(dc, text, rect, GetDefaultFont(), RGB(0, 0, 0), format);
}

void CDUIGDIResource::DrawTextColored(HDC dc, const wchar_t* text, const RECT& rect, COLORREF color, UINT format) {
  DrawTextWithFont(dc, text, rect, GetDefaultFont(), color, format);
}

void CDUIGDIResource::DrawTextWithFont(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, COLORREF color,
                                       UINT format) {
  // Null text draws nothing and leaves the DC unchanged.
  if (text == nullptr) return;
  tav::select_object selected(dc, font);
  // The background mode and text colour apply only to this call, and both old values are restored
  // afterwards.
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = ::SetTextColor(dc, color);
  // DrawTextW takes a writable rectangle and the caller's rect is const, so a copy is passed.
  RECT box = rect;
  ::DrawTextW(dc, text, -1, &box, format);
  ::SetTextColor(dc, oldColor);
  ::SetBkMode(dc, oldMode);
}

void CDUIGDIResource::DrawStringDefault(HDC dc, const wchar_t* text, const RECT& rect, UINT flags) {
  DrawStringWithFont(dc, text, rect, GetDefaultFont(), RGB(0, 0, 0), flags);
}

void CDUIGDIResource::DrawStringColored(HDC dc, const wchar_t* text, const RECT& rect, COLORREF color, UINT flags) {
  DrawStringWithFont(dc, text, rect, GetDefaultFont(), color, flags);
}

void CDUIGDIResource::DrawStringWithFont(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, COLORREF color,
                                         UINT flags) {
  // Unlike DrawTextWithFont, only the DT_ flags that ApplyStringFlags maps take effect here.
  if (text == nullptr) return;
  Gdiplus::Graphics graphics(dc);
  // MeasureString sets the same hint, so measured boxes match the drawn text.
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  Gdiplus::SolidBrush brush(ToGdiPlus(color));
  std::unique_ptr<Gdiplus::Font> gdiFont = GdiPlusFontFor(dc, font);
  Gdiplus::StringFormat format;
  ApplyStringFlags(format, flags);
  graphics.DrawString(text, -1, gdiFont.get(), LayoutOf(rect), &format, &brush);
}

int CDUIGDIResource::MeasureString(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, UINT flags, RECT* out) {
  // Returns 0 and leaves out untouched when either pointer is null. Otherwise returns 1 with the
  // laid-out box, its edges truncated toward zero.
  if (out == nullptr || text == nullptr) return 0;
  Gdiplus::Graphics graphics(dc);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  std::unique_ptr<Gdiplus::Font> gdiFont = GdiPlusFontFor(dc, font);
  Gdiplus::StringFormat format;
  ApplyStringFlags(format, flags);
  Gdiplus::RectF box;
  graphics.MeasureString(text, -1, gdiFont.get(), LayoutOf(rect), &format, &box);
  out->left = static_cast<LONG>(box.X);
  out->top = static_cast<LONG>(box.Y);
  out->right = static_cast<LONG>(box.X + box.Width);
  out->bottom = static_cast<LONG>(box.Y + box.Height);
  return 1;
}

void CDUIGDIResource::FillRect(HDC dc, const RECT& rect, COLORREF color) {
  tav::unique_gdiobj brush(::CreateSolidBrush(color));
  // If brush creation fails, nothing is drawn.
  if (brush) ::FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

void CDUIGDIResource::FillRectSmooth(HDC dc, const RECT& rect, COLORREF color) {
  Gdiplus::Graphics graphics(dc);
  Gdiplus::SolidBrush brush(ToGdiPlus(color));
  graphics.FillRectangle(&brush, static_cast<INT>(rect.left), static_cast<INT>(rect.top),
                         static_cast<INT>(rect.right - rect.left), static_cast<INT>(rect.bottom - rect.top));
}

void CDUIGDIResource::DrawRectangle(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) {
  // Both GDI objects are created for this one call and freed when it returns.
  tav::unique_gdiobj gdiPen(::CreatePen(PS_SOLID, 1, pen));
  tav::unique_gdiobj brush(::CreateSolidBrush(fill));
  tav::select_object selectedPen(dc, gdiPen.get());
  tav::select_object selectedBrush(dc, brush.get());
  ::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
}

void CDUIGDIResource::DrawRectangleSmooth(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) {
  Gdiplus::Graphics graphics(dc);
  Gdiplus::SolidBrush brush(ToGdiPlus(fill));
  Gdiplus::Pen outline(ToGdiPlus(pen), 1.0f);
  const INT width = rect.right - rect.left;
  const INT height = rect.bottom - rect.top;
  // The fill is drawn first and the outline second, so the outline stays on top.
  graphics.FillRectangle(&brush, static_cast<INT>(rect.left), static_cast<INT>(rect.top), width, height);
  graphics.DrawRectangle(&outline, static_cast<INT>(rect.left), static_cast<INT>(rect.top), width, height);
}

void CDUIGDIResource::DrawRoundRect(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) {
  tav::unique_gdiobj gdiPen(::CreatePen(PS_SOLID, 1, pen));
  tav::unique_gdiobj brush(::CreateSolidBrush(fill));
  tav::select_object selectedPen(dc, gdiPen.get());
  tav::select_object selectedBrush(dc, brush.get());
  ::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 3, 3);
}

void CDUIGDIResource::DrawRoundRectSmooth(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) {
  const INT width = rect.right - rect.left;
  const INT height = rect.bottom - rect.top;
  // Each corner ellipse is 6% of its side, with integer division. A 200 by 50 box gives 12 by 3,
  // and any side under 17 gives 0.
  const INT cornerWidth = width * 6 / 100;
  const INT cornerHeight = height * 6 / 100;
  Gdiplus::GraphicsPath path;
  // The arcs run clockwise from the top-right corner. Within one figure GDI+ joins each arc's end
  // to the next arc's start with a line, which forms the right, bottom and left sides.
  path.AddArc(static_cast<INT>(rect.right) - cornerWidth, static_cast<INT>(rect.top), cornerWidth, cornerHeight, 270,
              90);
  path.AddArc(static_cast<INT>(rect.right) - cornerWidth, static_cast<INT>(rect.bottom) - cornerHeight, cornerWidth,
              cornerHeight, 0, 90);
  path.AddArc(static_cast<INT>(rect.left), static_cast<INT>(rect.bottom) - cornerHeight, cornerWidth, cornerHeight, 90,
              90);
  path.AddArc(static_cast<INT>(rect.left), static_cast<INT>(rect.top), cornerWidth, cornerHeight, 180, 90);
  path.AddLine(static_cast<INT>(rect.left) + cornerWidth, static_cast<INT>(rect.top),
               static_cast<INT>(rect.right) - width * 6 / 200, static_cast<INT>(rect.top));
  Gdiplus::Graphics graphics(dc);
  Gdiplus::SolidBrush brush(ToGdiPlus(fill));
  Gdiplus::Pen outline(ToGdiPlus(pen), 1.0f);
  graphics.FillPath(&brush, &path);
  graphics.DrawPath(&outline, &path);
}

HBITMAP CDUIGDIResource::ExtractFrame(HBITMAP strip, int count, int index) {
  // Takes frame index out of count equal frames laid side by side. A 100-wide strip with count 4
  // gives 25-wide frames, and index 2 starts at x 50. Remainder pixels past count times the frame
  // width are dropped.
  if (strip == nullptr || count <= 0 || index < 0 || index >= count) return nullptr;
  const SIZE size = BitmapSize(strip);
  const int frameWidth = size.cx / count;
  if (frameWidth <= 0 || size.cy <= 0) return nullptr;
  // No bits pointer is needed because BitBlt fills the new frame.
  HBITMAP frame = CreateDib32(frameWidth, size.cy, false, nullptr);
  if (frame == nullptr) return nullptr;
  tav::unique_memory_dc source(::CreateCompatibleDC(nullptr));
  tav::unique_memory_dc target(::CreateCompatibleDC(nullptr));
  // If either DC cannot be created, the blank frame is still returned, and the caller owns it in
  // every case.
  if (source && target) {
    tav::select_object selectedSource(source.get(), strip);
    tav::select_object selectedTarget(target.get(), frame);
    ::BitBlt(target.get(), 0, 0, frameWidth, size.cy, source.get(), index * size.cx / count, 0, SRCCOPY);
  }
  return frame;
}

HBITMAP CDUIGDIResource::LoadFileBitmap(const wchar_t* path) {
  // The key is the exact path string, so another spelling of the same file loads twice. The cache
  // owns the bitmap, and the caller must not delete it.
  if (path == nullptr || *path == 0) return nullptr;
  auto& cache = Shared().resourceImages;
  bool found = false;
  HBITMAP cached = FindCached(cache, path, &found);
  if (found) return cached;
  HBITMAP loaded = LoadFileAsHBitmap(path);
  // A failed load is not cached, so a later call tries again.
  if (loaded != nullptr) cache[path] = loaded;
  return loaded;
}

HBITMAP CDUIGDIResource::ExtractResourceFrame(HMODULE module, const wchar_t* name, UINT type, int count, int index) {
  // The strip stays owned by the cache, and only the returned frame belongs to the caller.
  return ExtractFrame(LoadResourceBitmap(module, name, type), count, index);
}

// Takes a string resource type. It stores whatever the load returns, null included, so a name that
// failed keeps answering null from the cache without loading again.
HBITMAP CDUIGDIResource::LoadResourceBitmapTyped(HMODULE module, const wchar_t* name, const wchar_t* type) {
  if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  SharedState& state = Shared();
  bool found = false;
  HBITMAP cached = FindCached(state.themeImages, name, &found);
  if (!found) cached = FindCached(state.resourceImages, name, &found);
  if (found) return cached;
  HBITMAP loaded = LoadResourceAsHBitmap(module, name, type, false);
  state.resourceImages[name] = loaded;
  return loaded;
}

HBITMAP CDUIGDIResource::LoadResourceBitmap(HMODULE module, const wchar_t* name, UINT type) {
  // Names only: a numeric name has no text to cache under.
  if (name == nullptr || IS_INTRESOURCE(name)) return nullptr;
  SharedState& state = Shared();
  bool found = false;
  HBITMAP cached = FindCached(state.themeImages, name, &found);
  if (!found) cached = FindCached(state.resourceImages, name, &found);
  if (found) return cached;
  module = ModuleOr(module);
  HRSRC info = ::FindResourceW(module, name, MAKEINTRESOURCEW(type));
  // The empty-resource check happens here, before any cache write, as well as inside
  // LoadResourceAsHBitmap.
  if (info == nullptr || ::SizeofResource(module, info) == 0) return nullptr;
  HBITMAP loaded = LoadResourceAsHBitmap(module, name, MAKEINTRESOURCEW(type), true);
  // A resource that gave no bitmap is not cached: a later call tries again.
  if (loaded != nullptr) state.resourceImages[name] = loaded;
  return loaded;
}

// The result is not cached, so the caller owns it and must delete it.
HBITMAP CDUIGDIResource::LoadFileBitmapUncached(const wchar_t* path) { return LoadFileAsHBitmap(path); }

HBITMAP CDUIGDIResource::LoadResourceBitmapUncached(HMODULE module, const wchar_t* name, UINT type) {
  // No cache key is involved, so numeric resource IDs are accepted here.
  if (name == nullptr) return nullptr;
  return LoadResourceAsHBitmap(module, name, MAKEINTRESOURCEW(type), true);
}

HFONT CDUIGDIResource::GetDefaultFont() { return FontFor(FontSlot::kDefault); }
HFONT CDUIGDIResource::GetBoldFont() { return FontFor(FontSlot::kBold); }
HFONT CDUIGDIResource::GetLargeBoldFont() { return FontFor(FontSlot::kLargeBold); }
HFONT CDUIGDIResource::GetSmallBoldFont() { return FontFor(FontSlot::kSmallBold); }
HFONT CDUIGDIResource::GetUnderlineFont() { return FontFor(FontSlot::kUnderline); }
HFONT CDUIGDIResource::GetTitleFont() { return FontFor(FontSlot::kTitle); }

CString CDUIGDIResource::GetThemePath(const wchar_t* relative) {
  wchar_t path[MAX_PATH] = {};
  // A folder too long for the buffer returns an empty string, and so does a join that would not
  // fit. A null relative returns the folder alone, and PathAppendW adds a backslash between the
  // parts when one is needed.
  if (m_themeFolder.GetLength() >= MAX_PATH) return CString();
  wcscpy_s(path, MAX_PATH, m_themeFolder);
  if (relative != nullptr && !::PathAppendW(path, relative)) return CString();
  return path;
}

HICON CDUIGDIResource::LoadIconResource(int, UINT iconId) {
  // The first argument is ignored. The icon comes from the resolved module at the system default
  // icon size.
  return static_cast<HICON>(
      ::LoadImageW(ModuleOr(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HICON CDUIGDIResource::LoadIconFileSized(const wchar_t* file, int width, int height) {
  if (file == nullptr) return nullptr;
  return static_cast<HICON>(::LoadImageW(nullptr, file, IMAGE_ICON, width, height, LR_LOADFROMFILE));
}

HICON CDUIGDIResource::LoadIconFile(const wchar_t* file) {
  if (file == nullptr) return nullptr;
  return static_cast<HICON>(::LoadImageW(nullptr, file, IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

BOOL CDUIGDIResource::IsImageFile(const wchar_t* path) {
  // The whole file is decoded through GDI+ only to test it, and the result is TRUE only when
  // decoding succeeds.
  if (path == nullptr || *path == 0) return FALSE;
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromFile(path));
  return bitmap && bitmap->GetLastStatus() == Gdiplus::Ok ? TRUE : FALSE;
}

void CDUIGDIResource::MakeGrey(HBITMAP bitmap, BOOL average) {
  // Only a DIB section has bits to change, and only at 24 and 32 bits per pixel do the first three
  // bytes of a pixel hold its colour; rows are walked by their stride.
  DIBSECTION section = {};
  if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(section), &section) != sizeof(section)) return;
  const BITMAP& info = section.dsBm;
  if (info.bmBits == nullptr || (info.bmBitsPixel != 24 && info.bmBitsPixel != 32)) return;
  ::GdiFlush();
  const int bytesPerPixel = info.bmBitsPixel / 8;
  const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  auto* rows = static_cast<BYTE*>(info.bmBits);
  for (int y = 0; y < height; ++y) {
    BYTE* pixel = rows + static_cast<size_t>(y) * static_cast<size_t>(info.bmWidthBytes);
    for (int x = 0; x < info.bmWidth; ++x, pixel += bytesPerPixel) {
      const int b = pixel[0], g = pixel[1], r = pixel[2];
      // Average mode gives (b+g+r)/3. Otherwise the result is the mean of the highest and lowest
      // channels. For r 200, g 100, b 50 that is 116 or 125.
      const int grey = average ? (b + g + r) / 3 : (std::min({b, g, r}) + std::max({b, g, r})) / 2;
      // In a 32-bit pixel the fourth byte is left as it is.
      pixel[0] = pixel[1] = pixel[2] = static_cast<BYTE>(grey);
    }
  }
}

// Renders the icon into a new top-down 32-bit DIB with alpha, which the caller owns. A zero width
// or height is taken from the icon's own bitmaps.
HBITMAP CDUIGDIResource::IconToBitmap(HICON icon, int width, int height) {
  if (icon == nullptr) return nullptr;
  if (width == 0 || height == 0) {
    ICONINFO info = {};
    if (!::GetIconInfo(icon, &info)) return nullptr;
    // GetIconInfo returns bitmaps the caller must delete, and these guards free them on return.
    tav::unique_gdiobj mask(info.hbmMask);
    tav::unique_gdiobj color(info.hbmColor);
    const SIZE size = BitmapSize(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask);
    if (width == 0) width = size.cx;
    // A monochrome icon has no colour bitmap, and its mask stacks two masks, so half the mask
    // height is the icon height. A 32 by 64 mask gives 32 by 32.
    if (height == 0) height = info.hbmColor != nullptr ? size.cy : size.cy / 2;
  }
  if (width <= 0 || height <= 0) return nullptr;
  void* bits = nullptr;
  HBITMAP result = CreateDib32(width, height, true, &bits);
  if (result == nullptr) return nullptr;
  auto* pixels = static_cast<DWORD*>(bits);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  tav::unique_memory_dc memory(::CreateCompatibleDC(nullptr));
  // If no DC can be created, the bitmap comes back without the icon drawn.
  if (!memory) return result;
  tav::select_object selected(memory.get(), result);
  // The key 0x00FF00FF lies in memory as blue 255, green 0, red 255, alpha 0, which is magenta
  // with zero alpha.
  std::fill(pixels, pixels + count, 0x00FF00FFu);
  ::DrawIconEx(memory.get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
  ::GdiFlush();
  // Any pixel with nonzero alpha after drawing means the icon has its own alpha channel.
  const bool ownAlpha = std::any_of(pixels, pixels + count, [](DWORD p) { return (p & 0xFF000000u) != 0; });
  if (ownAlpha) {
    // Such an icon is drawn again onto transparent black, so its partly transparent edges do not
    // pick up the key colour.
    std::fill(pixels, pixels + count, 0u);
    ::DrawIconEx(memory.get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    ::GdiFlush();
    return result;
  }
  // Without alpha, untouched key pixels become fully transparent and every other pixel becomes
  // opaque. A drawn pixel that is exactly the key colour also turns transparent.
  for (size_t i = 0; i < count; ++i) pixels[i] = pixels[i] == 0x00FF00FFu ? 0u : (pixels[i] | 0xFF000000u);
  return result;
}

// Copies the pixels into a new 32bpp ARGB GDI+ bitmap that the caller owns, taking the fourth byte
// as alpha unchanged. Returns null for a zero-sized or unreadable bitmap.
Gdiplus::Bitmap* CDUIGDIResource::BitmapToGdiPlus(HBITMAP bitmap) {
  const SIZE size = BitmapSize(bitmap);
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = size.cy;  // bottom-up; turned below
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows are 4 bytes per pixel with no padding, because 32-bit rows are already DWORD-aligned, so
  // the stride equals width times 4.
  std::vector<BYTE> bits(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4);
  {
    tav::window_dc screen(nullptr);
    // The screen DC is released at the end of this block, before the GDI+ copy begins.
    if (::GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(size.cy), bits.data(), &info, DIB_RGB_COLORS) == 0)
      return nullptr;
  }
  auto result = std::make_unique<Gdiplus::Bitmap>(size.cx, size.cy, PixelFormat32bppARGB);
  if (result->GetLastStatus() != Gdiplus::Ok) return nullptr;
  Gdiplus::Rect all(0, 0, size.cx, size.cy);
  Gdiplus::BitmapData locked = {};
  // On every failure return the unique_ptr frees result.
  if (result->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &locked) != Gdiplus::Ok) return nullptr;
  const size_t rowBytes = static_cast<size_t>(size.cx) * 4;
  for (int y = 0; y < size.cy; ++y) {
    // GDI+ row y takes buffer row height-1-y, so with height 3, rows 0, 1 and 2 take buffer rows
    // 2, 1 and 0.
    std::memcpy(static_cast<BYTE*>(locked.Scan0) + static_cast<ptrdiff_t>(y) * locked.Stride,
                bits.data() + static_cast<size_t>(size.cy - 1 - y) * rowBytes, rowBytes);
  }
  result->UnlockBits(&locked);
  return result.release();
}

BOOL CDUIGDIResource::SaveBitmapAsJpeg(HBITMAP bitmap, const wchar_t* path) {
  // Encodes with the registered GDI+ encoder whose MIME type is image/jpeg, using its default
  // parameters. Returns FALSE if none is found or any step fails.
  if (bitmap == nullptr || path == nullptr || *path == 0) return FALSE;
  UINT count = 0;
  UINT bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0 || bytes == 0) return FALSE;
  // The encoder array and the strings it points to share one block, so the storage is sized by the
  // byte count rather than by count.
  std::vector<BYTE> storage(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return FALSE;
  const CLSID* jpeg = nullptr;
  for (UINT i = 0; i < count; ++i) {
    if (encoders[i].MimeType != nullptr && wcscmp(encoders[i].MimeType, L"image/jpeg") == 0) {
      jpeg = &encoders[i].Clsid;
      break;
    }
  }
  if (jpeg == nullptr) return FALSE;
  Gdiplus::Bitmap image(bitmap, nullptr);
  if (image.GetLastStatus() != Gdiplus::Ok) return FALSE;
  return image.Save(path, jpeg, nullptr) == Gdiplus::Ok ? TRUE : FALSE;
}

// The GDI+ width is truncated and then 1 is added, so 41.7 gives 42 and so does 41.0. The GDI
// width is returned as measured.
int CDUIGDIResource::GetTextWidth(const wchar_t* text, HFONT font, BOOL useGdiPlus) {
  if (text == nullptr) return 0;
  if (useGdiPlus) return static_cast<int>(MeasureWithGdiPlus(text, font).Width) + 1;
  return MeasureWithGdi(text, font).cx;
}

void CDUIGDIResource::GetTextSize(SIZE* out, const wchar_t* text, HFONT font, BOOL useGdiPlus) {
  // Leaves out untouched when either pointer is null. Both GDI+ dimensions get the same
  // truncate-plus-one rule as GetTextWidth.
  if (out == nullptr || text == nullptr) return;
  if (useGdiPlus) {
    const Gdiplus::SizeF size = MeasureWithGdiPlus(text, font);
    out->cx = static_cast<LONG>(size.Width) + 1;
    out->cy = static_cast<LONG>(size.Height) + 1;
  } else {
    *out = MeasureWithGdi(text, font);
  }
}

CString CDUIGDIResource::GetCachedBitmapName(HBITMAP bitmap) {
  // A linear scan of the theme cache and then the resource cache, returning the key of the first
  // entry holding the handle, or an empty string.
  if (bitmap == nullptr) return CString();
  SharedState& state = Shared();
  for (const auto* map : {&state.themeImages, &state.resourceImages}) {
    for (const auto& entry : *map) {
      if (entry.second == bitmap) return entry.first.c_str();
    }
  }
  return CString();
}

HBITMAP CDUIGDIResource::LoadExeRelativeBitmap(const wchar_t* relative) {
  wchar_t path[MAX_PATH] = {};
  // A length reaching MAX_PATH means the path was truncated, and the function returns null.
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  ::PathRemoveFileSpecW(path);
  if (relative != nullptr && !::PathAppendW(path, relative)) return nullptr;
  // The file is loaded through the path cache, so the cache keeps the result.
  return LoadFileBitmap(path);
}

HFONT CDUIGDIResource::GetMediumBoldFont() { return FontFor(FontSlot::kMediumBold); }

BOOL CDUIGDIResource::SetThemeFolder(const wchar_t* folder) {
  // A null or missing folder clears both the folder and the theme cache and returns FALSE.
  if (folder == nullptr || !FolderExists(folder)) {
    m_themeFolder.Empty();
    ClearThemeImages();
    return FALSE;
  }
  // Returns FALSE with the loaded images kept when the folder is unchanged. The comparison is
  // case-sensitive, so a different spelling of the same folder reloads.
  if (m_themeFolder == folder) return FALSE;
  m_themeFolder = folder;
  ClearThemeImages();
  LoadThemeImages();
  return TRUE;
}

void CDUIGDIResource::LoadThemeImages() {
  CString file;
  // Each child of a root child named Images gives an id and a path attribute. The path is appended
  // to the folder without a separator, so either the folder or the attribute must supply one.
  file.Format(L"%s/Theme.xml", static_cast<const wchar_t*>(m_themeFolder));
  CXmlHelper xml;
  if (!xml.LoadFile(file)) return;
  auto& cache = Shared().themeImages;
  for (TiXmlElement* group : CXmlHelper::GetChildElements(xml.RootElement())) {
    if (CXmlHelper::GetElementName(group) != L"Images") continue;
    for (TiXmlElement* item : CXmlHelper::GetChildElements(group)) {
      const CString id = CXmlHelper::GetAttribute(item, "id");
      const CString path = m_themeFolder + CXmlHelper::GetAttribute(item, "path");
      HBITMAP loaded = LoadFileAsHBitmap(path);
      // A file that fails to load is skipped and leaves any earlier entry with the same id in
      // place.
      if (loaded == nullptr) continue;
      auto it = cache.find(static_cast<const wchar_t*>(id));
      if (it != cache.end()) {
        // A later equal id replaces the earlier entry.
        if (it->second != nullptr) ::DeleteObject(it->second);
        it->second = loaded;
      } else {
        cache.emplace(static_cast<const wchar_t*>(id), loaded);
      }
    }
  }
}

// Cleanup, SetThemeFolder and every theme change go through here, and the next lookups fall
// through to the resource cache.
void CDUIGDIResource::ClearThemeImages() { DeleteAll(Shared().themeImages); }
