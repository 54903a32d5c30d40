// The engine's storage (files under <root>\themes\storage) and the images loaded from it.

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdiplus.h>

#include "com_object.h"
#include "engine.h"
#include "png_reader.h"
#include "skinora/skinora_test_control.h"
#include "standin/standin_journal.h"

namespace skinora {
namespace {

// Image files larger than this are refused.
constexpr ULONGLONG kMaxImageBytes = 16ull * 1024 * 1024;

std::wstring EngineFolder() {
  static const char kAnchor = 0;
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&kAnchor), &self);
  wchar_t path[MAX_PATH] = L"";
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

void StartGdiplus() {
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // Never shut down: images live as long as the process.
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  (void)started;
}

// The image as a bitmap when the engine's own reader takes its form; null otherwise.
Gdiplus::Bitmap* BitmapFromPng(const std::vector<BYTE>& bytes) {
  PngPixels pixels;
  if (ReadPng(bytes.data(), bytes.size(), &pixels) != PngReadResult::kRead) return nullptr;
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(pixels.width, pixels.height, PixelFormat32bppARGB);
  Gdiplus::Rect all(0, 0, pixels.width, pixels.height);
  Gdiplus::BitmapData locked = {};
  if (bitmap->GetLastStatus() != Gdiplus::Ok ||
      bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &locked) != Gdiplus::Ok)
    return nullptr;
  const size_t rowBytes = static_cast<size_t>(pixels.width) * 4;
  for (int y = 0; y < pixels.height; ++y) {
    std::memcpy(static_cast<BYTE*>(locked.Scan0) + static_cast<ptrdiff_t>(y) * locked.Stride,
                pixels.bgra.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
  }
  bitmap->UnlockBits(&locked);
  return bitmap.release();
}

std::map<std::wstring, std::unique_ptr<Image>>& Images() {
  static auto* images = new std::map<std::wstring, std::unique_ptr<Image>>();
  return *images;
}

}  // namespace

std::wstring StorageFolder() {
  const std::wstring engine = EngineFolder();
  const size_t slash = engine.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  return engine.substr(0, slash) + L"\\themes\\storage";
}

std::wstring StoragePath(const wchar_t* name) {
  if (!name || !*name) return std::wstring();
  const std::wstring text(name);
  // Only plain file names: nothing may reach outside the storage folder.
  if (text.size() > 100 || text.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos || text == L"." || text == L"..")
    return std::wstring();
  return StorageFolder() + L"\\" + text;
}

Image* FindImage(const std::wstring& name) {
  const auto found = Images().find(name);
  return found == Images().end() ? nullptr : found->second.get();
}

Image* FromHandle(HSKINORAIMAGE handle) {
  for (const auto& entry : Images())
    if (ToHandle(entry.second.get()) == handle) return entry.second.get();
  return nullptr;
}

Image* LoadImageFromStorage(const std::wstring& name, const std::wstring& file) {
  if (Image* known = FindImage(name)) return known->file == file ? known : nullptr;
  const std::wstring path = StoragePath(file.c_str());
  if (path.empty()) return nullptr;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size = {};
  std::vector<BYTE> bytes;
  if (GetFileSizeEx(handle, &size) && size.QuadPart > 0 && static_cast<ULONGLONG>(size.QuadPart) <= kMaxImageBytes) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
      bytes.clear();
  }
  CloseHandle(handle);
  if (bytes.empty()) return nullptr;

  StartGdiplus();
  Gdiplus::Bitmap* bitmap = BitmapFromPng(bytes);
  if (!bitmap) {
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!stream) return nullptr;
    bitmap = Gdiplus::Bitmap::FromStream(stream);
    stream->Release();
  }
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok) {
    delete bitmap;
    return nullptr;
  }
  auto image = std::make_unique<Image>();
  image->name = name;
  image->file = file;
  image->bitmap = bitmap;
  image->width = static_cast<int>(bitmap->GetWidth());
  image->height = static_cast<int>(bitmap->GetHeight());
  Image* result = image.get();
  Images()[name] = std::move(image);
  return result;
}

namespace {

class CImageList : public ISkinoraImageList, public CRefCounted {
 public:
  SKINORA_IUNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (QueryOne<ISkinoraImageList>(iid, IID_IUnknown, this, object) ||
        QueryOne<ISkinoraImageList>(iid, IID_ISkinoraImageList, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE LoadImages(int reserved, const wchar_t* layoutPath) noexcept override {
    if (!layoutPath) return E_POINTER;
    try {
      Layout layout;
      std::wstring error;
      HRESULT result = S_OK;
      if (!LoadLayoutFile(layoutPath, layout, &error)) {
        result = E_FAIL;
      } else {
        for (const auto& entry : layout.images) {
          if (!LoadImageFromStorage(entry.first, entry.second)) {
            error = L"image " + entry.first + L" (" + entry.second + L") cannot be loaded";
            result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            break;
          }
          m_names.push_back(entry.first);
        }
      }
      StandinJournal(kSkinoraJournalModule, L"LoadImages %s -> %s%s", layoutPath, SUCCEEDED(result) ? L"ok" : L"failed: ",
                     error.c_str());
      return result;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  HSKINORAIMAGE STDMETHODCALLTYPE GetImage(const wchar_t* name) noexcept override {
    if (!name) return nullptr;
    try {
      return ToHandle(FindImage(name));
    } catch (...) {
      return nullptr;
    }
  }

  HRESULT STDMETHODCALLTYPE GetImageFile(const wchar_t* name, BSTR* fileName) noexcept override {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    if (!name) return E_INVALIDARG;
    try {
      Image* image = FindImage(name);
      if (!image) return E_INVALIDARG;
      *fileName = SysAllocString(image->file.c_str());
      return *fileName ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::vector<std::wstring> m_names;
};

}  // namespace

HRESULT CreateImageList(REFIID iid, void** object) {
  auto* list = new (std::nothrow) CImageList();
  if (!list) return E_OUTOFMEMORY;
  const HRESULT hr = list->QueryInterface(iid, object);
  list->Release();
  return hr;
}

}  // namespace skinora
