#include "standin/standin_setting.h"

#include <windows.h>

#include <cwchar>

#include "standin/last_error_keeper.h"

std::optional<std::wstring> StandinSetting(const wchar_t* name) noexcept {
  LastErrorKeeper keeper;
  try {
    std::wstring value(64, L'\0');
    for (;;) {
      const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
      if (length == 0) return std::nullopt;
      if (length < value.size()) {
        value.resize(length);
        return value;
      }
      // Too small: length is the size needed, terminator included.
      value.resize(length);
    }
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<long long> ParseStandinNumber(std::wstring_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (const wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9') {
      digit = c - L'0';
    } else if (base == 16 && c >= L'a' && c <= L'f') {
      digit = c - L'a' + 10;
    } else if (base == 16 && c >= L'A' && c <= L'F') {
      digit = c - L'A' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

std::optional<long long> StandinSettingNumber(const wchar_t* name) noexcept {
  const std::optional<std::wstring> value = StandinSetting(name);
  if (!value) return std::nullopt;
  return ParseStandinNumber(*value);
}

bool StandinSettingIs(const wchar_t* name, const wchar_t* value) noexcept {
  const std::optional<std::wstring> setting = StandinSetting(name);
  return setting && ::_wcsicmp(setting->c_str(), value) == 0;
}

bool StandinTestControlEnabled() noexcept {
  static const bool enabled = StandinSettingIs(kStandinTestControlVariable, L"1");
  return enabled;
}
