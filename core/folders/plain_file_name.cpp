#include "core/folders/plain_file_name.h"

#include <cwchar>

bool IsPlainFileName(const CString& name, int maxLength) {
  if (name.IsEmpty() || name.GetLength() > maxLength) return false;
  bool dotsOnly = true;
  for (int i = 0; i < name.GetLength(); ++i) {
    const wchar_t c = name[i];
    if (c < 0x20 || c == 0x7F || ::wcschr(L"\\/:*?\"<>|", c) != nullptr) return false;
    if (c != L'.') dotsOnly = false;
  }
  const wchar_t last = name[name.GetLength() - 1];
  if (dotsOnly || last == L'.' || last == L' ') return false;
  // A device name stays a device with any extension: "nul.txt" is NUL.
  CString stem = name;
  const int dot = stem.Find(L'.');
  if (dot >= 0) stem = stem.Left(dot);
  stem.TrimRight();
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (const wchar_t* device : kDevices) {
    if (stem.CompareNoCase(device) == 0) return false;
  }
  if (stem.GetLength() == 4 && (stem.Left(3).CompareNoCase(L"COM") == 0 || stem.Left(3).CompareNoCase(L"LPT") == 0) &&
      stem[3] >= L'1' && stem[3] <= L'9') {
    return false;
  }
  return true;
}
