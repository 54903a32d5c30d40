// Drawing resources, framed bitmaps, the pause overlay and the screenshot window, with real
// windows on the test display. The overlays' images come from this program's own resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/scoped_handles.h"
#include "core/product_names.h"
#include "tests/support/message_window.h"
#include "tests/support/test_process.h"
#include "webhost/common/ini_settings.h"
#include "webhost/common/webhost_paths.h"
#include "webhost/draw/gdi_resource.h"
#include "webhost/draw/pause_layer.h"
#include "webhost/draw/screen_capture_wnd.h"
#include "webhost/draw/som_bitmap.h"
#include "webhost/draw/view_overlays.h"

namespace {

// Notice ids the overlays post for the pause layer's play button and the screenshot window's
// buttons; each notice carries kViewId in lParam.
constexpr UINT kPauseNotify = 5025;
constexpr UINT kCaptureNotify = 5026;
constexpr DWORD kViewId = 7;
// The one colour the test page paints, so a snapshot or veiled page can be checked by single
// pixels.
constexpr COLORREF kPageColour = RGB(200, 100, 50);

HMODULE Self() { return ::GetModuleHandleW(nullptr); }

// GDI+ runs for the whole program, as in the page process.
class GdiPlusEnvironment : public ::testing::Environment {
 public:
  // GDI+ starts once for all tests and shuts down at the end, with this program as the module
  // resources load from.
  void SetUp() override { GetGDIResource()->Init(Self(), nullptr); }
  void TearDown() override { GetGDIResource()->Uninit(); }
};
// Registered during static initialisation, before the tests run.
const auto* const kGdiPlus = ::testing::AddGlobalTestEnvironment(new GdiPlusEnvironment);

// A 32-bit top-down DIB section and its pixels (0x00RRGGBB words).
struct Dib {
  tav::unique_gdiobj bitmap;
  DWORD* pixels = nullptr;
  int width = 0;
  int height = 0;
  // GdiFlush makes drawing that GDI still holds queued land in the pixels before they are read;
  // the mask drops the alpha byte.
  DWORD At(int x, int y) const {
    ::GdiFlush();
    return pixels[y * width + x] & 0x00FFFFFFu;
  }
};

Dib MakeDib(int width, int height, int bits = 32) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row y starts at pixels[y * width], as At assumes.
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

// 0x00RRGGBB of a COLORREF.
DWORD Rgb(COLORREF color) { return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color); }

