/*
 * Converts text between UTF-16 and narrow code pages and writes whole buffers to files; both
 * converters use the -1 length form, so the terminator is included.
 */
#include "core/folders/text_files.h"

#include "core/base/scoped_handles.h"

char* WideToNarrow(char* out, const wchar_t* text, int outSize, UINT codePage) {
  // A size of 0 would turn the call into a length query and leave out unterminated.
  if (!out || !text || outSize <= 0) return nullptr;
  // Cleared first, so a failed conversion still leaves an empty, terminated string.
  out[0] = '\0';
  if (WideCharToMultiByte(codePage, 0, text, -1, out, outSize, nullptr, nullptr) == 0) {
    return nullptr;
  }
  return out;
}

CUtf8ToWide::CUtf8ToWide(const char* utf8) {
  if (!utf8) return;
  // With -1 the returned length counts the terminator, so the buffer below holds the whole text
  // ending in a null.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 0) return;
  m_text = std::make_unique<wchar_t[]>(length);
  if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, m_text.get(), length) == 0) m_text.reset();
}

BOOL WriteBufferToFile(const CString& path, const void* data, DWORD size) {
  if (!data) return FALSE;
  tav::unique_hfile file(
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return FALSE;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file.get(), data, size, &written, nullptr);
  SetEndOfFile(file.get());
  return wrote && written == size;
}
