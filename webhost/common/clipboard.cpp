/*
 * Copies text to the clipboard as Unicode text in a movable global block whose size counts the
 * terminator. The caller must have opened the clipboard; it is emptied first and always closed
 * before returning.
 */
#include "webhost/common/clipboard.h"

#include <cstring>

BOOL CopyTextToClipboard(const CString& text) {
  BOOL copied = FALSE;
  ::EmptyClipboard();
  // Example: "abc" needs (3 + 1) * 2 = 8 bytes, so the memcpy below also copies the terminating
  // zero.
  const SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(wchar_t);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block != nullptr) {
    if (void* data = ::GlobalLock(block)) {
      std::memcpy(data, text.GetString(), bytes);
      ::GlobalUnlock(block);
      // Taken, the block is the clipboard's; refused, it is still ours.
      copied = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    // Covers both a failed lock and a refused SetClipboardData.
    if (!copied) ::GlobalFree(block);
  }
  ::CloseClipboard();
  return copied;
}
