#pragma once

// The update service's version file and what the update dialog makes of it. Plain functions; any
// thread.

#include <vector>

#include <atlstr.h>

// The version file: the newest version, its installer's address and its release notes, in order.
// A missing attribute reads as empty text.
struct VERSION_FILE {
  CString version;
  CString url;
  std::vector<CString> notes;
};

// Reads the version file at path (a wide path; the file passes the small-file XML guard and is
// parsed from memory). FALSE when it cannot be read, does not parse, or has no root element.
BOOL ReadVersionFile(const CString& path, VERSION_FILE& out);

// The dialog's states.
enum UpdateState : int {
  kUpdateChecking = 0,
  kUpdateFailed = 1,
  kUpdateUpToDate = 2,
  kUpdateNewVersion = 3,
  kUpdateDownloading = 4,
};

// What the dialog shows once the version file has been looked at.
struct UPDATE_CHECK_RESULT {
  int state = kUpdateFailed;
  CString installerUrl;       // the file's url; empty when it names none
  CString versionLabel;       // "版本号：<version>": the running one (state 2) or the new one (state 3)
  std::vector<CString> rows;  // state 3: "<n>. <note>", n from 1
};

// The dialog's reading of a version file (read: whether ReadVersionFile succeeded) against the
// running program's version.
UPDATE_CHECK_RESULT EvaluateVersionFile(bool read, const VERSION_FILE& file, const CString& runningVersion);
