#include "standin/standin_test_support.h"

#include <algorithm>
#include <stdexcept>

#include "standin/standin_journal.h"
#include "standin/standin_setting.h"

ScopedStandinSetting::ScopedStandinSetting(const wchar_t* name, const wchar_t* value)
    : m_name(name), m_previous(StandinSetting(name)) {
  ::SetEnvironmentVariableW(name, value);
}

ScopedStandinSetting::~ScopedStandinSetting() {
  ::SetEnvironmentVariableW(m_name.c_str(), m_previous ? m_previous->c_str() : nullptr);
}

ScopedStandinJournal::ScopedStandinJournal() {
  wchar_t folder[MAX_PATH];
  wchar_t file[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH || !::GetTempFileNameW(folder, L"jnl", 0, file)) {
    throw std::runtime_error("no temporary file for the stand-in journal");
  }
  m_path = file;
  m_setting.emplace(kStandinJournalVariable, m_path.c_str());
}

ScopedStandinJournal::~ScopedStandinJournal() {
  m_setting.reset();
  ::DeleteFileW(m_path.c_str());
}

std::vector<std::wstring> ScopedStandinJournal::Lines() const { return ReadStandinJournal(m_path); }

std::vector<std::wstring> ScopedStandinJournal::TextsOf(const wchar_t* module) const {
  const std::wstring prefix = std::wstring(module) + L' ' + std::to_wstring(::GetCurrentProcessId()) + L' ';
  std::vector<std::wstring> texts;
  for (const std::wstring& line : Lines()) {
    if (line.compare(0, prefix.size(), prefix) == 0) texts.push_back(line.substr(prefix.size()));
  }
  return texts;
}

std::vector<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (directory.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
  }
  std::sort(names.begin(), names.end());
  return names;
}
