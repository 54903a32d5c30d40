#pragma once

// The page process's drawing resources: GDI and GDI+ drawing operations, cached fonts chosen by
// the Windows version, bitmaps cached by name (theme images of a Theme.xml, and bitmaps loaded
// from resources or files), icon and bitmap conversions, saving a bitmap as JPEG.
// Threading: the process's UI thread; only the GDI+ start-up count is guarded.

#include <windows.h>

#include <atlstr.h>

namespace Gdiplus {
class Bitmap;
class Image;
}  // namespace Gdiplus

// The resource type of the overlays' PNG images.
inline constexpr UINT kPngResourceType = 2110;

// Blit modes: kBlitAlpha draws with per-pixel and constant alpha; any other mode treats magenta
// (0xFF00FF) as transparent.
inline constexpr int kBlitAlpha = 2;

class IUICore {
 protected:
  ~IUICore() = default;
};

// The operations in the order callers know them by.
class IGDIResource : public IUICore {
 public:
  // Stores module (null: this library's own module); a non-null folder becomes the theme folder;
  // starts GDI+ at the first call.
  virtual void Init(HMODULE module, const wchar_t* themeFolder) = 0;
  // Ends one Init; the last one cleans up and shuts GDI+ down.
  virtual void Uninit() = 0;
  // Deletes every cached resource bitmap, font and theme image; forgets the module.
  virtual void Cleanup() = 0;
  virtual void DrawBitmapStretched(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom) = 0;
  // The bitmap's source box cut by the four margins into nine parts, blended into the destination
  // box: corners at their own size, edges and centre stretched.
  virtual void DrawNineGrid(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom, int srcLeft, int srcTop,
                            int srcRight, int srcBottom, BYTE alpha, int leftWidth, int topHeight, int rightWidth,
                            int bottomHeight) = 0;
  virtual void BlitRect(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& src, int mode, BYTE alpha) = 0;
  virtual void BlitToRect(HDC dc, HBITMAP bitmap, const RECT& dest, int mode, BYTE alpha) = 0;
  // The whole bitmap into the box.
  virtual void Blit(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int mode, BYTE alpha) = 0;
  // colorKey: stretched with magenta transparent; otherwise tiled from (x, y).
  virtual void DrawImage(HDC dc, Gdiplus::Image* image, int x, int y, int width, int height, BOOL colorKey) = 0;
  virtual void DrawIcon(HDC dc, HICON icon, int x, int y) = 0;
  virtual void DrawIconSized(HDC dc, HICON icon, int x, int y, int width, int height) = 0;
  virtual void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) = 0;
  virtual void DrawLineSmooth(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) = 0;
  virtual void DrawDottedLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) = 0;
  virtual void DrawTextDefault(HDC dc, const wchar_t* text, const RECT& rect, UINT format) = 0;
  virtual void DrawTextColored(HDC dc, const wchar_t* text, const RECT& rect, COLORREF color, UINT format) = 0;
  virtual void DrawTextWithFont(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, COLORREF color,
                                UINT format) = 0;
  virtual void DrawStringDefault(HDC dc, const wchar_t* text, const RECT& rect, UINT flags) = 0;
  virtual void DrawStringColored(HDC dc, const wchar_t* text, const RECT& rect, COLORREF color, UINT flags) = 0;
  // GDI+ text in the layout rectangle; flags as DrawText's DT_CENTER, DT_RIGHT, DT_VCENTER,
  // DT_SINGLELINE (no wrapping) and DT_END_ELLIPSIS. A null font takes the DC's.
  virtual void DrawStringWithFont(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, COLORREF color,
                                  UINT flags) = 0;
  // The bounding box DrawStringWithFont would fill, into out; 0 when out is null.
  virtual int MeasureString(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, UINT flags, RECT* out) = 0;
  virtual void FillRect(HDC dc, const RECT& rect, COLORREF color) = 0;
  virtual void FillRectSmooth(HDC dc, const RECT& rect, COLORREF color) = 0;
  virtual void DrawRectangle(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) = 0;
  virtual void DrawRectangleSmooth(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) = 0;
  virtual void DrawRoundRect(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) = 0;
  virtual void DrawRoundRectSmooth(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) = 0;
  // A new 32-bit DIB of frame index of a strip of count equal frames; null for a bad index.
  virtual HBITMAP ExtractFrame(HBITMAP strip, int count, int index) = 0;
  // Cached under the path (the cache owns it).
  virtual HBITMAP LoadFileBitmap(const wchar_t* path) = 0;
  // A new bitmap (the caller's) of one frame of a cached resource strip.
  virtual HBITMAP ExtractResourceFrame(HMODULE module, const wchar_t* name, UINT type, int count, int index) = 0;
  virtual HBITMAP LoadResourceBitmapTyped(HMODULE module, const wchar_t* name, const wchar_t* type) = 0;
  // An image resource by name, from the theme images first, then cached by name (the caches own
  // it); null when it cannot be read.
  virtual HBITMAP LoadResourceBitmap(HMODULE module, const wchar_t* name, UINT type) = 0;
  // The caller owns the result; null for an empty path or a failure.
  virtual HBITMAP LoadFileBitmapUncached(const wchar_t* path) = 0;
  // The caller owns the result.
  virtual HBITMAP LoadResourceBitmapUncached(HMODULE module, const wchar_t* name, UINT type) = 0;
  // The fonts are the object's, each created once until Cleanup.
  virtual HFONT GetDefaultFont() = 0;
  virtual HFONT GetBoldFont() = 0;
  virtual HFONT GetLargeBoldFont() = 0;
  virtual HFONT GetSmallBoldFont() = 0;
  virtual HFONT GetUnderlineFont() = 0;
  virtual HFONT GetTitleFont() = 0;
  // The theme folder joined with relative (at most MAX_PATH characters).
  virtual CString GetThemePath(const wchar_t* relative) = 0;
  // An icon resource of the module at the default size; the first argument is not used.
  virtual HICON LoadIconResource(int unused, UINT iconId) = 0;
  virtual HICON LoadIconFileSized(const wchar_t* file, int width, int height) = 0;
  virtual HICON LoadIconFile(const wchar_t* file) = 0;
  virtual BOOL IsImageFile(const wchar_t* path) = 0;
  // Greys a 24- or 32-bit DIB section in place; any other bitmap stays as it is.
  virtual void MakeGrey(HBITMAP bitmap, BOOL average) = 0;
  // A new 32-bit DIB with alpha; 0 width or height takes the icon's own.
  virtual HBITMAP IconToBitmap(HICON icon, int width, int height) = 0;
  // A new GDI+ 32 bpp ARGB copy (the caller deletes it); null on failure.
  virtual Gdiplus::Bitmap* BitmapToGdiPlus(HBITMAP bitmap) = 0;
  // TRUE only when the JPEG file was written.
  [[nodiscard]] virtual BOOL SaveBitmapAsJpeg(HBITMAP bitmap, const wchar_t* path) = 0;
  virtual int GetTextWidth(const wchar_t* text, HFONT font, BOOL useGdiPlus) = 0;
  virtual void GetTextSize(SIZE* out, const wchar_t* text, HFONT font, BOOL useGdiPlus) = 0;
  // The name the bitmap is cached under (theme images first); empty when not cached.
  virtual CString GetCachedBitmapName(HBITMAP bitmap) = 0;
  virtual ~IGDIResource() = default;
  virtual HBITMAP LoadExeRelativeBitmap(const wchar_t* relative) = 0;
  virtual HFONT GetMediumBoldFont() = 0;
  // 1 only when the folder exists and differs from the current one (the theme images are then
  // reloaded); a missing folder empties the theme.
  virtual BOOL SetThemeFolder(const wchar_t* folder) = 0;
  // Reads <theme folder>/Theme.xml and loads the images its "Images" elements list.
  virtual void LoadThemeImages() = 0;
  virtual void ClearThemeImages() = 0;
};

