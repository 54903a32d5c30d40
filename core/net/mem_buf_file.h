#pragma once

// A growable file in memory: the reply buffer of HTTP POSTs.

#include <windows.h>

#include <cstddef>

// A memory file with a position, a length and a capacity grown in whole steps. One thread.
class CMemBufFile {
 public:
  // growthStep: the capacity grows by multiples of it (0 is taken as the default, 1024).
  explicit CMemBufFile(size_t growthStep = kDefaultGrowthStep);
  CMemBufFile(const CMemBufFile&) = delete;
  CMemBufFile& operator=(const CMemBufFile&) = delete;

  // New block of size bytes, or null.
  virtual void* Alloc(size_t size);
  // The block resized to size bytes, or null (the old block then stays valid).
  virtual void* Realloc(void* buffer, size_t size);
  // Copies count bytes.
  virtual void Copy(void* destination, const void* source, size_t count);
  // Frees a block from Alloc or Realloc.
  virtual void Free(void* buffer);
  // Ensures a capacity of at least size bytes; false when memory runs out (nothing changed).
  [[nodiscard]] virtual bool GrowTo(size_t size);
  // Frees the buffer.
  virtual ~CMemBufFile();
  // Bytes held.
  virtual size_t GetLength() const;
  // Where the next Read or Write starts.
  virtual size_t GetPosition() const;
  // origin 0: from the start, 1: from the position, 2: from the length. The new position, or -1
  // (nothing changed) for another origin or a position before the start.
  virtual LONGLONG Seek(LONGLONG offset, UINT origin);
  // Sets the length, growing as needed (new bytes are zero); false when memory runs out.
  virtual bool SetLength(size_t count);
  // Copies up to count bytes from the position on and advances it; the bytes copied.
  virtual size_t Read(void* destination, size_t count);
  // Writes count bytes at the position and advances it; false (nothing written) when memory runs
  // out. A gap left by a seek beyond the end reads as zero bytes.
  virtual bool Write(const void* source, size_t count);
  // Empties the file and frees the buffer.
  virtual void Close();
  // Nothing to flush in memory.
  virtual void Flush();
  // Empties the file and frees the buffer.
  virtual void FreeBuffer();

  // The bytes held (GetLength of them); null when empty.
  const BYTE* GetBuffer() const { return m_buffer; }

  static constexpr size_t kDefaultGrowthStep = 1024;

 private:
  size_t m_growthStep;
  size_t m_position = 0;
  size_t m_capacity = 0;
  size_t m_length = 0;
  BYTE* m_buffer = nullptr;
  bool m_ownsBuffer = true;
};
