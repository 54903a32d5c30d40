#pragma once

// The engine's own reader for the PNG form the build draws the skin's images in: 8 bits per
// channel, RGB or RGB with alpha, not interlaced. Reading these without the system's codecs spares
// every image a search through the installed decoders; any other form is left to GDI+.

#include <windows.h>

#include <cstddef>
#include <vector>

namespace skinora {

// Pixels as 32-bit BGRA (GDI+'s PixelFormat32bppARGB, not premultiplied), rows top-down.
struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<BYTE> bgra;
};

enum class PngReadResult {
  kRead,       // pixels holds the image
  kOtherForm,  // a well-formed start in a form this reader leaves to GDI+
  kDamaged,    // not a PNG file, or a damaged one
};

// Reads size bytes at data; never reads outside them. Images above 8192 pixels on a side or
// 16 million pixels in all are refused as damaged.
PngReadResult ReadPng(const BYTE* data, size_t size, PngPixels* pixels);

}  // namespace skinora
