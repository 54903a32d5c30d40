#pragma once

// The user's settings: six REG_DWORD values under HKCU Software\Tavimeroka\Setting mirrored in one
// process-wide object. Saving writes only what differs from the registry and runs the value's
// change action after a write. Main thread only.

#include <windows.h>

#include <functional>
#include <string>

class CSetting {
 public:
  // The process's object, made on first use with Autorun 1 and all others 0.
  static CSetting& Instance();

  CSetting() = default;
  virtual ~CSetting() = default;
  CSetting(const CSetting&) = delete;
  CSetting& operator=(const CSetting&) = delete;

  // Reads AutoPlayNext, MinPause, Autorun, CloseDo, ClearHistory, HomePage; a value that cannot be
  // read (missing, or not a 4-byte REG_DWORD) leaves its field as it is.
  void Load();
  // Writes value under name when the read fails or differs, then runs action(value) when given;
  // otherwise nothing. A failed write still runs the action.
  void SetIfChanged(const wchar_t* name, int value, const std::function<void(int)>& action = nullptr);
  // Saves AutoPlayNext; unless onlyAutoPlayNext, then Autorun (with the Run entry), CloseDo,
  // ClearHistory, HomePage and MinPause. The Run entry is also mended when its presence disagrees
  // with a stored Autorun that did not change.
  void Save(int onlyAutoPlayNext);

  int m_autorun = 1;
  int m_closeDo = 0;
  int m_clearHistory = 0;
  int m_homePage = 0;
  int m_autoPlayNext = 0;
  int m_minPause = 0;
};

// The Run entry's data for the program at path: the quoted path followed by " /auto_run".
std::wstring BuildRunCommand(const std::wstring& programPath);
// Whether the Run key holds the program's entry for the program at path, quoted or not.
bool IsRunEntryPresent(const std::wstring& programPath);
// Writes (on != 0) or deletes the program's Run entry; a missing entry is no error.
void ApplyAutorun(int on);
// The running program's full path, however long.
std::wstring GetProgramPath();
