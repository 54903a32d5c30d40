// The engine's PNG reader: the forms it reads, the ones it leaves to GDI+, damaged files, and a
// bounded random-mutation run over a buffer that ends at an inaccessible page.
#include "engine/png_reader.h"

#include "engine/png_test_writer.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using skinora::PngPixels;
using skinora::PngReadResult;
using skinora::ReadPng;
using skinora::png_files::BigEndian;
using skinora::png_files::Chunk;
using skinora::png_files::Deflate;
using skinora::png_files::Header;

// The 8-byte PNG signature that starts every file the tests build.
const std::string& kSignature = skinora::png_files::kPngSignature;

// An 8-bit image of channels 3 or 4: sample (x, y, c). Few distinct values, evenly spaced, so
// that the Paeth predictor meets its ties.
BYTE Sample(int x, int y, int c) { return static_cast<BYTE>(((x * 7 + y * 3 + c * 2 + x * y) % 5) * 50 + 3); }

// The filtered scanlines of the pattern image; row y uses filters[y % filters.size()].
std::string Scanlines(int width, int height, int channels, const std::vector<int>& filters) {
  std::string raw;
  const int rowBytes = width * channels;
  // Indexes by byte: byte x belongs to pixel x / channels and channel x % channels, and left is
  // one whole pixel back, as in the reader.
  auto at = [&](int x, int y) -> int {  // byte x of row y, 0 outside
    return (x < 0 || y < 0) ? 0 : Sample(x / channels, y, x % channels);
  };
  for (int y = 0; y < height; ++y) {
    const int filter = filters[static_cast<size_t>(y) % filters.size()];
    raw += static_cast<char>(filter);
    for (int x = 0; x < rowBytes; ++x) {
      const int value = at(x, y);
      const int left = at(x - channels, y), up = at(x, y - 1), upLeft = at(x - channels, y - 1);
      int predictor = 0;
      if (filter == 1) predictor = left;
      if (filter == 2) predictor = up;
      if (filter == 3) predictor = (left + up) / 2;
      if (filter == 4) {
        const int estimate = left + up - upLeft;
        const int a = std::abs(estimate - left), b = std::abs(estimate - up), c = std::abs(estimate - upLeft);
        predictor = (a <= b && a <= c) ? left : (b <= c ? up : upLeft);
      }
      // The difference wraps modulo 256 when stored as a char, which the reader undoes with its
      // BYTE addition.
      raw += static_cast<char>(value - predictor);
    }
  }
  return raw;
}

// Builds a whole file: signature, IHDR, one IDAT with the deflated scanlines, and an empty IEND.
// Only colour 6 gives four channels.
std::string Png(int width, int height, int colour, const std::vector<int>& filters = {0}) {
  const int channels = colour == 6 ? 4 : 3;
  return kSignature + Header(width, height, 8, colour) +
         Chunk("IDAT", Deflate(Scanlines(width, height, channels, filters))) + Chunk("IEND", "");
}

// Hands ReadPng a scratch PngPixels when the caller wants only the result.
PngReadResult Read(const std::string& file, PngPixels* pixels = nullptr) {
  PngPixels ignored;
  return ReadPng(reinterpret_cast<const BYTE*>(file.data()), file.size(), pixels ? pixels : &ignored);
}

// Checks every pixel against Sample in BGRA order: byte 0 is channel 2 (blue), and byte 3 is
// channel 3, or 0xFF for RGB.
void ExpectPattern(const PngPixels& pixels, int width, int height, int channels) {
  ASSERT_EQ(pixels.width, width);
  ASSERT_EQ(pixels.height, height);
  ASSERT_EQ(pixels.bgra.size(), static_cast<size_t>(width * height * 4));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const BYTE* p = &pixels.bgra[static_cast<size_t>((y * width + x) * 4)];
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_EQ(p[0], Sample(x, y, 2));
      EXPECT_EQ(p[1], Sample(x, y, 1));
      EXPECT_EQ(p[2], Sample(x, y, 0));
      EXPECT_EQ(p[3], channels == 4 ? Sample(x, y, 3) : 0xFF);
    }
  }
}

