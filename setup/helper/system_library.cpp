#include "setup/helper/system_library.h"

#include <cwchar>
#include <iterator>

tav::unique_hmodule LoadSystemLibrary(const wchar_t* fileName) {
  wchar_t path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(path, static_cast<UINT>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return {};
  const int written = _snwprintf(path + length, std::size(path) - length, L"\\%ls", fileName);
  if (written < 0 || static_cast<size_t>(written) >= std::size(path) - length) return {};
  return tav::unique_hmodule(LoadLibraryW(path));
}
