#include "shell/settings/setting.h"

#include <shlwapi.h>

#include <vector>

#include "core/base/registry_values.h"
#include "core/base/scoped_handles.h"
#include "core/product_names.h"

namespace {

// A Run entry longer than this is no entry of ours.
constexpr size_t kMaxRunEntry = 32767;

}  // namespace

CSetting& CSetting::Instance() {
  static CSetting setting;
  return setting;
}

void CSetting::Load() {
  const struct {
    const wchar_t* name;
    int* field;
  } fields[] = {{kValueAutoPlayNext, &m_autoPlayNext}, {kValueMinPause, &m_minPause},
                {kValueAutorun, &m_autorun},           {kValueCloseDo, &m_closeDo},
                {kValueClearHistory, &m_clearHistory}, {kValueHomePage, &m_homePage}};
  for (const auto& field : fields) {
    if (const auto value = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, field.name))
      *field.field = static_cast<int>(*value);
  }
}

void CSetting::SetIfChanged(const wchar_t* name, int value, const std::function<void(int)>& action) {
  const auto stored = tav::ReadRegDword(HKEY_CURRENT_USER, kSettingKey, name);
  if (stored && static_cast<int>(*stored) == value) return;
  const DWORD data = static_cast<DWORD>(value);
  SHSetValueW(HKEY_CURRENT_USER, kSettingKey, name, REG_DWORD, &data, sizeof(data));
  if (action) action(value);
}

void CSetting::Save(int onlyAutoPlayNext) {
  SetIfChanged(kValueAutoPlayNext, m_autoPlayNext);
  if (onlyAutoPlayNext) return;
  bool applied = false;
  SetIfChanged(kValueAutorun, m_autorun, [&applied](int value) {
    ApplyAutorun(value);
    applied = true;
  });
  // The stored value may be right while the entry is not (removed or added by someone else):
  // the user's choice on OK is what the entry must follow.
  if (!applied && IsRunEntryPresent(GetProgramPath()) != (m_autorun != 0)) ApplyAutorun(m_autorun);
  SetIfChanged(kValueCloseDo, m_closeDo);
  SetIfChanged(kValueClearHistory, m_clearHistory);
  SetIfChanged(kValueHomePage, m_homePage);
  SetIfChanged(kValueMinPause, m_minPause);
}

std::wstring GetProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= kMaxRunEntry) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring BuildRunCommand(const std::wstring& programPath) {
  // Quoted: an unquoted path with spaces would start "C:\Program.exe" at logon.
  return L"\"" + programPath + L"\" /auto_run";
}

bool IsRunEntryPresent(const std::wstring& programPath) {
  const auto entry = tav::ReadRegString(HKEY_CURRENT_USER, kRunKey, kRunValueName, kMaxRunEntry,
                                        tav::RegStringTypes::kSzOrExpandSz);
  if (!entry || programPath.empty()) return false;
  auto startsWith = [&entry](const std::wstring& prefix) {
    return entry->size() >= prefix.size() &&
           CompareStringOrdinal(entry->c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
  };
  // An entry written before paths were quoted still counts.
  return startsWith(L"\"" + programPath + L"\"") || startsWith(programPath + L" ") || *entry == programPath;
}

void ApplyAutorun(int on) {
  if (!on) {
    SHDeleteValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
    return;
  }
  const std::wstring path = GetProgramPath();
  if (path.empty()) return;
  const std::wstring command = BuildRunCommand(path);
  SHSetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, REG_SZ, command.c_str(),
              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}
