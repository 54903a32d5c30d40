#include "core/net/stat_reporter.h"

#include <windows.h>

namespace {

constexpr wchar_t kStatPath[] = L"/fsv/pc.html?";

}  // namespace

void CStatReporter::AddPair(const CString& key, const CString& value, bool overwrite) {
  CString trimmedKey = key;
  trimmedKey.Trim();
  if (!overwrite && m_pairs.count(trimmedKey)) return;
  CString trimmedValue = value;
  trimmedValue.Trim();
  m_pairs[trimmedKey] = trimmedValue;
}

void CStatReporter::AddTime() { AddTime(StatCurrentTime()); }

void CStatReporter::AddTime(__int64 seconds) {
  wchar_t text[32] = {};
  _snwprintf(text, 31, L"%I64d", seconds);
  AddPair(L"t", text, true);
}

void CStatReporter::AddText(const CString& text) { m_texts.push_back(text); }

CString CStatReporter::BuildUrl(const CString& host, const CString& mid, const CString& m2, __int64 seconds) {
  AddPair(L"mid", mid, true);
  AddPair(L"m2", m2, true);
  AddTime(seconds);
  CString query;
  for (const auto& [key, value] : m_pairs) query += key + L"=" + value + L"&";
  for (const CString& text : m_texts) query += text + L"&";
  if (!query.IsEmpty()) query.Delete(query.GetLength() - 1);  // the last "&"
  return L"http://" + host + kStatPath + query;
}

__int64 StatCurrentTime() {
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks = {};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // 100-ns ticks from 1601 to 1970.
  constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;
  return static_cast<__int64>((ticks.QuadPart - kUnixEpochTicks) / 10000000ULL);
}