TEST(PngReaderTest, ReadsTheBuildsFormsWithEveryRowFilter) {
  struct Case {
    const char* name;
    int colour;
    std::vector<int> filters;
  };
  const Case cases[] = {
      {"RGBA, no filter", 6, {0}},
      {"RGBA, sub", 6, {1}},
      {"RGBA, up", 6, {2}},
      {"RGBA, average", 6, {3}},
      {"RGBA, Paeth", 6, {4}},
      {"RGBA, filters mixed by row", 6, {4, 0, 3, 1, 2}},
      {"RGB, filters mixed by row", 2, {2, 4, 1, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PngPixels pixels;
    ASSERT_EQ(Read(Png(9, 6, c.colour, c.filters), &pixels), PngReadResult::kRead);
    ExpectPattern(pixels, 9, 6, c.colour == 6 ? 4 : 3);
  }

  // The data split over several chunks, with ancillary chunks between them.
  const std::string data = Deflate(Scanlines(5, 4, 4, {4}));
  // The tEXt chunk (keyword, zero byte, text) is ancillary, so it is skipped. The data is split
  // after 7 bytes, so it inflates only if the reader joins the IDAT bodies first.
  const std::string split = kSignature + Header(5, 4, 8, 6) + Chunk("tEXt", std::string("Comment\0x", 9)) +
                            Chunk("IDAT", data.substr(0, 7)) + Chunk("IDAT", data.substr(7)) + Chunk("IEND", "");
  PngPixels pixels;
  ASSERT_EQ(Read(split, &pixels), PngReadResult::kRead);
  ExpectPattern(pixels, 5, 4, 4);
}

TEST(PngReaderTest, OtherFormsAreLeftToTheSystemAndDamagedFilesRefused) {
  const std::string rgba = Deflate(Scanlines(4, 4, 4, {0}));
  const std::string idat = Chunk("IDAT", rgba);
  const std::string end = Chunk("IEND", "");
  const std::string good = Png(4, 4, 6);
  std::string badCrc = good;
  // Offset 29 is 8 signature bytes + 4 length + 4 type + 13 header bytes, which is the first byte
  // of IHDR's CRC.
  badCrc[kSignature.size() + 8 + 13] ^= 0x01;  // inside IHDR's CRC
  std::string badFilter = Scanlines(4, 4, 4, {0});
  // Row 0 takes 1 + 4 × 4 = 17 bytes, so index 17 is row 1's filter byte; 5 is not a filter type.
  badFilter[4 * 4 + 1] = 5;  // the filter byte of row 1
  struct Case {
    const char* name;
    std::string file;
    PngReadResult expected;
  };
  // The first five cases are turned away at IHDR or at the unknown critical chunk, before the data
  // matters. Later, 8192 × 4096 is 32 Mi pixels, over the cap though each side is allowed. Length
  // 0x7FFFFFFF passes the 2^31 check but runs past the file, while 0xFFFFFFF0 fails that check.
  // Four rows of data under a 5-row header leave inflate short, and under a 3-row header they
  // overflow its buffer.
  const Case cases[] = {
      {"a palette image", kSignature + Header(4, 4, 8, 3) + Chunk("PLTE", std::string(3, '\0')) + idat + end,
       PngReadResult::kOtherForm},
      {"16 bits per channel", kSignature + Header(4, 4, 16, 6) + idat + end, PngReadResult::kOtherForm},
      {"grey", kSignature + Header(4, 4, 8, 0) + idat + end, PngReadResult::kOtherForm},
      {"interlaced", kSignature + Header(4, 4, 8, 6, 1) + idat + end, PngReadResult::kOtherForm},
      {"an unknown critical chunk", kSignature + Header(4, 4, 8, 6) + Chunk("ABCD", "x") + idat + end,
       PngReadResult::kOtherForm},
      {"nothing", "", PngReadResult::kDamaged},
      {"the signature only", kSignature, PngReadResult::kDamaged},
      {"not a PNG", "GIF89a" + good.substr(6), PngReadResult::kDamaged},
      {"cut inside the header", good.substr(0, kSignature.size() + 10), PngReadResult::kDamaged},
      {"cut inside the data", good.substr(0, good.size() - end.size() - 5), PngReadResult::kDamaged},
      {"no end chunk", good.substr(0, good.size() - end.size()), PngReadResult::kDamaged},
      {"a wrong checksum", badCrc, PngReadResult::kDamaged},
      {"data before the header", kSignature + idat + Header(4, 4, 8, 6) + end, PngReadResult::kDamaged},
      {"two headers", kSignature + Header(4, 4, 8, 6) + Header(4, 4, 8, 6) + idat + end, PngReadResult::kDamaged},
      {"a short header", kSignature + Chunk("IHDR", std::string(12, '\1')) + idat + end, PngReadResult::kDamaged},
      {"no width", kSignature + Header(0, 4, 8, 6) + idat + end, PngReadResult::kDamaged},
      {"wider than the limit", kSignature + Header(8193, 1, 8, 6) + idat + end, PngReadResult::kDamaged},
      {"more pixels than the limit", kSignature + Header(8192, 4096, 8, 6) + idat + end, PngReadResult::kDamaged},
      {"an unknown compression",
       kSignature + Chunk("IHDR", BigEndian(4) + BigEndian(4) + std::string("\x08\x06\x01\0\0", 5)) + idat + end,
       PngReadResult::kDamaged},
      {"a chunk longer than the file", kSignature + Header(4, 4, 8, 6) + BigEndian(0x7FFFFFFF) + "IDAT",
       PngReadResult::kDamaged},
      {"a chunk length past 2 GB", kSignature + Header(4, 4, 8, 6) + BigEndian(0xFFFFFFF0) + "IDAT" + rgba,
       PngReadResult::kDamaged},
      {"no data", kSignature + Header(4, 4, 8, 6) + end, PngReadResult::kDamaged},
      {"fewer rows than the header says", kSignature + Header(4, 5, 8, 6) + idat + end, PngReadResult::kDamaged},
      {"more rows than the header says", kSignature + Header(4, 3, 8, 6) + idat + end, PngReadResult::kDamaged},
      {"data that is not deflated", kSignature + Header(4, 4, 8, 6) + Chunk("IDAT", std::string(84, 'x')) + end,
       PngReadResult::kDamaged},
      {"an unknown row filter", kSignature + Header(4, 4, 8, 6) + Chunk("IDAT", Deflate(badFilter)) + end,
       PngReadResult::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PngPixels pixels;
    EXPECT_EQ(Read(c.file, &pixels), c.expected);
  }
  // Null data with a nonzero size is refused before anything is read.
  EXPECT_EQ(ReadPng(nullptr, 10, nullptr), PngReadResult::kDamaged);
}

// Committed pages followed by a PAGE_NOACCESS page, so that a read past the end of what was placed
// flush against it faults; the fault ends the test program at once with a message.
class CGuardedBytes {
 public:
  // Rounds the usable size up to whole pages (64 KiB stays 64 KiB with 4 KiB pages), commits one
  // page more and makes that last page inaccessible. On failure m_base stays null, which Usable()
  // reports. The fault filter is installed first and restored by the destructor.
  explicit CGuardedBytes(size_t usable) : m_previousFilter(SetUnhandledExceptionFilter(&ReportFault)) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    m_usable = (usable + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
    m_base =
        static_cast<BYTE*>(VirtualAlloc(nullptr, m_usable + info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    if (m_base && !VirtualProtect(m_base + m_usable, info.dwPageSize, PAGE_NOACCESS, &old)) {
      VirtualFree(m_base, 0, MEM_RELEASE);
      m_base = nullptr;
    }
  }
  ~CGuardedBytes() {
    if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
    SetUnhandledExceptionFilter(m_previousFilter);
  }
  CGuardedBytes(const CGuardedBytes&) = delete;
  CGuardedBytes& operator=(const CGuardedBytes&) = delete;

  bool Usable() const { return m_base != nullptr; }
  // Copies bytes so their last byte sits right before the guard page, and returns their start;
  // bytes must fit in the usable size. An empty string yields the guard page's own address, which
  // ReadPng must then not touch.
  const BYTE* Place(const std::string& bytes) {
    BYTE* at = m_base + m_usable - bytes.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }

 private:
  // Returning EXCEPTION_EXECUTE_HANDLER from the top-level filter ends the process after the
  // message, with no error dialog.
  static LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "fault 0x%08lx while reading a PNG: the reader went past its end\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
  }

  LPTOP_LEVEL_EXCEPTION_FILTER m_previousFilter;
  BYTE* m_base = nullptr;
  size_t m_usable = 0;
};

// Rewrites every chunk's checksum that the declared lengths let it find, so that a mutation
// reaches past the checksum test.
void FixChecksums(std::string& file) {
  // Walks the chunks from after the signature using each declared length. It stops at the first
  // length that runs past the file, leaving later checksums as they are.
  size_t offset = kSignature.size();
  while (offset + 12 <= file.size()) {
    const ULONG length = (static_cast<BYTE>(file[offset]) << 24) | (static_cast<BYTE>(file[offset + 1]) << 16) |
                         (static_cast<BYTE>(file[offset + 2]) << 8) | static_cast<BYTE>(file[offset + 3]);
    // offset + 12 is at most the size here, so the subtraction cannot wrap.
    if (length > file.size() - offset - 12) return;
    // The CRC covers the 4 type bytes plus the body, hence length + 4 bytes starting at offset +
    // 4.
    const ULONG crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + offset + 4), length + 4);
    file.replace(offset + 8 + length, 4, BigEndian(crc));
    offset += 12 + length;
  }
}

TEST(PngReaderTest, RandomlyDamagedFilesNeverReadPastTheirEnd) {
  // 64 KiB holds either seed, plus the at most 32 bytes the mutations can insert.
  CGuardedBytes guarded(64 * 1024);
  ASSERT_TRUE(guarded.Usable());
  const std::string seeds[] = {Png(13, 7, 6, {4, 1, 3}), Png(6, 9, 2, {2, 0})};
  // A fixed seed makes every run meet the same 3000 files.
  std::mt19937 random(20240611);
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string file = seeds[round % 2];
    // Each round applies one to four mutations: overwrite a byte, cut the file, insert 1 to 8
    // copies of a byte, or erase 1 to 8 bytes. A cut can empty the file, which ends the loop
    // early.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes && !file.empty(); ++i) {
      const size_t at = random() % file.size();
      switch (random() % 4) {
        case 0:
          file[at] = static_cast<char>(random());
          break;
        case 1:
          file.resize(at);
          break;
        case 2:
          file.insert(at, 1 + random() % 8, static_cast<char>(random()));
          break;
        default:
          file.erase(at, 1 + random() % 8);
          break;
      }
    }
    // Three rounds in four repair the checksums so the mutation reaches the header, data and
    // filter checks; the rest mostly stop at the CRC check.
    if (random() % 4) FixChecksums(file);
    PngPixels pixels;
    const PngReadResult result = ReadPng(guarded.Place(file), file.size(), &pixels);
    // A file that still reads must give a buffer matching its reported size.
    if (result == PngReadResult::kRead) {
      ++read;
      EXPECT_EQ(pixels.bgra.size(), static_cast<size_t>(pixels.width) * pixels.height * 4);
    }
  }
  // Some damaged files are still well-formed images: the run reaches the pixel paths too.
  EXPECT_GT(read, 0);
}

}  // namespace
