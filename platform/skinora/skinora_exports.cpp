// Skinora.dll's exports: DPI scaling, the class objects of the engine's three creatable classes,
// and reads from the engine's storage.

#include <windows.h>

#include <atomic>
#include <type_traits>

#include "engine/com_object.h"
#include "engine/engine.h"
#include "skinora/skinora.h"
#include "skinora/skinora_test_control.h"
#include "standin/standin_journal.h"
#include "standin/standin_setting.h"

extern "C" {
int WINAPI scale(int pixels) noexcept;
void WINAPI set_dpi_flag(int flag) noexcept;
void WINAPI set_dpi_strategy(int strategy) noexcept;
// Exported as DllGetClassObject; pointers where the standard declaration has references (the same
// thing to a caller) so that a null argument can be seen and refused.
HRESULT WINAPI SkinoraGetClassObject(const CLSID* clsid, const IID* iid, void** object) noexcept;
long WINAPI GetFileLengthFromStorageEx(const wchar_t* fileName, int mode) noexcept;
BOOL WINAPI GetFileDataFromStorage(const wchar_t* fileName, void* buffer, long length) noexcept;
}

static_assert(std::is_convertible_v<decltype(&scale), SkinoraScaleFn>);
static_assert(std::is_convertible_v<decltype(&set_dpi_flag), SkinoraSetDpiFlagFn>);
static_assert(std::is_convertible_v<decltype(&set_dpi_strategy), SkinoraSetDpiStrategyFn>);
static_assert(std::is_convertible_v<decltype(&GetFileLengthFromStorageEx), SkinoraGetFileLengthFromStorageExFn>);
static_assert(std::is_convertible_v<decltype(&GetFileDataFromStorage), SkinoraGetFileDataFromStorageFn>);

namespace skinora {

namespace {
std::atomic<long> g_objects{0};
}  // namespace

void ObjectCreated() noexcept { ++g_objects; }
void ObjectDestroyed() noexcept { --g_objects; }

}  // namespace skinora

namespace {

// Kept for the engine's classes, which size their windows by it.
std::atomic<int> g_dpiFlag{0};

using CreateFn = HRESULT (*)(REFIID, void**);

// The class object of one creatable class; lives with the process.
class CClassFactory : public IClassFactory {
 public:
  explicit CClassFactory(CreateFn create) : m_create(create) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      return m_create(iid, object);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

 private:
  CreateFn m_create;
};

CClassFactory g_resManagerFactory(&skinora::CreateResManager);
CClassFactory g_builderFactory(&skinora::CreateWindowBuilder);
CClassFactory g_imageListFactory(&skinora::CreateImageList);

}  // namespace

int WINAPI scale(int pixels) noexcept {
  const int scaled = skinora::Scale(pixels);
  // The current directory is journalled because the program's start-up changes it around the
  // time it sizes its first window.
  wchar_t cwd[MAX_PATH] = L"";
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, cwd);
  StandinJournal(kSkinoraJournalModule, L"scale %d -> %d cwd=%s", pixels, scaled, length < MAX_PATH ? cwd : L"?");
  return scaled;
}

void WINAPI set_dpi_flag(int flag) noexcept {
  g_dpiFlag = flag;
  StandinJournal(kSkinoraJournalModule, L"set_dpi_flag %d", flag);
}

void WINAPI set_dpi_strategy(int strategy) noexcept {
  StandinJournal(kSkinoraJournalModule, L"set_dpi_strategy %d", strategy);
}

HRESULT WINAPI SkinoraGetClassObject(const CLSID* clsid, const IID* iid, void** object) noexcept {
  if (object) *object = nullptr;
  if (!clsid || !iid || !object) {
    StandinJournal(kSkinoraJournalModule, L"DllGetClassObject -> 0x%08lX", static_cast<unsigned long>(E_POINTER));
    return E_POINTER;
  }
  IClassFactory* factory = nullptr;
  if (!StandinSettingIs(kSkinoraClassesVariable, kSkinoraClassesRefuse)) {
    if (IsEqualGUID(*clsid, CLSID_SkinoraResManager)) factory = &g_resManagerFactory;
    else if (IsEqualGUID(*clsid, CLSID_SkinoraWindowBuilder)) factory = &g_builderFactory;
    else if (IsEqualGUID(*clsid, CLSID_SkinoraImageList)) factory = &g_imageListFactory;
  }
  const HRESULT result = factory ? factory->QueryInterface(*iid, object) : CLASS_E_CLASSNOTAVAILABLE;
  wchar_t name[40] = L"";
  ::StringFromGUID2(*clsid, name, ARRAYSIZE(name));
  StandinJournal(kSkinoraJournalModule, L"DllGetClassObject %s -> 0x%08lX", name, static_cast<unsigned long>(result));
  return result;
}

namespace {

// The storage file's size when it is a plain file no larger than LONG_MAX; -1 otherwise.
long StorageFileSize(const wchar_t* fileName) {
  const std::wstring path = skinora::StoragePath(fileName);
  if (path.empty()) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size > 0x7FFFFFFF ? -1 : static_cast<long>(size);
}

}  // namespace

long WINAPI GetFileLengthFromStorageEx(const wchar_t* fileName, int mode) noexcept {
  long length = 0;
  try {
    length = StorageFileSize(fileName);
  } catch (...) {
    length = -1;
  }
  if (length < 0) length = 0;
  StandinJournal(kSkinoraJournalModule, L"GetFileLengthFromStorageEx %s %d -> %ld", fileName ? fileName : L"(null)",
                 mode, length);
  return length;
}

BOOL WINAPI GetFileDataFromStorage(const wchar_t* fileName, void* buffer, long length) noexcept {
  BOOL done = FALSE;
  try {
    const std::wstring path = skinora::StoragePath(fileName);
    if (!path.empty() && buffer && length > 0) {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD read = 0;
        done = ReadFile(file, buffer, static_cast<DWORD>(length), &read, nullptr) && read > 0;
        CloseHandle(file);
      }
    }
  } catch (...) {
    done = FALSE;
  }
  StandinJournal(kSkinoraJournalModule, L"GetFileDataFromStorage %s %ld -> %d", fileName ? fileName : L"(null)",
                 length, done ? 1 : 0);
  return done;
}
