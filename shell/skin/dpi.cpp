#include "shell/skin/dpi.h"

#include <atlstr.h>

#include <skinora/skinora.h>

#include "core/base/proc_address.h"
#include "core/folders/folders.h"
#include "core/trust/base_dll.h"

HMODULE FindOrLoadEngineDll() {
  if (HMODULE loaded = GetModuleHandleW(kSkinoraDllName)) return loaded;
  CString path = GetBinDir() + L"\\" + kSkinoraDllName;
  return LoadTrustedLibraryOrPrompt(path);
}

void EnableDpiAwareness(int flag) {
  HMODULE engine = FindOrLoadEngineDll();
  if (!engine) return;
  auto setDpiFlag = tav::GetProcAddressAs<SkinoraSetDpiFlagFn>(engine, kSkinoraSetDpiFlagExport);
  if (!setDpiFlag) return;
  GetProcAddress(engine, kSkinoraSetDpiStrategyExport);
  using SetProcessDpiAwareFn = BOOL(WINAPI*)();
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
    if (auto setAware = tav::GetProcAddressAs<SetProcessDpiAwareFn>(user32, "SetProcessDPIAware")) {
      setAware();
    }
  }
  setDpiFlag(flag);
}

bool ScaleByDpi(int& value) {
  HMODULE engine = FindOrLoadEngineDll();
  if (!engine) return false;
  auto scale = tav::GetProcAddressAs<SkinoraScaleFn>(engine, kSkinoraScaleExport);
  if (!scale) return false;
  value = scale(value);
  return true;
}

int ScaleByDpiCached(int value) {
  // Looked up at the first call only, among loaded modules: a miss stays a miss.
  static const SkinoraScaleFn scale = [] {
    HMODULE engine = GetModuleHandleW(kSkinoraDllName);
    return tav::GetProcAddressAs<SkinoraScaleFn>(engine, kSkinoraScaleExport);
  }();
  return scale ? scale(value) : value;
}
