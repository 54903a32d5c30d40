// Drawing resources. The overlays' images come from this program's own resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "tests/support/test_process.h"
#include "webhost/draw/gdi_resource.h"

namespace {


HMODULE Self() { return ::GetModuleHandleW(nullptr); }

// GDI+ runs for the whole program, as in the page process.
class GdiPlusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { GetGDIResource()->Init(Self(), nullptr); }
  void TearDown() override { GetGDIResource()->Uninit(); }
};
const auto* const kGdiPlus = ::testing::AddGlobalTestEnvironment(new GdiPlusEnvironment);

// A 32-bit top-down DIB section and its pixels (0x00RRGGBB words).
struct Dib {
  tav::unique_gdiobj bitmap;
  DWORD* pixels = nullptr;
  int width = 0;
  int height = 0;
  DWORD At(int x, int y) const {
    ::GdiFlush();
    return pixels[y * width + x] & 0x00FFFFFFu;
  }
};

Dib MakeDib(int width, int height, int bits = 32) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  void* data = nullptr;
  Dib dib;
  dib.bitmap.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &data, nullptr, 0));
  dib.pixels = static_cast<DWORD*>(data);
  dib.width = width;
  dib.height = height;
  return dib;
}

bool Near(DWORD pixel, DWORD expected, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

std::vector<BYTE> ReadFileBytes(const std::wstring& path) {
  std::vector<BYTE> bytes;
  tav::unique_hfile file(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  bytes.resize(4096);
  DWORD read = 0;
  if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
  bytes.resize(read);
  return bytes;
}

bool StartsAsJpeg(const std::wstring& path) {
  const std::vector<BYTE> bytes = ReadFileBytes(path);
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// ---------------------------------------------------------------------------------------------
// Drawing resources.

TEST(CDUIGDIResourceTest, FontTableByVersionClass) {
  const wchar_t* const kYaHei = L"\u5FAE\u8F6F\u96C5\u9ED1";
  struct Row {
    FontSlot slot;
    int smallHeight, largeHeight, weight;
    bool underline;
  };
  const Row kRows[] = {
      {FontSlot::kDefault, 13, 18, 0, false},      {FontSlot::kBold, 13, 18, 700, false},
      {FontSlot::kLargeBold, 16, 20, 700, false},  {FontSlot::kSmallBold, 12, 14, 700, false},
      {FontSlot::kUnderline, 13, 18, 0, true},     {FontSlot::kTitle, 26, 30, 700, false},
      {FontSlot::kMediumBold, 14, 14, 700, false},
  };
  for (const Row& row : kRows) {
    for (int versionClass : {0, 1, 2, 3, 4, 5}) {
      SCOPED_TRACE(::testing::Message() << "slot " << static_cast<int>(row.slot) << " class " << versionClass);
      const FontSpec spec = FontSpecFor(row.slot, versionClass);
      const bool small = versionClass <= 2;
      EXPECT_EQ(std::wstring(spec.face), small ? L"Tahoma" : kYaHei);
      EXPECT_EQ(spec.height, small ? row.smallHeight : row.largeHeight);
      EXPECT_EQ(spec.weight, row.weight);
      EXPECT_EQ(spec.underline, row.underline);
    }
  }

  struct VersionRow {
    DWORD major, minor;
    int versionClass;
  };
  const VersionRow kVersions[] = {{5, 0, 1}, {5, 1, 2}, {5, 2, 0},  {6, 0, 3}, {6, 1, 3},
                                  {6, 2, 4}, {6, 3, 5}, {10, 0, 3}, {4, 0, 0}};
  for (const VersionRow& row : kVersions) {
    SCOPED_TRACE(::testing::Message() << row.major << "." << row.minor);
    EXPECT_EQ(OsVersionClassFor(row.major, row.minor), row.versionClass);
  }
}

TEST(CDUIGDIResourceTest, FontsAreMadeOnceUntilCleanup) {
  IGDIResource* resource = GetGDIResource();
  struct Getter {
    FontSlot slot;
    HFONT (IGDIResource::*get)();
  };
  const Getter kGetters[] = {
      {FontSlot::kDefault, &IGDIResource::GetDefaultFont},
      {FontSlot::kBold, &IGDIResource::GetBoldFont},
      {FontSlot::kLargeBold, &IGDIResource::GetLargeBoldFont},
      {FontSlot::kSmallBold, &IGDIResource::GetSmallBoldFont},
      {FontSlot::kUnderline, &IGDIResource::GetUnderlineFont},
      {FontSlot::kTitle, &IGDIResource::GetTitleFont},
      {FontSlot::kMediumBold, &IGDIResource::GetMediumBoldFont},
  };
  for (const Getter& getter : kGetters) {
    SCOPED_TRACE(static_cast<int>(getter.slot));
    HFONT font = (resource->*getter.get)();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ((resource->*getter.get)(), font);
    LOGFONTW logFont = {};
    ASSERT_EQ(::GetObjectW(font, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
    const FontSpec spec = FontSpecFor(getter.slot, GetOsVersionClass());
    EXPECT_EQ(std::wstring(logFont.lfFaceName), spec.face);
    EXPECT_EQ(logFont.lfHeight, spec.height);
    EXPECT_EQ(logFont.lfWeight, spec.weight);
    EXPECT_EQ(logFont.lfUnderline != 0, spec.underline);
  }
  HFONT before = resource->GetDefaultFont();
  resource->Cleanup();
  LOGFONTW logFont = {};
  EXPECT_EQ(::GetObjectW(before, sizeof(logFont), &logFont), 0) << "Cleanup deletes the cached font";
  HFONT after = resource->GetDefaultFont();
  EXPECT_EQ(::GetObjectW(after, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
  resource->Init(Self(), nullptr);  // Cleanup forgot the module
  resource->Uninit();
}

TEST(CDUIGDIResourceTest, GdiPlusColoursKeepRedGreenBlueAtAlpha254) {
  EXPECT_EQ(GdiPlusArgbFor(0x000000FF), 0xFEFF0000u);
  EXPECT_EQ(GdiPlusArgbFor(RGB(0x12, 0x34, 0x56)), 0xFE123456u);

  Dib target = MakeDib(8, 8);
  tav::unique_memory_dc dc(::CreateCompatibleDC(nullptr));
  tav::select_object selected(dc.get(), target.bitmap.get());
  GetGDIResource()->FillRectSmooth(dc.get(), RECT{0, 0, 8, 8}, RGB(255, 0, 0));
  EXPECT_TRUE(Near(target.At(4, 4), 0xFF0000));
}

TEST(CDUIGDIResourceTest, NineGridKeepsCornersAndStretchesTheRest) {
  // A 9 x 9 source of nine 3 x 3 opaque blocks, each its own colour.
  const DWORD kBlocks[3][3] = {
      {0x110000, 0x220000, 0x330000}, {0x001100, 0x002200, 0x003300}, {0x000011, 0x000022, 0x000033}};
  Dib source = MakeDib(9, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) source.pixels[y * 9 + x] = 0xFF000000u | kBlocks[y / 3][x / 3];
  }
  Dib target = MakeDib(30, 20);
  tav::unique_memory_dc dc(::CreateCompatibleDC(nullptr));
  {
    tav::select_object selected(dc.get(), target.bitmap.get());
    GetGDIResource()->DrawNineGrid(dc.get(), static_cast<HBITMAP>(source.bitmap.get()), 0, 0, 30, 20, 0, 0, 9, 9, 255,
                                   3, 3, 3, 3);
  }
  struct Probe {
    int x, y, row, column;
  };
  const Probe kProbes[] = {
      {0, 0, 0, 0},  {2, 2, 0, 0},   {3, 0, 0, 1},   {15, 1, 0, 1},  {26, 2, 0, 1},  {27, 0, 0, 2},
      {29, 2, 0, 2}, {0, 3, 1, 0},   {1, 10, 1, 0},  {15, 10, 1, 1}, {28, 16, 1, 2}, {0, 17, 2, 0},
      {2, 19, 2, 0}, {15, 18, 2, 1}, {27, 17, 2, 2}, {29, 19, 2, 2},
  };
  for (const Probe& probe : kProbes) {
    SCOPED_TRACE(::testing::Message() << "(" << probe.x << ", " << probe.y << ")");
    EXPECT_TRUE(Near(target.At(probe.x, probe.y), kBlocks[probe.row][probe.column], 0))
        << std::hex << target.At(probe.x, probe.y);
  }
}

TEST(CDUIGDIResourceTest, JpegIsWrittenAndAFailedSaveSaysSo) {
  tavtest::CTempDir folder(L"jpeg");
  Dib picture = MakeDib(40, 30);
  for (int i = 0; i < 40 * 30; ++i) picture.pixels[i] = 0xFF336699u;
  const std::wstring path = folder.Path() + L"\\shot.jpg";
  EXPECT_TRUE(GetGDIResource()->SaveBitmapAsJpeg(static_cast<HBITMAP>(picture.bitmap.get()), path.c_str()));
  EXPECT_TRUE(StartsAsJpeg(path));

  const std::wstring missing = folder.Path() + L"\\no such folder\\shot.jpg";
  EXPECT_FALSE(GetGDIResource()->SaveBitmapAsJpeg(static_cast<HBITMAP>(picture.bitmap.get()), missing.c_str()));
  EXPECT_FALSE(GetGDIResource()->SaveBitmapAsJpeg(nullptr, path.c_str()));
}

TEST(CDUIGDIResourceTest, MakeGreyChangesOnlyDibSectionsRowByRow) {
  // Width 3: a 24-bit row is 9 bytes of pixels in a 12-byte stride.
  struct Row {
    int bits;
    bool greyed;
  };
  const Row kRows[] = {{16, false}, {24, true}, {32, true}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.bits);
    Dib dib = MakeDib(3, 2, row.bits);
    ASSERT_NE(dib.pixels, nullptr);
    BITMAP info = {};
    ::GetObjectW(dib.bitmap.get(), sizeof(info), &info);
    auto* bytes = reinterpret_cast<BYTE*>(dib.pixels);
    const size_t size = static_cast<size_t>(info.bmWidthBytes) * 2;
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 3 % 251);
    std::vector<BYTE> before(bytes, bytes + size);
    GetGDIResource()->MakeGrey(static_cast<HBITMAP>(dib.bitmap.get()), TRUE);
    ::GdiFlush();
    const int pixelBytes = row.bits / 8;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const size_t at = static_cast<size_t>(y) * info.bmWidthBytes + static_cast<size_t>(x) * pixelBytes;
        if (!row.greyed) {
          EXPECT_EQ(bytes[at], before[at]);
          continue;
        }
        const int grey = (before[at] + before[at + 1] + before[at + 2]) / 3;
        EXPECT_EQ(bytes[at], grey);
        EXPECT_EQ(bytes[at + 1], grey);
        EXPECT_EQ(bytes[at + 2], grey);
      }
      // The padding after a row's pixels is not a pixel.
      for (size_t pad = static_cast<size_t>(3 * pixelBytes); pad < static_cast<size_t>(info.bmWidthBytes); ++pad) {
        EXPECT_EQ(bytes[y * info.bmWidthBytes + pad], before[y * info.bmWidthBytes + pad]);
      }
    }
  }
  // A device-dependent bitmap has no bits to write.
  tav::unique_gdiobj ddb(::CreateBitmap(4, 4, 1, 32, nullptr));
  GetGDIResource()->MakeGrey(static_cast<HBITMAP>(ddb.get()), FALSE);
}

TEST(CDUIGDIResourceTest, ResourceImagesAreCachedAndCutIntoFrames) {
  IGDIResource* resource = GetGDIResource();
  HBITMAP play = resource->LoadResourceBitmap(Self(), L"BTN_BIGPLAY", kPngResourceType);
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(resource->LoadResourceBitmap(Self(), L"BTN_BIGPLAY", kPngResourceType), play);
  EXPECT_EQ(std::wstring(resource->GetCachedBitmapName(play)), L"BTN_BIGPLAY");
  EXPECT_EQ(resource->LoadResourceBitmap(Self(), L"NO_SUCH_IMAGE", kPngResourceType), nullptr);
  EXPECT_EQ(resource->LoadResourceBitmap(Self(), L"BTN_BIGPLAY", 2111), play) << "the name alone is the cache key";

  BITMAP info = {};
  ASSERT_EQ(::GetObjectW(play, sizeof(info), &info), static_cast<int>(sizeof(info)));
  struct Row {
    int count, index;
    bool made;
  };
  const Row kRows[] = {{3, 0, true}, {3, 2, true}, {3, 3, false}, {3, -1, false}, {0, 0, false}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(::testing::Message() << row.index << " of " << row.count);
    tav::unique_gdiobj frame(resource->ExtractFrame(play, row.count, row.index));
    EXPECT_EQ(static_cast<bool>(frame), row.made);
    if (!frame) continue;
    BITMAP frameInfo = {};
    ::GetObjectW(frame.get(), sizeof(frameInfo), &frameInfo);
    EXPECT_EQ(frameInfo.bmWidth, info.bmWidth / row.count);
    EXPECT_EQ(frameInfo.bmBitsPixel, 32);
  }
}

TEST(CDUIGDIResourceTest, ThemeImagesHideResourcesOfTheirName) {
  IGDIResource* resource = GetGDIResource();
  tavtest::CTempDir theme(L"theme");
  Dib picture = MakeDib(12, 10);
  for (int i = 0; i < 12 * 10; ++i) picture.pixels[i] = 0xFF00FF00u;
  ASSERT_TRUE(
      resource->SaveBitmapAsJpeg(static_cast<HBITMAP>(picture.bitmap.get()), (theme.Path() + L"\\green.jpg").c_str()));
  FILE* xml = _wfopen((theme.Path() + L"\\Theme.xml").c_str(), L"wb");
  ASSERT_NE(xml, nullptr);
  fputs(
      "<Theme><Other><Image id=\"BTN_SC_TIPS\" path=\"\\green.jpg\"/></Other>"
      "<Images><Image id=\"BTN_SC_TIPS\" path=\"\\missing.jpg\"/>"
      "<Image id=\"BTN_SC_TIPS\" path=\"\\green.jpg\"/></Images></Theme>",
      xml);
  fclose(xml);

  HBITMAP fromResource = resource->LoadResourceBitmap(Self(), L"BTN_SC_TIPS", kPngResourceType);
  ASSERT_NE(fromResource, nullptr);
  EXPECT_TRUE(resource->SetThemeFolder(theme.Path().c_str()));
  EXPECT_FALSE(resource->SetThemeFolder(theme.Path().c_str())) << "an unchanged folder";
  HBITMAP themed = resource->LoadResourceBitmap(Self(), L"BTN_SC_TIPS", kPngResourceType);
  ASSERT_NE(themed, fromResource);
  BITMAP info = {};
  ASSERT_EQ(::GetObjectW(themed, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 12);
  EXPECT_EQ(std::wstring(resource->GetThemePath(L"green.jpg")), theme.Path() + L"\\green.jpg");

  EXPECT_FALSE(resource->SetThemeFolder((theme.Path() + L"\\gone").c_str()));
  EXPECT_EQ(resource->LoadResourceBitmap(Self(), L"BTN_SC_TIPS", kPngResourceType), fromResource);
}

}  // namespace
