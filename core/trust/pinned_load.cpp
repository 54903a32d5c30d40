#include "core/trust/pinned_load.h"

tav::unique_hfile PinFile(const wchar_t* path) {
  if (!path || !*path) return tav::unique_hfile();
  // Sharing read only: a rename, a replacement or a deletion needs delete access, which this
  // handle refuses, and a writer needs write access.
  return tav::unique_hfile(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}
