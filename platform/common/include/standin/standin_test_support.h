#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Sets a test-control variable for the life of the object, then puts back what was there before.
class ScopedStandinSetting {
 public:
  // A null value unsets the variable.
  ScopedStandinSetting(const wchar_t* name, const wchar_t* value);
  ~ScopedStandinSetting();
  ScopedStandinSetting(const ScopedStandinSetting&) = delete;
  ScopedStandinSetting& operator=(const ScopedStandinSetting&) = delete;

 private:
  std::wstring m_name;
  std::optional<std::wstring> m_previous;
};

// A fresh, empty journal named by TAV_STANDIN_JOURNAL for the life of the object; deleted after.
class ScopedStandinJournal {
 public:
  ScopedStandinJournal();
  ~ScopedStandinJournal();
  ScopedStandinJournal(const ScopedStandinJournal&) = delete;
  ScopedStandinJournal& operator=(const ScopedStandinJournal&) = delete;

  // The journal file.
  const std::wstring& Path() const { return m_path; }
  // Every line so far, as ReadStandinJournal gives them.
  std::vector<std::wstring> Lines() const;
  // The texts of the lines that module wrote from this process, oldest first.
  std::vector<std::wstring> TextsOf(const wchar_t* module) const;

 private:
  std::wstring m_path;
  std::optional<ScopedStandinSetting> m_setting;
};

// The names a loaded module exports, sorted.
std::vector<std::string> ExportedNames(HMODULE module);
