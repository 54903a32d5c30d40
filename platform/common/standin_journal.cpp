#include "standin/standin_journal.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "core/base/scoped_handles.h"
#include "standin/last_error_keeper.h"
#include "standin/standin_setting.h"

namespace {

constexpr size_t kMaxTextLength = 1 << 20;
// The journal's lock byte sits at 2^62.
constexpr DWORD kLockOffsetHigh = 0x40000000;

std::wstring FormatText(const wchar_t* format, va_list args) {
  std::wstring text(512, L'\0');
  for (;;) {
    va_list attempt;
    va_copy(attempt, args);
    // _vsnwprintf keeps the MS meaning of %s that the stand-ins' formats are written for.
    const int written = ::_vsnwprintf(text.data(), text.size(), format, attempt);
    va_end(attempt);
    if (written >= 0 && static_cast<size_t>(written) < text.size()) {
      text.resize(written);
      return text;
    }
    if (text.size() >= kMaxTextLength) {
      text.resize(kMaxTextLength);
      return text;
    }
    text.resize(text.size() * 2);
  }
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(size > 0 ? size : 0, '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                          nullptr);
  }
  return utf8;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size > 0 ? size : 0, L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

void AppendLine(const wchar_t* module, const wchar_t* format, va_list args) {
  const std::optional<std::wstring> path = StandinSetting(kStandinJournalVariable);
  if (!path) return;

  std::wstring line = module ? module : L"?";
  line += L' ';
  line += std::to_wstring(::GetCurrentProcessId());
  line += L' ';
  line += format ? FormatText(format, args) : std::wstring();
  // One call is one line, so that a reader can split on line ends alone.
  for (wchar_t& c : line) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  std::string bytes = ToUtf8(line);
  bytes += '\n';

  tav::unique_hfile file(::CreateFileW(path->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  // Append-only access alone is not atomic under Wine: two writers can take the same end of file.
  // Every writer therefore holds one byte-range lock, far past any content so readers are never
  // blocked, while it finds the end and writes.
  OVERLAPPED lockRange = {};
  lockRange.OffsetHigh = kLockOffsetHigh;
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange)) return;
  LARGE_INTEGER end = {};
  DWORD written = 0;
  if (::SetFilePointerEx(file.get(), end, nullptr, FILE_END)) {
    ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  ::UnlockFileEx(file.get(), 0, 1, 0, &lockRange);
}

}  // namespace

void StandinJournal(const wchar_t* module, const wchar_t* format, ...) noexcept {
  LastErrorKeeper keeper;
  va_list args;
  va_start(args, format);
  try {
    AppendLine(module, format, args);
  } catch (...) {
    // The journal is a test aid: losing a line must never change what the stand-in answers.
  }
  va_end(args);
}

std::vector<std::wstring> ReadStandinJournal(const std::wstring& path) {
  std::vector<std::wstring> lines;
  tav::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lines;

  std::string content;
  char chunk[16384];
  DWORD read = 0;
  while (::ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) content.append(chunk, read);

  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(FromUtf8(line));
    start = end + 1;
  }
  return lines;
}
