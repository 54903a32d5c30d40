// Skinora.dll's exports. The engine's classes are not offered yet: every class is refused.

#include <windows.h>

#include <atomic>
#include <optional>
#include <type_traits>

#include "skinora/skinora.h"
#include "skinora/skinora_test_control.h"
#include "standin/standin_journal.h"
#include "core/base/scoped_handles.h"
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

namespace {

constexpr int kBaseDpi = 96;
constexpr long long kMaxDpi = 96 * 16;

// Kept for the engine's classes, which size their windows by it.
std::atomic<int> g_dpiFlag{0};

int ScreenDpi() noexcept {
  const std::optional<long long> pretended = StandinSettingNumber(kSkinoraDpiVariable);
  if (pretended && *pretended > 0 && *pretended <= kMaxDpi) return static_cast<int>(*pretended);

  HDC screen = ::GetDC(nullptr);
  if (!screen) return kBaseDpi;
  tav::scope_exit release([screen] { ::ReleaseDC(nullptr, screen); });
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  return dpi > 0 ? dpi : kBaseDpi;
}

}  // namespace

int WINAPI scale(int pixels) noexcept {
  const int scaled = ::MulDiv(pixels, ScreenDpi(), kBaseDpi);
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
  wchar_t name[40] = L"";
  ::StringFromGUID2(*clsid, name, ARRAYSIZE(name));
  const HRESULT result = CLASS_E_CLASSNOTAVAILABLE;
  StandinJournal(kSkinoraJournalModule, L"DllGetClassObject %s -> 0x%08lX", name, static_cast<unsigned long>(result));
  return result;
}

long WINAPI GetFileLengthFromStorageEx(const wchar_t* fileName, int mode) noexcept {
  StandinJournal(kSkinoraJournalModule, L"GetFileLengthFromStorageEx %s %d -> 0", fileName ? fileName : L"(null)",
                 mode);
  return 0;
}

BOOL WINAPI GetFileDataFromStorage(const wchar_t* fileName, void* buffer, long length) noexcept {
  StandinJournal(kSkinoraJournalModule, L"GetFileDataFromStorage %s %ld -> 0", fileName ? fileName : L"(null)",
                 length);
  return FALSE;
}
