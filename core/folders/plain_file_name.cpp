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
  // CONIN$ and CONOUT$ open the console's input and output; CLOCK$ is the old clock device.
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : kDevices) {
    if (stem.CompareNoCase(device) == 0) return false;
  }
  // Windows reserves COM0 and LPT0 too, and counts the Latin-1 superscripts one to three as port
  // digits: "COM¹" is COM1.
  const auto isPortDigit = [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
  };
  if (stem.GetLength() == 4 && (stem.Left(3).CompareNoCase(L"COM") == 0 || stem.Left(3).CompareNoCase(L"LPT") == 0) &&
      isPortDigit(stem[3])) {
    return false;
  }
  return true;
}