class CDUIGDIResource : public IGDIResource {
 public:
  CDUIGDIResource() = default;
  CDUIGDIResource(const CDUIGDIResource&) = delete;
  CDUIGDIResource& operator=(const CDUIGDIResource&) = delete;

  void Init(HMODULE module, const wchar_t* themeFolder) override;
  void Uninit() override;
  void Cleanup() override;
  void DrawBitmapStretched(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom) override;
  void DrawNineGrid(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom, int srcLeft, int srcTop,
                    int srcRight, int srcBottom, BYTE alpha, int leftWidth, int topHeight, int rightWidth,
                    int bottomHeight) override;
  void BlitRect(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& src, int mode, BYTE alpha) override;
  void BlitToRect(HDC dc, HBITMAP bitmap, const RECT& dest, int mode, BYTE alpha) override;
  void Blit(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int mode, BYTE alpha) override;
  void DrawImage(HDC dc, Gdiplus::Image* image, int x, int y, int width, int height, BOOL colorKey) override;
  void DrawIcon(HDC dc, HICON icon, int x, int y) override;
  void DrawIconSized(HDC dc, HICON icon, int x, int y, int width, int height) override;
  void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) override;
  void DrawLineSmooth(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) override;
  void DrawDottedLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) override;
  void DrawTextDefault(HDC dc, const wchar_t* text, const RECT& rect, UINT format) override;
  void DrawTextColored(HDC dc, const wchar_t* text, const RECT& rect, COLORREF color, UINT format) override;
  void DrawTextWithFont(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, COLORREF color,
                        UINT format) override;
  void DrawStringDefault(HDC dc, const wchar_t* text, const RECT& rect, UINT flags) override;
  void DrawStringColored(HDC dc, const wchar_t* text, const RECT& rect, COLORREF color, UINT flags) override;
  void DrawStringWithFont(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, COLORREF color,
                          UINT flags) override;
  int MeasureString(HDC dc, const wchar_t* text, const RECT& rect, HFONT font, UINT flags, RECT* out) override;
  void FillRect(HDC dc, const RECT& rect, COLORREF color) override;
  void FillRectSmooth(HDC dc, const RECT& rect, COLORREF color) override;
  void DrawRectangle(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) override;
  void DrawRectangleSmooth(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) override;
  void DrawRoundRect(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) override;
  void DrawRoundRectSmooth(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill) override;
  HBITMAP ExtractFrame(HBITMAP strip, int count, int index) override;
  HBITMAP LoadFileBitmap(const wchar_t* path) override;
  HBITMAP ExtractResourceFrame(HMODULE module, const wchar_t* name, UINT type, int count, int index) override;
  HBITMAP LoadResourceBitmapTyped(HMODULE module, const wchar_t* name, const wchar_t* type) override;
  HBITMAP LoadResourceBitmap(HMODULE module, const wchar_t* name, UINT type) override;
  HBITMAP LoadFileBitmapUncached(const wchar_t* path) override;
  HBITMAP LoadResourceBitmapUncached(HMODULE module, const wchar_t* name, UINT type) override;
  HFONT GetDefaultFont() override;
  HFONT GetBoldFont() override;
  HFONT GetLargeBoldFont() override;
  HFONT GetSmallBoldFont() override;
  HFONT GetUnderlineFont() override;
  HFONT GetTitleFont() override;
  CString GetThemePath(const wchar_t* relative) override;
  HICON LoadIconResource(int unused, UINT iconId) override;
  HICON LoadIconFileSized(const wchar_t* file, int width, int height) override;
  HICON LoadIconFile(const wchar_t* file) override;
  BOOL IsImageFile(const wchar_t* path) override;
  void MakeGrey(HBITMAP bitmap, BOOL average) override;
  HBITMAP IconToBitmap(HICON icon, int width, int height) override;
  Gdiplus::Bitmap* BitmapToGdiPlus(HBITMAP bitmap) override;
  [[nodiscard]] BOOL SaveBitmapAsJpeg(HBITMAP bitmap, const wchar_t* path) override;
  int GetTextWidth(const wchar_t* text, HFONT font, BOOL useGdiPlus) override;
  void GetTextSize(SIZE* out, const wchar_t* text, HFONT font, BOOL useGdiPlus) override;
  CString GetCachedBitmapName(HBITMAP bitmap) override;
  ~CDUIGDIResource() override = default;
  HBITMAP LoadExeRelativeBitmap(const wchar_t* relative) override;
  HFONT GetMediumBoldFont() override;
  BOOL SetThemeFolder(const wchar_t* folder) override;
  void LoadThemeImages() override;
  void ClearThemeImages() override;

 private:
  CString m_themeFolder;
};

// The process-wide drawing resources, made on first use.
IGDIResource* GetGDIResource();

// 1 for Windows 5.0, 2 for 5.1, 4 for 6.2, 5 for 6.3, 3 for other 6.x and later, else 0.
int OsVersionClassFor(DWORD major, DWORD minor);
// OsVersionClassFor of the running system, computed once.
int GetOsVersionClass();

// The seven cached fonts.
enum class FontSlot { kDefault, kBold, kLargeBold, kSmallBold, kUnderline, kTitle, kMediumBold };
struct FontSpec {
  const wchar_t* face;
  int height;  // cell height in pixels
  int weight;
  bool underline;
};
// What the slot's font is made of on a system of versionClass: Tahoma up to class 2, else the
// Chinese UI face with larger heights.
FontSpec FontSpecFor(FontSlot slot, int versionClass);

// GDI+'s colour for a COLORREF: the same red, green and blue at alpha 254.
DWORD GdiPlusArgbFor(COLORREF color);
