/*
 * Keeps a growable file in memory: the bytes sit in one heap block whose capacity grows in whole
 * multiples of the growth step, with a length no larger than the capacity and a position that may
 * lie beyond the length. Every allocation, copy and release goes through the virtual Alloc,
 * Realloc, Copy and Free, so a derived class can replace them. Write and SetLength first call
 * GrowTo and change nothing when it fails. A gap left by seeking past the end is zeroed by the
 * next Write, and FreeBuffer or Close empties the file so it can be filled again.
 */
#include "core/net/mem_buf_file.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// A step of 0 becomes kDefaultGrowthStep (1024), which also keeps GrowTo from dividing by zero.
CMemBufFile::CMemBufFile(size_t growthStep) : m_growthStep(growthStep ? growthStep : kDefaultGrowthStep) {}

CMemBufFile::~CMemBufFile() {
  // Not through the virtual FreeBuffer: a derived class is already gone here.
  if (m_ownsBuffer && m_buffer) std::free(m_buffer);
  m_buffer = nullptr;
  m_position = m_capacity = m_length = 0;
  m_growthStep = 0;
}

void* CMemBufFile::Alloc(size_t size) { return std::malloc(size); }

void* CMemBufFile::Realloc(void* buffer, size_t size) { return std::realloc(buffer, size); }

void CMemBufFile::Copy(void* destination, const void* source, size_t count) {
  // An empty copy never reaches memcpy, so a null buffer is never passed to it.
  if (count) std::memcpy(destination, source, count);
}

void CMemBufFile::Free(void* buffer) { std::free(buffer); }

bool CMemBufFile::GrowTo(size_t size) {
  if (size <= m_capacity) return true;
  // Whole steps, computed at once so that an enormous request cannot spin or wrap.
  const size_t missing = size - m_capacity;
  // Rounds the shortfall up to whole steps: with capacity 0, step 16 and size 100, missing is 100,
  // steps is 6 + 1 = 7, and the new capacity is 112.
  const size_t steps = missing / m_growthStep + (missing % m_growthStep ? 1 : 0);
  // Refuses, with nothing changed, when steps times the step would carry the capacity past the
  // largest size_t.
  if (steps > (std::numeric_limits<size_t>::max() - m_capacity) / m_growthStep) return false;
  const size_t capacity = m_capacity + steps * m_growthStep;
  // On failure Realloc leaves the old block valid, and neither m_buffer nor m_capacity has been
  // touched yet.
  void* grown = m_buffer ? Realloc(m_buffer, capacity) : Alloc(capacity);
  if (!grown) return false;
  m_buffer = static_cast<BYTE*>(grown);
  m_capacity = capacity;
  return true;
}

size_t CMemBufFile::GetLength() const { return m_length; }

size_t CMemBufFile::GetPosition() const { return m_position; }

LONGLONG CMemBufFile::Seek(LONGLONG offset, UINT origin) {
  LONGLONG base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<LONGLONG>(m_position); break;
    case 2: base = static_cast<LONGLONG>(m_length); break;
    default: return -1;
  }
  // Checks underflow and overflow before adding: at position 4, offset -5 from origin 1 gives -1
  // and the position stays 4.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > std::numeric_limits<LONGLONG>::max() - offset)) {
    return -1;
  }
  const LONGLONG position = base + offset;
  // The position is not negative here; this refuses one that a 32-bit size_t cannot hold.
  if (static_cast<ULONGLONG>(position) > std::numeric_limits<size_t>::max()) return -1;
  m_position = static_cast<size_t>(position);
  return position;
}

bool CMemBufFile::SetLength(size_t count) {
  if (!GrowTo(count)) return false;
  // Growing zero-fills the new bytes; shrinking keeps the old bytes in the block but beyond the
  // length.
  if (count > m_length) std::memset(m_buffer + m_length, 0, count - m_length);
  m_length = count;
  // Keeps the position within the new length: shrinking from 7 to 1 with the position at 5 moves
  // it to 1.
  if (m_position > count) m_position = count;
  return true;
}

size_t CMemBufFile::Read(void* destination, size_t count) {
  // Reading at or beyond the length returns 0 and leaves the position where it is.
  if (count == 0 || m_position >= m_length) return 0;
  const size_t available = m_length - m_position;
  const size_t copied = count < available ? count : available;
  Copy(destination, m_buffer + m_position, copied);
  m_position += copied;
  return copied;
}

bool CMemBufFile::Write(const void* source, size_t count) {
  if (count == 0) return true;
  // Refuses a write whose end would wrap past the largest size_t.
  if (count > std::numeric_limits<size_t>::max() - m_position) return false;
  const size_t end = m_position + count;
  if (!GrowTo(end)) return false;
  // Zeroes the gap after GrowTo, so the block already covers it: with length 2 and position 4,
  // bytes 2 and 3 become 0 before the new bytes are copied.
  if (m_position > m_length) std::memset(m_buffer + m_length, 0, m_position - m_length);
  Copy(m_buffer + m_position, source, count);
  m_position = end;
  if (m_length < end) m_length = end;
  return true;
}

void CMemBufFile::Close() { FreeBuffer(); }

void CMemBufFile::Flush() {}

void CMemBufFile::FreeBuffer() {
  m_position = m_capacity = m_length = 0;
  // Unlike the destructor, this goes through the virtual Free, so a derived class releases its own
  // block.
  if (m_ownsBuffer && m_buffer) Free(m_buffer);
  m_buffer = nullptr;
}