// Each of the three low bytes may differ by at most tolerance; alpha is not compared.
bool Near(DWORD pixel, DWORD expected, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

// Reads at most 4096 bytes, enough for a signature check; a file that cannot be opened or read
// gives an empty vector.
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

// JPEG files begin with the bytes FF D8.
bool StartsAsJpeg(const std::wstring& path) {
  const std::vector<BYTE> bytes = ReadFileBytes(path);
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// ---------------------------------------------------------------------------------------------
// Drawing resources.

TEST(CDUIGDIResourceTest, FontTableByVersionClass) {
  // Each slot has one height for version classes 0 to 2, set in Tahoma, and another for classes 3
  // to 5, set in the face in kYaHei. Weight and underline do not change with the class; kTitle,
  // for example, is 26 high in class 1 and 30 in class 4.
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
  // Major and minor versions: 5.0 is class 1, 5.1 is 2, 5.2 and 4.0 are 0, 6.0, 6.1 and 10.0 are
  // 3, 6.2 is 4 and 6.3 is 5.
  const VersionRow kVersions[] = {{5, 0, 1}, {5, 1, 2}, {5, 2, 0},  {6, 0, 3}, {6, 1, 3},
                                  {6, 2, 4}, {6, 3, 5}, {10, 0, 3}, {4, 0, 0}};
  for (const VersionRow& row : kVersions) {
    SCOPED_TRACE(::testing::Message() << row.major << "." << row.minor);
    EXPECT_EQ(OsVersionClassFor(row.major, row.minor), row.versionClass);
  }
}

TEST(CDUIGDIResourceTest, FontsAreMadeOnceUntilCleanup) {
  // Each getter must return the same handle on a second call, and its LOGFONT must match the table
  // row for this system's version class.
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
  // Cleanup deletes the cached fonts, so the old handle no longer answers GetObjectW, and the next
  // call makes a new font.
  resource->Cleanup();
  LOGFONTW logFont = {};
  EXPECT_EQ(::GetObjectW(before, sizeof(logFont), &logFont), 0) << "Cleanup deletes the cached font";
  HFONT after = resource->GetDefaultFont();
  EXPECT_EQ(::GetObjectW(after, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
  resource->Init(Self(), nullptr);  // Cleanup forgot the module
  resource->Uninit();
}

TEST(CDUIGDIResourceTest, GdiPlusColoursKeepRedGreenBlueAtAlpha254) {
  // A COLORREF keeps red in its low byte, so 0x000000FF is pure red; in GDI+'s alpha, red, green,
  // blue order it becomes 0xFEFF0000.
  EXPECT_EQ(GdiPlusArgbFor(0x000000FF), 0xFEFF0000u);
  EXPECT_EQ(GdiPlusArgbFor(RGB(0x12, 0x34, 0x56)), 0xFE123456u);

  Dib target = MakeDib(8, 8);
  tav::unique_memory_dc dc(::CreateCompatibleDC(nullptr));
  tav::select_object selected(dc.get(), target.bitmap.get());
  GetGDIResource()->FillRectSmooth(dc.get(), RECT{0, 0, 8, 8}, RGB(255, 0, 0));
  EXPECT_TRUE(Near(target.At(4, 4), 0xFF0000));
}

// With 3-pixel margins the corners are copied as they are, and the edges and middle are stretched.
// In the 30 x 20 target the right column starts at 27 (30 - 3) and the bottom row at 17 (20 - 3),
// so (26, 2) still shows the top middle block and (27, 0) the top right one.
TEST(CDUIGDIResourceTest, NineGridKeepsCornersAndStretchesTheRest) {
  // A 9 x 9 source of nine 3 x 3 opaque blocks, each its own colour.
  const DWORD kBlocks[3][3] = {
      {0x110000, 0x220000, 0x330000}, {0x001100, 0x002200, 0x003300}, {0x000011, 0x000022, 0x000033}};
  Dib source = MakeDib(9, 9);
  for (int y = 0; y < 9; ++y) {
    // Every source pixel is opaque, so drawing at 255 leaves the block colours exact and the
    // probes need zero tolerance.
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

// A saved file must start with the JPEG signature; a missing target folder and a null bitmap both
// make the save return false.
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

// Only 24- and 32-bit DIB sections are greyed: each pixel's first three bytes become their
// average, so 10, 20 and 40 give 23 with integer division. A 16-bit DIB keeps every byte, and row
// padding is never touched.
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
    // bmWidthBytes is the padded stride, so both rows, padding included, get known values.
    const size_t size = static_cast<size_t>(info.bmWidthBytes) * 2;
    // i * 3 % 251 gives varied bytes, so a misplaced or wrongly averaged pixel shows.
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
  // A device-dependent bitmap must just be passed over.
  GetGDIResource()->MakeGrey(static_cast<HBITMAP>(ddb.get()), FALSE);
}

TEST(CDUIGDIResourceTest, ResourceImagesAreCachedAndCutIntoFrames) {
  IGDIResource* resource = GetGDIResource();
  // The cache is keyed by name: a second load, even under resource type 2111, returns the same
  // handle, and the cache can name a handle it gave. An unknown name loads nothing.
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
  // ExtractFrame cuts frame index out of count equal frames: indices 0 and 2 of 3 give 32-bit
  // bitmaps bmWidth / 3 wide, while index 3, index -1 and a count of 0 give nothing.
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

  // CSomBitmap loads through the same cache and holds its handle; a failed load leaves one frame
  // of width 0 whatever count was asked.
  CSomBitmap bitmap(Self(), L"BTN_SC_CLOSE", 3);
  ASSERT_TRUE(bitmap.Load());
  EXPECT_EQ(bitmap.GetBitmap(), resource->LoadResourceBitmap(Self(), L"BTN_SC_CLOSE", kPngResourceType));
  EXPECT_EQ(bitmap.GetFrameWidth(), 24);
  EXPECT_EQ(bitmap.GetHeight(), 24);
  EXPECT_TRUE(bitmap.HasAlpha());
  CSomBitmap missing(Self(), L"NO_SUCH_IMAGE", 4);
  EXPECT_FALSE(missing.Load());
  EXPECT_EQ(missing.GetFrameCount(), 1);
  EXPECT_EQ(missing.GetFrameWidth(), 0);
}

// A theme folder makes a name listed under Images in its Theme.xml load from the theme's file
// instead of the resource. Besides the entry naming green.jpg, the name has an entry under Other
// and one for a missing file; the width of 12 shows the bitmap came from green.jpg.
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
  // True only when the folder changes.
  EXPECT_FALSE(resource->SetThemeFolder(theme.Path().c_str())) << "an unchanged folder";
  HBITMAP themed = resource->LoadResourceBitmap(Self(), L"BTN_SC_TIPS", kPngResourceType);
  ASSERT_NE(themed, fromResource);
  BITMAP info = {};
  ASSERT_EQ(::GetObjectW(themed, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 12);
  EXPECT_EQ(std::wstring(resource->GetThemePath(L"green.jpg")), theme.Path() + L"\\green.jpg");

  // A missing folder is refused and drops the theme, so the name loads the resource image again,
  // as the same cached handle.
  EXPECT_FALSE(resource->SetThemeFolder((theme.Path() + L"\\gone").c_str()));
  EXPECT_EQ(resource->LoadResourceBitmap(Self(), L"BTN_SC_TIPS", kPngResourceType), fromResource);
}

// ---------------------------------------------------------------------------------------------
// The screenshot window's plain rules.

TEST(ScreenCaptureLayoutTest, BoxesOfAClientArea) {
  // For an 800 x 600 client, a 24 x 24 close button and a 130 x 30 slogan, the picture is 400 x
  // 300 at (200, 127), with the frame one pixel outside it. The panel reaches 5 beyond the picture
  // at the sides and top and 46 below it, and the lower band runs from the picture's bottom to the
  // panel's. The close button is centred on the panel's top right corner (605 - 12 = 593, 122 - 12
  // = 110). The slogan starts 10 right of the panel and 2 below the band's top.
  const CaptureLayout layout = ComputeCaptureLayout(800, 600, SIZE{24, 24}, SIZE{130, 30});
  struct Row {
    const char* name;
    RECT actual, expected;
  };
  const Row kRows[] = {
      {"picture", layout.picture, {200, 127, 600, 427}},
      {"frame", layout.frame, {199, 126, 601, 428}},
      {"open folder", layout.openFolder, {200, 400, 600, 427}},
      {"panel", layout.panel, {195, 122, 605, 473}},
      {"lower band", layout.lowerBand, {195, 427, 605, 473}},
      {"arena", layout.arena, {499, 439, 599, 467}},
      {"close", layout.close, {593, 110, 617, 134}},
      {"slogan", layout.slogan, {205, 429, 335, 459}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(::EqualRect(&row.actual, &row.expected))
        << row.actual.left << "," << row.actual.top << "," << row.actual.right << "," << row.actual.bottom;
  }
  // The slogan box takes the size it is given.
  const CaptureLayout wide = ComputeCaptureLayout(800, 600, SIZE{24, 24}, SIZE{150, 40});
  EXPECT_EQ(wide.slogan.right - wide.slogan.left, 150);
  EXPECT_EQ(wide.slogan.bottom - wide.slogan.top, 40);
}

TEST(ScreenCaptureAnimationTest, FlashAndShrinkFrames) {
  int frames = 0;
  while (FlashAlphaForFrame(frames, 0) >= 0) ++frames;
  EXPECT_EQ(frames, 17);
  EXPECT_EQ(FlashAlphaForFrame(0, 0), 255);
  EXPECT_EQ(FlashAlphaForFrame(16, 0), 15);
  // The second argument is elapsed milliseconds; past 600 any frame gives -1.
  EXPECT_EQ(FlashAlphaForFrame(3, 601), -1) << "600 ms end the flash";

  const RECT start = {0, 0, 800, 600};
  const RECT target = {200, 127, 600, 427};
  const RECT atStart = ShrinkRectAt(0, start, target);
  EXPECT_TRUE(::EqualRect(&atStart, &start));
  const RECT atEnd = ShrinkRectAt(1000, start, target);
  EXPECT_TRUE(::EqualRect(&atEnd, &target));
  RECT previous = start;
  DWORD t = 0;
  // In 10 ms steps the width must never grow, and ShrinkEnds must stop the shrink before 1000 ms,
  // although ShrinkRectAt reaches the target only at 1000.
  for (; t <= 1100; t += 10) {
    const RECT box = ShrinkRectAt(t, start, target);
    if (ShrinkEnds(box, previous, target, t)) break;
    EXPECT_LE(box.right - box.left, previous.right - previous.left);
    previous = box;
  }
  EXPECT_LT(t, 1000u) << "the ease-out comes within 10 pixels before the second is over";
}

// The name is 0_, then the time's year, month, day, hour, minute and second, each zero-padded,
// then .jpg. While that file exists, -1 and then -2 are added before the extension.
TEST(ScreenshotPathTest, NamesOfOneSecondGetSuffixes) {
  tavtest::CTempDir folder(L"shots");
  const CString base = CString(folder.Path().c_str()) + L"\\";
  SYSTEMTIME now = {};
  now.wYear = 2026;
  now.wMonth = 3;
  now.wDay = 4;
  now.wHour = 5;
  now.wMinute = 6;
  now.wSecond = 7;
  const std::wstring first = std::wstring(MakeScreenshotPathIn(base, now));
  EXPECT_EQ(first, folder.Path() + L"\\0_20260304050607.jpg");
  for (const wchar_t* suffix : {L"-1", L"-2"}) {
    FILE* file = _wfopen(std::wstring(MakeScreenshotPathIn(base, now)).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_EQ(std::wstring(MakeScreenshotPathIn(base, now)), folder.Path() + L"\\0_20260304050607" + suffix + L".jpg");
  }

  // No path does nothing, an existing file is selected in its folder, and a path whose file is
  // gone opens the folder.
  EXPECT_EQ(ChooseOpenFolderAction(CString()), OpenFolderAction::kNothing);
  EXPECT_EQ(ChooseOpenFolderAction(first.c_str()), OpenFolderAction::kSelectFile);
  EXPECT_EQ(ChooseOpenFolderAction((folder.Path() + L"\\gone.jpg").c_str()), OpenFolderAction::kOpenFolder);
}

// ---------------------------------------------------------------------------------------------
// The overlays over a view, with real windows.

// A window that paints one colour on WM_PAINT and WM_PRINTCLIENT (what PrintWindow captures).
LRESULT CALLBACK PageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A new brush per fill, freed when fill returns, so painting leaves no GDI objects behind for
  // the count in the last test.
  auto fill = [window](HDC dc) {
    RECT client = {};
    ::GetClientRect(window, &client);
    tav::unique_gdiobj brush(::CreateSolidBrush(kPageColour));
    ::FillRect(dc, &client, static_cast<HBRUSH>(brush.get()));
  };
  if (message == WM_PAINT) {
    PAINTSTRUCT paint = {};
    HDC dc = ::BeginPaint(window, &paint);
    fill(dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_PRINTCLIENT) {
    // WM_PRINTCLIENT brings the DC to draw into in wParam.
    fill(reinterpret_cast<HDC>(wParam));
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The direct children of parent of a class.
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className) {
  std::vector<HWND> found;
  // FindWindowExW under a parent searches only its direct children, resuming after child each
  // time.
  for (HWND child = nullptr; (child = ::FindWindowExW(parent, child, className, nullptr)) != nullptr;) {
    found.push_back(child);
  }
  return found;
}

// Dispatches everything queued for this thread, so posted notices reach m_notify and closing
// windows finish before the checks.
void Pump() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

class ViewOverlaysTest : public ::testing::Test {
 protected:
  // One main window for the suite: a top-level window takes Wine seconds to destroy.
  static void SetUpTestSuite() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &PageWindowProc;
    windowClass.hInstance = Self();
    windowClass.lpszClassName = L"TavDrawTestPage";
    ::RegisterClassW(&windowClass);
    s_main = ::CreateWindowExW(0, L"TavDrawTestPage", L"main", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 700, 500,
                               nullptr, nullptr, Self(), nullptr);
    // Shown without taking the focus.
    if (s_main != nullptr) ::ShowWindow(s_main, SW_SHOWNOACTIVATE);
  }
  static void TearDownTestSuite() {
    if (s_main != nullptr) ::DestroyWindow(s_main);
    s_main = nullptr;
  }

  void SetUp() override {
    // Screenshots go under the game install folder, so it is pointed at m_game; with webapp.ini
    // deleted, the enter-arena setting starts unset.
    ASSERT_TRUE(WriteLudvaneSetting(kIniSectionSetting, kIniKeyGameInstallPath, (m_game.Path() + L"\\").c_str()));
    ::DeleteFileW(m_webAppIni.Path().c_str());
    ASSERT_NE(s_main, nullptr) << "no display";
    m_browser = ::CreateWindowExW(0, L"TavDrawTestPage", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 20, 400, 300,
                                  s_main, nullptr, Self(), nullptr);
    ASSERT_NE(m_browser, nullptr);
    ::UpdateWindow(s_main);
  }
  void TearDown() override {
    // The overlays' windows go before the browser window that holds the pause layer.
    m_overlays.DestroyWindows();
    if (::IsWindow(m_browser)) ::DestroyWindow(m_browser);
  }

  // The pause layer lives inside the browser window; the screenshot window is a child of the main
  // window.
  std::vector<HWND> PauseWindows() const { return ChildrenOfClass(m_browser, kPauseLayerWndClass); }
  std::vector<HWND> CaptureWindows() const { return ChildrenOfClass(s_main, kScreenCaptureWndClass); }
  std::wstring PicturesFolder() const { return m_game.Path() + L"\\Pictures"; }

  bool WaitForAnimation(CScreenCaptureWnd* window) {
    // State 2 is taken as the end of the opening animation, waited for up to 20 seconds.
    return tavtest::WaitUntil([window] { return window->GetAnimationState() == 2; }, 20000);
  }

  tavtest::CTempDir m_game{L"game"};
  // The product's settings these tests write (Ludvane.ini's game folder, webapp.ini), put back
  // afterwards; screenshots go to a temporary game folder.
  tavtest::CSavedFile m_ludvaneIni{std::wstring(GetDataPath(kLudvaneIniFile))};
  tavtest::CSavedFile m_webAppIni{std::wstring(GetDataPath(kWebAppIniFile))};
  static inline HWND s_main = nullptr;
  HWND m_browser = nullptr;
  // Every message m_notify receives, in order of arrival.
  std::vector<MSG> m_notices;
  tavtest::CMessageWindow m_notify{[this](UINT message, WPARAM wParam, LPARAM lParam) {
    m_notices.push_back(MSG{nullptr, message, wParam, lParam, 0, {}});
    return true;
  }};
  // Built with the module, the view id and the two notice ids; the id comes back in each notice's
  // lParam.
  CViewOverlays m_overlays{Self(), kViewId, kPauseNotify, kCaptureNotify};
};

TEST_F(ViewOverlaysTest, PauseTwiceResumeAndPauseAgain) {
  // The first pause makes the layer window inside the browser window, sized to its 400 x 300
  // client, and snapshots the page.
  m_overlays.Pause(true, m_browser, m_notify.Get());
  ASSERT_EQ(PauseWindows().size(), 1u);
  CPauseLayer* layer = m_overlays.GetPauseLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(::GetParent(layer->m_hWnd), m_browser);
  EXPECT_TRUE(layer->IsWindowVisible());
  RECT box = {};
  layer->GetClientRect(&box);
  EXPECT_EQ(box.right, 400);
  EXPECT_EQ(box.bottom, 300);
  const std::shared_ptr<CSomBitmap> first = m_overlays.GetLastSnapshot();
  ASSERT_TRUE(first);
  HWND firstWindow = layer->m_hWnd;

  // A second pause reuses the window but replaces the snapshot.
  m_overlays.Pause(true, m_browser, m_notify.Get());
  EXPECT_EQ(PauseWindows().size(), 1u) << "the overlay window is made once";
  EXPECT_EQ(layer->m_hWnd, firstWindow);
  ASSERT_TRUE(m_overlays.GetLastSnapshot());
  EXPECT_NE(m_overlays.GetLastSnapshot(), first) << "each pause takes a new snapshot";

  // Resuming destroys the window and keeps the CPauseLayer object, which the next pause reuses.
  m_overlays.Pause(false, m_browser, m_notify.Get());
  EXPECT_TRUE(PauseWindows().empty());
  EXPECT_EQ(m_overlays.GetPauseLayer(), layer) << "the object lives as long as the view";

  m_overlays.Pause(true, m_browser, m_notify.Get());
  EXPECT_EQ(PauseWindows().size(), 1u);
  EXPECT_EQ(m_overlays.GetPauseLayer(), layer);
}

TEST_F(ViewOverlaysTest, OverlayShowsTheDimmedPageAndReportsItsPlayButton) {
  m_overlays.Pause(true, m_browser, m_notify.Get());
  CPauseLayer* layer = m_overlays.GetPauseLayer();
  ASSERT_NE(layer, nullptr);
  // The 96-pixel play button is centred: left (400 - 96) / 2 = 152, top (300 - 96) / 2 = 102.
  const RECT play = layer->GetPlayButtonRect();
  EXPECT_EQ(play.right - play.left, 96);
  EXPECT_EQ(play.left, (400 - 96) / 2);
  EXPECT_EQ(play.top, (300 - 96) / 2);

  // The page under the half-transparent veil.
  Dib shot = MakeDib(400, 300);
  tav::unique_memory_dc dc(::CreateCompatibleDC(nullptr));
  {
    tav::select_object selected(dc.get(), shot.bitmap.get());
    layer->Paint(dc.get());
  }
  // The veil scales each channel by 127 / 255, so the page's 200, 100, 50 becomes 99, 49, 24 with
  // integer division.
  const DWORD veiled = Rgb(
      RGB(GetRValue(kPageColour) * 127 / 255, GetGValue(kPageColour) * 127 / 255, GetBValue(kPageColour) * 127 / 255));
  EXPECT_TRUE(Near(shot.At(5, 5), veiled, 4)) << std::hex << shot.At(5, 5);

  // The button's centre, 48 in from its corner.
  const LPARAM inside = MAKELPARAM(play.left + 48, play.top + 48);
  ::SendMessageW(layer->m_hWnd, WM_MOUSEMOVE, 0, inside);
  // State 1 while hovered and 2 while pressed with the mouse over the button.
  EXPECT_EQ(layer->GetPlayButtonState(), 1);
  ::SendMessageW(layer->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, inside);
  ::SendMessageW(layer->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, inside);
  EXPECT_EQ(layer->GetPlayButtonState(), 2);
  ::SendMessageW(layer->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  ::SendMessageW(layer->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, inside);
  ::SendMessageW(layer->m_hWnd, WM_LBUTTONUP, 0, inside);
  // The first press ends with a release at (1, 1), outside the button, which posts nothing; only
  // the second press and release, both inside, post kPauseNotify with wParam 0.
  ASSERT_TRUE(tavtest::WaitUntil([this] { return !m_notices.empty(); }, 5000));
  ASSERT_EQ(m_notices.size(), 1u) << "a release outside the button posts nothing";
  EXPECT_EQ(m_notices[0].message, kPauseNotify);
  EXPECT_EQ(m_notices[0].wParam, 0u);
  EXPECT_EQ(m_notices[0].lParam, static_cast<LPARAM>(kViewId));
}

TEST_F(ViewOverlaysTest, ScreenshotWhilePausedHidesTheOverlayUntilItCloses) {
  m_overlays.Pause(true, m_browser, m_notify.Get());
  // A screenshot taken while paused hides the pause layer and the browser window, and shows the
  // screenshot window in the browser's parent.
  m_overlays.CaptureScreen(m_browser, m_notify.Get());
  CScreenCaptureWnd* capture = m_overlays.GetCaptureWindow();
  ASSERT_NE(capture, nullptr);
  ASSERT_EQ(CaptureWindows().size(), 1u);
  wchar_t name[32] = {};
  ::GetWindowTextW(capture->m_hWnd, name, 32);
  EXPECT_STREQ(name, kScreenCaptureWndName);
  EXPECT_EQ(::GetParent(capture->m_hWnd), s_main);
  EXPECT_FALSE(m_overlays.GetPauseLayer()->IsWindowVisible());
  EXPECT_FALSE(::IsWindowVisible(m_browser));

  const std::wstring saved = std::wstring(capture->GetSavedPath());
  // Saved as a JPEG in the game folder's Pictures folder, under a name starting 0_.
  EXPECT_EQ(saved.rfind(PicturesFolder() + L"\\0_", 0), 0u) << std::string(saved.begin(), saved.end());
  EXPECT_TRUE(StartsAsJpeg(saved));

  ASSERT_TRUE(WaitForAnimation(capture));
  Dib scene = MakeDib(400, 300);
  tav::unique_memory_dc dc(::CreateCompatibleDC(nullptr));
  {
    tav::select_object selected(dc.get(), scene.bitmap.get());
    capture->PaintScene(dc.get());
  }
  const CaptureLayout& layout = capture->GetLayout();
  // The screenshot window's veil scales by 102 / 255: 200, 100, 50 becomes 80, 40, 20.
  const DWORD veiled = Rgb(
      RGB(GetRValue(kPageColour) * 102 / 255, GetGValue(kPageColour) * 102 / 255, GetBValue(kPageColour) * 102 / 255));
  struct Probe {
    const char* what;
    int x, y;
    DWORD colour;
  };
  // Rgb turns the COLORREF 0xF5EDE6 into the 0x00RRGGBB form the pixels use; the picture box shows
  // the page undimmed.
  const Probe kProbes[] = {
      {"veil over the page", 2, 2, veiled},
      {"panel", layout.panel.left + 2, layout.panel.top + 2, 0xFFFFFF},
      {"frame", layout.frame.left, layout.frame.top + 10, 0xDDDDDD},
      {"picture", layout.picture.left + 3, layout.picture.top + 3, Rgb(kPageColour)},
      {"lower band", layout.lowerBand.left + 2, layout.lowerBand.bottom - 2, Rgb(0xF5EDE6)},
  };
  for (const Probe& probe : kProbes) {
    SCOPED_TRACE(probe.what);
    EXPECT_TRUE(Near(scene.At(probe.x, probe.y), probe.colour, 4)) << std::hex << scene.At(probe.x, probe.y);
  }

  // Closing the screenshot shows the pause layer and the browser window again; with nothing left,
  // a second close returns false.
  EXPECT_TRUE(m_overlays.OnCaptureClosed());
  EXPECT_TRUE(CaptureWindows().empty());
  EXPECT_EQ(m_overlays.GetCaptureWindow(), nullptr);
  EXPECT_TRUE(m_overlays.GetPauseLayer()->IsWindowVisible());
  EXPECT_TRUE(::IsWindowVisible(m_browser));
  EXPECT_FALSE(m_overlays.OnCaptureClosed()) << "nothing left to close";
}

TEST_F(ViewOverlaysTest, AScreenshotWindowThatCannotBeMadeLeavesTheOverlayShown) {
  // A browser window without a parent leaves the screenshot window nowhere to go.
  tav::unique_hwnd lone(::CreateWindowExW(0, L"TavDrawTestPage", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                          nullptr, Self(), nullptr));
  ASSERT_TRUE(lone);
  // The capture object is still made but has no window; the overlay and the browser window stay
  // visible, and closing reports nothing closed.
  m_overlays.Pause(true, lone.get(), m_notify.Get());
  m_overlays.CaptureScreen(lone.get(), m_notify.Get());
  ASSERT_NE(m_overlays.GetCaptureWindow(), nullptr);
  EXPECT_FALSE(m_overlays.GetCaptureWindow()->IsWindow());
  EXPECT_TRUE(m_overlays.GetPauseLayer()->IsWindowVisible());
  EXPECT_TRUE(::IsWindowVisible(lone.get()));
  EXPECT_FALSE(m_overlays.OnCaptureClosed());
}

// A button posts its code only when both press and release land on it.
TEST_F(ViewOverlaysTest, ButtonsPostTheirCodesOnlyAfterAPressOrHover) {
  m_overlays.CaptureScreen(m_browser, m_notify.Get());
  CScreenCaptureWnd* capture = m_overlays.GetCaptureWindow();
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(WaitForAnimation(capture));
  // Notices from opening the window are dispatched and dropped first.
  Pump();
  m_notices.clear();

  // A code posted from outside the window does nothing.
  ::PostMessageW(capture->m_hWnd, WM_CAPTURE_BUTTON, kCaptureCodeClose, 0);
  ::SendMessageW(capture->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  Pump();
  EXPECT_TRUE(m_notices.empty());

  struct Row {
    const char* name;
    int button;
    int code;
  };
  // Button 1 is close and button 0 the arena button; each posts kCaptureNotify with its code in
  // wParam.
  const Row kRows[] = {{"close", 1, kCaptureCodeClose}, {"arena", 0, kCaptureCodeArena}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    m_notices.clear();
    const RECT& box = capture->GetButton(row.button).rect;
    const LPARAM inside = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    ::SendMessageW(capture->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    // State 2 while pressed, 0 again after the release.
    EXPECT_EQ(capture->GetButton(row.button).state, 2);
    ::SendMessageW(capture->m_hWnd, WM_LBUTTONUP, 0, inside);
    EXPECT_EQ(capture->GetButton(row.button).state, 0);
    ASSERT_TRUE(tavtest::WaitUntil([this] { return !m_notices.empty(); }, 5000));
    EXPECT_EQ(m_notices[0].message, kCaptureNotify);
    EXPECT_EQ(static_cast<int>(m_notices[0].wParam), row.code);
    EXPECT_EQ(m_notices[0].lParam, static_cast<LPARAM>(kViewId));
  }
  // After the arena button, webapp.ini holds 1 for the enter-arena key.
  EXPECT_EQ(ReadWebAppInt(kIniSectionScreenCapture, kIniKeyEnterArena, 0), 1u) << "publishing is remembered";
}

TEST_F(ViewOverlaysTest, ASecondPauseLeavesTheScreenshotItsSnapshot) {
  m_overlays.Pause(true, m_browser, m_notify.Get());
  // A weak_ptr watches the snapshot without keeping it alive.
  const std::weak_ptr<CSomBitmap> shown = m_overlays.GetLastSnapshot();
  m_overlays.CaptureScreen(m_browser, m_notify.Get());
  CScreenCaptureWnd* capture = m_overlays.GetCaptureWindow();
  ASSERT_NE(capture, nullptr);
  // This pause replaces the overlays' last snapshot, yet the one the screenshot window took must
  // stay alive and remain a valid bitmap.
  m_overlays.Pause(true, m_browser, m_notify.Get());
  ASSERT_FALSE(shown.expired()) << "the screenshot window still draws it";
  BITMAP info = {};
  EXPECT_EQ(::GetObjectW(shown.lock()->GetBitmap(), sizeof(info), &info), static_cast<int>(sizeof(info)));
  ASSERT_TRUE(WaitForAnimation(capture));
  ::InvalidateRect(capture->m_hWnd, nullptr, FALSE);
  ::UpdateWindow(capture->m_hWnd);
  // Closing the screenshot window releases it, and the snapshot is freed.
  EXPECT_TRUE(m_overlays.OnCaptureClosed());
  EXPECT_TRUE(shown.expired()) << "and lets it go with the window";
}

// Whichever goes first, view or browser window, no pause or screenshot window may be left.
TEST_F(ViewOverlaysTest, CloseWhilePausedAndCapturing) {
  m_overlays.Pause(true, m_browser, m_notify.Get());
  m_overlays.CaptureScreen(m_browser, m_notify.Get());
  ASSERT_EQ(PauseWindows().size(), 1u);
  ASSERT_EQ(CaptureWindows().size(), 1u);
  // The view closes mid-animation: its windows go first, then the browser's window on its own.
  m_overlays.DestroyWindows();
  EXPECT_TRUE(PauseWindows().empty());
  EXPECT_TRUE(CaptureWindows().empty());
  ::DestroyWindow(m_browser);
  Pump();

  // And the other order: the browser's window (with the overlay inside) goes before the view.
  {
    // A second view whose browser window is destroyed while both overlay windows exist; leaving
    // the block then destroys the view itself.
    CViewOverlays view(Self(), kViewId, kPauseNotify, kCaptureNotify);
    HWND browser = ::CreateWindowExW(0, L"TavDrawTestPage", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, s_main, nullptr,
                                     Self(), nullptr);
    view.Pause(true, browser, m_notify.Get());
    view.CaptureScreen(browser, m_notify.Get());
    ::DestroyWindow(browser);
    Pump();
  }
  EXPECT_TRUE(PauseWindows().empty());
  EXPECT_TRUE(CaptureWindows().empty());
}

// After 200 cycles of pause, screenshot, close and resume, the GDI object count must equal the
// count taken after the first two.
TEST_F(ViewOverlaysTest, GdiObjectsStayFlatOverPauseAndCaptureCycles) {
  auto cycle = [this] {
    m_overlays.Pause(true, m_browser, m_notify.Get());
    ::InvalidateRect(m_overlays.GetPauseLayer()->m_hWnd, nullptr, FALSE);
    ::UpdateWindow(m_overlays.GetPauseLayer()->m_hWnd);
    m_overlays.CaptureScreen(m_browser, m_notify.Get());
    Pump();
    m_overlays.OnCaptureClosed();
    m_overlays.Pause(false, m_browser, m_notify.Get());
    Pump();
  };
  // The first cycles make what lives for the process: fonts, cached images, the shared DC.
  cycle();
  cycle();
  const DWORD before = tavtest::CountGdiObjects();
  ASSERT_NE(before, 0u);
  for (int i = 0; i < 200; ++i) cycle();
  EXPECT_EQ(tavtest::CountGdiObjects(), before);
}

}  // namespace
