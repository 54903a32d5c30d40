#include "shell/updater/version_file.h"

#include <string>

#include <tinyxml.h>

#include "core/folders/text_files.h"
#include "core/folders/versions.h"
#include "core/xml_guard/xml_guard.h"

namespace {

// The attribute as UTF-16; empty when missing or not UTF-8.
CString Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  if (!value) return CString();
  const CUtf8ToWide wide(value);
  return wide.Get() ? CString(wide.Get()) : CString();
}

}  // namespace

BOOL ReadVersionFile(const CString& path, VERSION_FILE& out) {
  out = VERSION_FILE();
  std::string text;
  // Read by its wide path: a profile folder outside the ANSI code page must not hide the file.
  if (!ReadGuardedXmlFile(path, kSmallXmlFileLimits, text)) return FALSE;
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return FALSE;
  const TiXmlElement* root = document.FirstChildElement();
  if (!root) return FALSE;
  out.version = Attribute(root, "version");
  out.url = Attribute(root, "url");
  for (const TiXmlElement* note = root->FirstChildElement(); note; note = note->NextSiblingElement()) {
    out.notes.push_back(Attribute(note, "desc"));
  }
  return TRUE;
}

UPDATE_CHECK_RESULT EvaluateVersionFile(bool read, const VERSION_FILE& file, const CString& runningVersion) {
  UPDATE_CHECK_RESULT result;
  if (!read) return result;
  result.installerUrl = file.url;
  if (CompareVersionStrings(runningVersion, file.version) >= 0) {
    result.versionLabel.Format(L"版本号：%s", runningVersion.GetString());
    result.state = kUpdateUpToDate;
    return result;
  }
  result.versionLabel.Format(L"版本号：%s", file.version.GetString());
  int n = 1;
  for (const CString& note : file.notes) {
    CString row;
    row.Format(L"%d. %s", n++, note.GetString());
    result.rows.push_back(row);
  }
  result.state = kUpdateNewVersion;
  return result;
}
