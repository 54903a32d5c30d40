#pragma once

// The popup schedule's hour window and the two files of the recommendation popups: Config.xml
// (read only) and PopupRecord.xml (kept in memory, saved after each change). Main thread only.

#include <windows.h>

#include <atlstr.h>

#include <memory>
#include <optional>

class TiXmlDocument;

// The delay in milliseconds of the hour window's popup request at local time now, for the hours
// word of Config.xml (begin in the low, end in the high 16 bits) and r, a random number from 0 to
// 32767; nothing while now lies outside [begin, end) o'clock.
std::optional<UINT> HourWindowDelay(const SYSTEMTIME& now, DWORD hours, int r);

// The md5 attribute of "smallbox" / "bigbox" in the Config.xml at path; empty when the file, the
// element or the attribute is missing.
CString ReadSmallboxMd5(const CString& path);
CString ReadBigboxMd5(const CString& path);
// MAKELONG(begaintime, endtime) of "bigbox"; 0 without the file or the element, a missing
// attribute counts as 0.
DWORD ReadBigboxHours(const CString& path);

// Popup kinds of PopupRecord.xml.
enum PopupRecordType : int {
  kPopupBingoWatch = 0,
  kPopupRecommand = 1,
  kPopupMiniRecom = 2,
};

// PopupRecord.xml in memory.
class CPopupRecord {
 public:
  CPopupRecord();
  ~CPopupRecord();
  CPopupRecord(const CPopupRecord&) = delete;
  CPopupRecord& operator=(const CPopupRecord&) = delete;

  // Loads the file at path once (a second call does nothing); a missing file gives an empty
  // document with the declaration.
  void Load(const CString& path);
  // Records type at time (a local FILETIME) with the md5 texts of configPath, and saves the
  // document; 0 when nothing was loaded.
  int Update(int type, const CString& configPath, ULONGLONG time);

 private:
  std::unique_ptr<TiXmlDocument> m_document;
  CString m_path;
};

// The current local time as a FILETIME counted in local time.
ULONGLONG LocalFileTimeNow();
