// The reply buffer of POSTs and the form encoder.
#include "core/net/mem_buf_file.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/net/url_form_encode.h"

namespace {

// An empty file yields "" without touching GetBuffer, which is null then.
std::string Contents(const CMemBufFile& file) {
  return file.GetLength() ? std::string(reinterpret_cast<const char*>(file.GetBuffer()), file.GetLength()) : std::string();
}

// A file whose memory has run out.
class CStarvedFile : public CMemBufFile {
 public:
  using CMemBufFile::CMemBufFile;
  // Every allocation fails, so the first growth reports out of memory.
  void* Alloc(size_t) override { return nullptr; }
  void* Realloc(void*, size_t) override { return nullptr; }
};

TEST(CMemBufFileTest, WriteReadAndGrowAcrossSteps) {
  // With a step of 16, the 100 bytes need 7 steps (capacity 112), and "yz" at 100 still fits.
  CMemBufFile file(16);
  const std::string text(100, 'x');
  ASSERT_TRUE(file.Write(text.data(), text.size()));
  ASSERT_TRUE(file.Write("yz", 2));
  EXPECT_EQ(Contents(file), text + "yz");
  EXPECT_EQ(file.GetPosition(), 102u);

  char out[8] = {};
  EXPECT_EQ(file.Read(out, sizeof(out)), 0u) << "reading at the end";
  // Three bytes back from the length 102 is 99, so the read returns "xyz".
  ASSERT_EQ(file.Seek(-3, 2), 99);
  EXPECT_EQ(file.Read(out, sizeof(out)), 3u);
  EXPECT_EQ(std::string(out, 3), "xyz");

  // Overwriting inside keeps the length; writing over the end extends it.
  ASSERT_EQ(file.Seek(100, 0), 100);
  // Four bytes at 100 overwrite "yz" and extend the length to 104.
  ASSERT_TRUE(file.Write("ABCD", 4));
  EXPECT_EQ(Contents(file), text + "ABCD");
}

TEST(CMemBufFileTest, SeekOriginsAndRefusals) {
  struct Case {
    LONGLONG offset;
    UINT origin;
    LONGLONG expected;  // -1: refused, position stays at 4
  };
  // Each case starts at position 4 in a 10-byte file: {3, 1} gives 7, {5, 2} gives 15 beyond the
  // end, {-11, 2} falls before the start, and {LLONG_MAX, 1} would overflow.
  const Case cases[] = {
      {2, 0, 2},  {3, 1, 7},          {-2, 2, 8},  {5, 2, 15},   // beyond the end is allowed
      {-5, 1, -1}, {-11, 2, -1},      {0, 3, -1},  {-1, 0, -1},
      {LLONG_MAX, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
    CMemBufFile file;
    ASSERT_TRUE(file.Write("0123456789", 10));
    ASSERT_EQ(file.Seek(4, 0), 4);
    EXPECT_EQ(file.Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(file.GetPosition(), c.expected < 0 ? 4u : static_cast<size_t>(c.expected));
    EXPECT_EQ(file.GetLength(), 10u);
  }
}

TEST(CMemBufFileTest, GapsAndGrowthReadAsZeroAndShrinkingPullsThePositionBack) {
  CMemBufFile file;
  ASSERT_TRUE(file.Write("ab", 2));
  // Two past the length of 2 gives 4; the next Write zeroes bytes 2 and 3.
  ASSERT_EQ(file.Seek(2, 2), 4);
  ASSERT_TRUE(file.Write("c", 1));
  EXPECT_EQ(Contents(file), std::string("ab\0\0c", 5));

  ASSERT_TRUE(file.SetLength(7));
  EXPECT_EQ(Contents(file), std::string("ab\0\0c\0\0", 7));
  // The write left the position at 5; shrinking to 1 moves it to 1.
  ASSERT_TRUE(file.SetLength(1));
  EXPECT_EQ(file.GetPosition(), 1u);
  EXPECT_EQ(Contents(file), "a");

  file.FreeBuffer();
  EXPECT_EQ(file.GetLength(), 0u);
  EXPECT_EQ(file.GetPosition(), 0u);
  EXPECT_EQ(file.GetBuffer(), nullptr);
}

TEST(CMemBufFileTest, OutOfMemoryWritesNothing) {
  CStarvedFile file;
  EXPECT_FALSE(file.Write("abc", 3));
  EXPECT_FALSE(file.SetLength(10));
  EXPECT_EQ(file.GetLength(), 0u);
  EXPECT_EQ(file.GetPosition(), 0u);
  // A size no memory can hold is refused before anything is asked of the heap.
  CMemBufFile real;
  // On a 32-bit size_t, position SIZE_MAX - 1 plus 3 bytes fails Write's wrap check; the Write
  // fails and the length stays 0.
  const LONGLONG farPosition = sizeof(size_t) == 8 ? LLONG_MAX : static_cast<LONGLONG>(SIZE_MAX) - 1;
  ASSERT_EQ(real.Seek(farPosition, 0), farPosition);
  EXPECT_FALSE(real.Write("abc", 3));
  EXPECT_EQ(real.GetLength(), 0u);
}

TEST(UrlFormEncodeTest, EncodesEveryByteOutsideTheUnreservedSet) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // Space becomes '+', unreserved characters pass through, and every other byte, zero and bytes
  // above 0x7F included, becomes % and two uppercase hex digits.
  const Case cases[] = {
      {"a b", "a+b"},
      {"Az09-._~", "Az09-._~"},
      {"\xC3\xA9", "%C3%A9"},                 // é in UTF-8
      {"a=1&b=2/?#+%", "a%3D1%26b%3D2%2F%3F%23%2B%25"},
      {std::string("\0\r\n\x7F\xFF", 5), "%00%0D%0A%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(UrlFormEncode(c.text), c.encoded);
  }
}

}  // namespace
