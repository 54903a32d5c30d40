/*
 * Decodes an in-memory PNG into top-down BGRA pixels, for 8-bit RGB or RGBA images without
 * interlacing. ReadPng walks the chunks, checking each length against the buffer and each CRC. It
 * takes size and form from IHDR, joins every IDAT body, and stops at IEND. Inflate expands the
 * joined data into exactly height rows of one filter byte plus the row's bytes, Unfilter reverses
 * each row's filter in place, and a final loop reorders the channels. Other forms give kOtherForm;
 * anything inconsistent gives kDamaged.
 */
#include "png_reader.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace skinora {
namespace {

constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr ULONGLONG kMaxSide = 8192;
constexpr ULONGLONG kMaxPixels = 16ull * 1024 * 1024;

DWORD BigEndian32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}

// Picks whichever of left, up and upper-left is nearest to left + up - upLeft, with ties going
// first to left, then to up. For example, with left 3, up 53 and upLeft 3 the estimate is 53, so
// up wins at distance 0.
BYTE Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<BYTE>(left);
  return static_cast<BYTE>(toUp <= toUpLeft ? up : upLeft);
}

// Undoes the row filters in place; rows are 1 filter byte plus rowBytes.
bool Unfilter(std::vector<BYTE>& raw, size_t rows, size_t rowBytes, size_t channels) {
  const size_t stride = rowBytes + 1;
  // Rows go top to bottom and bytes left to right, so the left byte and the previous row are
  // already reconstructed when used, as the filters need. Bytes outside the image count as 0.
  for (size_t y = 0; y < rows; ++y) {
    BYTE* row = raw.data() + y * stride + 1;
    const BYTE* previous = y ? raw.data() + (y - 1) * stride + 1 : nullptr;
    const BYTE filter = row[-1];
    for (size_t x = 0; x < rowBytes; ++x) {
      const int left = x >= channels ? row[x - channels] : 0;
      const int up = previous ? previous[x] : 0;
      const int upLeft = previous && x >= channels ? previous[x - channels] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          row[x] = static_cast<BYTE>(row[x] + left);
          break;
        case 2:
          row[x] = static_cast<BYTE>(row[x] + up);
          break;
        case 3:
          // The sum is taken in int, so (255 + 255) / 2 is 255, not a wrapped value.
          row[x] = static_cast<BYTE>(row[x] + (left + up) / 2);
          break;
        case 4:
          row[x] = static_cast<BYTE>(row[x] + Paeth(left, up, upLeft));
          break;
        // A filter type above 4 makes the file damaged.
        default:
          return false;
      }
    }
  }
  return true;
}

// Inflates the joined image data into exactly expected bytes; false when it holds more or less.
bool Inflate(const std::vector<BYTE>& compressed, std::vector<BYTE>& raw, size_t expected) {
  // One inflate call is made with Z_FINISH and the whole output buffer. Data that would yield more
  // than expected fills the buffer without reaching Z_STREAM_END, and data that ends early leaves
  // total_out short; both return false.
  raw.assign(expected, 0);
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(expected);
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == expected;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

PngReadResult ReadPng(const BYTE* data, size_t size, PngPixels* pixels) {
  if (!data || !pixels || size < sizeof(kSignature) || std::memcmp(data, kSignature, sizeof(kSignature)) != 0)
    return PngReadResult::kDamaged;
  ULONGLONG offset = sizeof(kSignature);
  ULONGLONG width = 0;
  ULONGLONG height = 0;
  size_t channels = 0;
  bool header = false;
  bool ended = false;
  std::vector<BYTE> compressed;
  while (!ended) {
    // offset is 64-bit, so offset + 12 + length cannot wrap even for a length near 2^31. The 12
    // bytes are the length, type and CRC fields around each body.
    if (offset + 12 > size) return PngReadResult::kDamaged;
    const BYTE* chunk = data + offset;
    const ULONGLONG length = BigEndian32(chunk);
    if (length > 0x7FFFFFFF || offset + 12 + length > size) return PngReadResult::kDamaged;
    const BYTE* type = chunk + 4;
    const BYTE* body = chunk + 8;
    const DWORD crc = BigEndian32(body + length);
    // The CRC covers the type and the body, not the length field.
    if (crc32(crc32(0, type, 4), body, static_cast<uInt>(length)) != crc) return PngReadResult::kDamaged;
    if (!header && std::memcmp(type, "IHDR", 4) != 0) return PngReadResult::kDamaged;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (header || length != 13) return PngReadResult::kDamaged;
      header = true;
      width = BigEndian32(body);
      height = BigEndian32(body + 4);
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return PngReadResult::kDamaged;
      const BYTE depth = body[8];
      const BYTE colour = body[9];
      if (body[10] != 0 || body[11] != 0) return PngReadResult::kDamaged;  // compression, filter method
      // An unsupported depth, colour type or interlacing only marks a form left to GDI+, while an
      // unknown compression or filter method marks the file damaged. Colour 6 is RGBA and 2 is
      // RGB.
      if (depth != 8 || (colour != 2 && colour != 6) || body[12] != 0) return PngReadResult::kOtherForm;
      channels = colour == 6 ? 4 : 3;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // The joined data may not exceed the raw size plus one MiB; for 13-by-7 RGBA that is 364 + 7
      // + 1048576 bytes.
      if (compressed.size() + length > width * height * channels + height + 1024 * 1024) return PngReadResult::kDamaged;
      compressed.insert(compressed.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      // Anything after IEND is never read.
      ended = true;
    } else if (!(type[0] & 0x20)) {
      // A critical chunk this reader does not know (a palette, say) changes what the data means.
      return PngReadResult::kOtherForm;
    }
    offset += 12 + length;
  }
  // IEND with no IDAT before it means damaged.
  if (compressed.empty()) return PngReadResult::kDamaged;

  const size_t rowBytes = static_cast<size_t>(width) * channels;
  std::vector<BYTE> raw;
  // For example, 9-by-6 RGBA has rowBytes 36 and expects 6 × 37 = 222 inflated bytes.
  if (!Inflate(compressed, raw, static_cast<size_t>(height) * (rowBytes + 1)) ||
      !Unfilter(raw, static_cast<size_t>(height), rowBytes, channels))
    return PngReadResult::kDamaged;

  pixels->width = static_cast<int>(width);
  pixels->height = static_cast<int>(height);
  pixels->bgra.resize(static_cast<size_t>(width * height) * 4);
  BYTE* out = pixels->bgra.data();
  // PNG stores R, G, B and optionally A; the output is B, G, R, A, with 0xFF alpha for RGB. pixels
  // is written only on this path, after every check has passed.
  for (size_t y = 0; y < height; ++y) {
    const BYTE* in = raw.data() + y * (rowBytes + 1) + 1;
    for (size_t x = 0; x < width; ++x, in += channels, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = channels == 4 ? in[3] : 0xFF;
    }
  }
  return PngReadResult::kRead;
}

}  // namespace skinora
