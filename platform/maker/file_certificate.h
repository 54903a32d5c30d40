#pragma once

#include "maker/maker_api.h"

#include <windows.h>

#include <map>
#include <string_view>

// Attributes of the file at path when the test control sets none.
using CertificateVerdictFn = std::map<int, UINT32> (*)(const wchar_t* path);

// Test control of one DLL's CreateObject: where it journals and which variables drive it.
struct FileCertificateControl {
  const wchar_t* journalModule;
  const wchar_t* createObjectVariable;
  const wchar_t* attributesVariable;
  CertificateVerdictFn verdict;  // null: no attributes unless the test control sets them
};

// CreateObject of the base and configuration DLLs: the file-certificate object for its id.
// 0 and the object on success; otherwise a failure code and *object null.
int CreateFileCertificate(const FileCertificateControl& control, const GUID* id, void** object) noexcept;

// "kind=value,..." as attribute kinds and values; malformed entries are left out.
std::map<int, UINT32> ParseCertificateAttributes(std::wstring_view text);
