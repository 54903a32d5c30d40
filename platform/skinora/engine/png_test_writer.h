#pragma once

// Writes PNG files for the engine's tests: chunks with their checksums, and whole images of one
// colour in the forms the tests need.

#include <windows.h>

#include <string>

#include <zlib.h>

namespace skinora::png_files {

inline const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

inline std::string BigEndian(ULONG value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

inline std::string Chunk(const std::string& type, const std::string& body) {
  const std::string typed = type + body;
  const ULONG crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  return BigEndian(static_cast<ULONG>(body.size())) + typed + BigEndian(crc);
}

inline std::string Header(ULONG width, ULONG height, int depth, int colour, int interlace = 0) {
  return Chunk(
      "IHDR", BigEndian(width) + BigEndian(height) +
                  std::string{static_cast<char>(depth), static_cast<char>(colour), 0, 0, static_cast<char>(interlace)});
}

inline std::string Deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// A width x height image of one opaque colour: 8-bit RGB with alpha (colour type 6), or 16 bits
// per channel when deep.
inline std::string SolidPng(int width, int height, BYTE red, BYTE green, BYTE blue, bool deep = false) {
  std::string pixel =
      deep ? std::string{static_cast<char>(red),
                         static_cast<char>(red),
                         static_cast<char>(green),
                         static_cast<char>(green),
                         static_cast<char>(blue),
                         static_cast<char>(blue),
                         '\xFF',
                         '\xFF'}
           : std::string{static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue), '\xFF'};
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int x = 0; x < width; ++x) raw += pixel;
  }
  return kPngSignature + Header(width, height, deep ? 16 : 8, 6) + Chunk("IDAT", Deflate(raw)) + Chunk("IEND", "");
}

}  // namespace skinora::png_files
