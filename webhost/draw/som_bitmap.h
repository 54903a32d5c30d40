#pragma once

// A bitmap made of equal frames side by side: loaded on first use from an image resource of a
// module or from a file, or wrapping a bitmap it was given. Threading: loaded on the UI thread;
// once loaded, any one thread at a time may draw it (a drawing thread other than the one that
// made the process's memory DC uses a DC of its own).

#include <windows.h>

#include <atlstr.h>

#include <memory>

class CSomBitmap {
 public:
  // A resource image (or, with fromFile, an image file at name), loaded on first use.
  CSomBitmap(HMODULE module, const wchar_t* name, int frameCount, BOOL fromFile = FALSE);
  // Takes ownership of bitmap: one frame, alpha when it has 32 bits per pixel.
  CSomBitmap(HMODULE module, HBITMAP bitmap);
  virtual ~CSomBitmap();
  CSomBitmap(const CSomBitmap&) = delete;
  CSomBitmap& operator=(const CSomBitmap&) = delete;

  // The frame stretched over the box.
  virtual BOOL DrawFrameStretched(HDC dc, int x, int y, int width, int height, int frame);
  // The frame stretched to width at the bitmap's height.
  virtual BOOL DrawFrameToWidth(HDC dc, int x, int y, int width, int frame);

  // Loads once; TRUE when there is a bitmap.
  BOOL Load();
  // The frame at its own size.
  BOOL DrawFrame(HDC dc, int x, int y, int frame);
  // The part of the frame from sourceX, sourceWidth x sourceHeight, stretched over the box.
  BOOL DrawFramePart(HDC dc, int x, int y, int width, int height, int sourceX, int sourceWidth, int sourceHeight,
                     int frame);
  // The part of the frame from sourceX, width x height, at its own size.
  BOOL DrawFramePartNatural(HDC dc, int x, int y, int width, int height, int sourceX, int frame);

  // Draws without per-pixel alpha from now on (for pictures whose alpha bytes mean nothing).
  void DisableAlpha() { m_alpha = FALSE; }

  HBITMAP GetBitmap() const { return m_bitmap; }
  int GetFrameWidth() const { return m_frameWidth; }
  int GetHeight() const { return m_height; }
  int GetFrameCount() const { return m_frameCount; }
  BOOL HasAlpha() const { return m_alpha; }

 private:
  // Copies the source box of the bitmap into the destination box: blended when alpha (falling
  // back to plain copies for good when blending fails), else copied or stretched.
  BOOL Copy(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth, int sourceHeight);
  void TakeMetrics();

  CString m_name;
  BOOL m_fromFile = FALSE;
  HBITMAP m_bitmap = nullptr;
  // Deleted with the object: wrapped and file bitmaps (resource bitmaps belong to the cache).
  bool m_ownsBitmap = false;
  bool m_loaded = false;
  int m_frameWidth = 0;
  int m_height = 0;
  int m_frameCount = 1;
  BOOL m_alpha = FALSE;
  BYTE m_kind = 2;
  int m_constantAlpha = 255;
  HMODULE m_module = nullptr;
};

// A picture of the window's client area (PrintWindow, client only) wrapped in a new bitmap
// object; FALSE when the window or a GDI object is missing.
BOOL SnapshotWindow(HMODULE module, HWND window, std::shared_ptr<CSomBitmap>& out);

// PrintWindow(window, dc, 0) through user32 looked up by name; 0 when it is missing.
BOOL CallPrintWindow(HWND window, HDC dc);
