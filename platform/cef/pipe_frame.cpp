/*
 * Converts frames to a length-prefixed byte string and back, converts between frames and engine
 * list values, and reads or writes whole frames on a blocking handle. EncodePipeFrame writes each
 * value as a type tag followed by its raw bytes in host order. DecodePipeFrame walks the same
 * layout with a bounds-checked Reader and rejects the whole frame on any short read or unknown
 * tag. ReadPipeFrame reads the 32-bit length, refuses anything above kMaxPipeFrameBytes before
 * allocating, then decodes exactly that many bytes.
 */
#include "pipe_frame.h"

#include <cstring>

namespace cef_standin {
namespace {

// The tags written before each value. The decoder's switch uses the same numbers, and any other
// tag fails decoding.
enum : uint8_t { kNull = 0, kBool = 1, kInt = 2, kDouble = 3, kString = 4 };

template <typename T>
void Put(std::string& out, T value) {
  // Copies the value's in-memory bytes, so both ends must share byte order and type sizes. An int
  // is written as int32_t for that reason.
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Reads from a bounded span; every read checks what is left first.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : m_bytes(bytes) {}
  template <typename T>
  bool Get(T* value) {
    // Compares against the bytes remaining rather than computing m_at + sizeof(T), so the check
    // cannot overflow; m_at never passes size().
    if (m_bytes.size() - m_at < sizeof(T)) return false;
    std::memcpy(value, m_bytes.data() + m_at, sizeof(T));
    m_at += sizeof(T);
    return true;
  }
  bool GetChars(uint32_t count, std::wstring* text) {
    // Computed in 64 bits, so even a count of 0xFFFFFFFF times sizeof(wchar_t) fits. A count too
    // large for what is left is rejected before resize allocates anything.
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(wchar_t);
    if (m_bytes.size() - m_at < bytes) return false;
    text->resize(count);
    if (count) std::memcpy(&(*text)[0], m_bytes.data() + m_at, static_cast<size_t>(bytes));
    m_at += static_cast<size_t>(bytes);
    return true;
  }
  // Decoding succeeds only when the reads end exactly at the last byte; a partial value at the end
  // fails in Get.
  bool AtEnd() const { return m_at == m_bytes.size(); }

 private:
  const std::string& m_bytes;
  size_t m_at = 0;
};

bool ReadExactly(HANDLE pipe, void* buffer, DWORD size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    DWORD read = 0;
    // A read of 0 bytes means the pipe has ended; without this check the loop would spin for ever.
    if (!::ReadFile(pipe, at, size, &read, nullptr) || read == 0) return false;
    at += read;
    size -= read;
  }
  return true;
}

}  // namespace

std::string EncodePipeFrame(const PipeFrame& frame) {
  std::string body;
  // Example: {L"hi", 7} becomes a string entry of 1 + 4 + 4 bytes and an int entry of 1 + 4 bytes,
  // so the body is 14 bytes, preceded by the length 14.
  for (const PipeValue& value : frame) {
    if (const bool* b = std::get_if<bool>(&value)) {
      Put<uint8_t>(body, kBool);
      Put<uint8_t>(body, *b ? 1 : 0);
    } else if (const int* i = std::get_if<int>(&value)) {
      Put<uint8_t>(body, kInt);
      Put<int32_t>(body, *i);
    } else if (const double* d = std::get_if<double>(&value)) {
      Put<uint8_t>(body, kDouble);
      Put<double>(body, *d);
    } else if (const std::wstring* s = std::get_if<std::wstring>(&value)) {
      Put<uint8_t>(body, kString);
      // The count is in characters, not bytes; the decoder multiplies it by sizeof(wchar_t).
      Put<uint32_t>(body, static_cast<uint32_t>(s->size()));
      body.append(reinterpret_cast<const char*>(s->data()), s->size() * sizeof(wchar_t));
    } else {
      Put<uint8_t>(body, kNull);
    }
  }
  std::string out;
  Put<uint32_t>(out, static_cast<uint32_t>(body.size()));
  // The length counts only the body, not its own 4 bytes.
  return out + body;
}

std::optional<PipeFrame> DecodePipeFrame(const std::string& bytes) {
  Reader reader(bytes);
  PipeFrame frame;
  // An empty body decodes to an empty frame, not to nullopt.
  while (!reader.AtEnd()) {
    uint8_t type = 0;
    if (!reader.Get(&type)) return std::nullopt;
    switch (type) {
      case kNull:
        frame.emplace_back();
        break;
      case kBool: {
        uint8_t b = 0;
        if (!reader.Get(&b)) return std::nullopt;
        frame.emplace_back(b != 0);
        break;
      }
      case kInt: {
        int32_t i = 0;
        if (!reader.Get(&i)) return std::nullopt;
        frame.emplace_back(static_cast<int>(i));
        break;
      }
      case kDouble: {
        double d = 0;
        if (!reader.Get(&d)) return std::nullopt;
        frame.emplace_back(d);
        break;
      }
      case kString: {
        uint32_t count = 0;
        std::wstring text;
        // Reads the count first, then that many characters; falling short on either rejects the
        // whole frame.
        if (!reader.Get(&count) || !reader.GetChars(count, &text)) return std::nullopt;
        frame.emplace_back(std::move(text));
        break;
      }
      default:
        // With an unknown tag, the size of the value that follows is unknown, so nothing after it
        // can be parsed.
        return std::nullopt;
    }
  }
  return frame;
}

std::wstring FrameText(const PipeFrame& frame, size_t index) {
  // A missing index and a value of another type both give the empty value, indistinguishable from
  // a real empty string.
  const std::wstring* text = index < frame.size() ? std::get_if<std::wstring>(&frame[index]) : nullptr;
  return text ? *text : std::wstring();
}

int FrameInt(const PipeFrame& frame, size_t index) {
  const int* value = index < frame.size() ? std::get_if<int>(&frame[index]) : nullptr;
  return value ? *value : 0;
}

bool FrameBool(const PipeFrame& frame, size_t index) {
  const bool* value = index < frame.size() ? std::get_if<bool>(&frame[index]) : nullptr;
  return value ? *value : false;
}

void AppendListValues(PipeFrame& frame, CefListValue* list) {
  if (list == nullptr) return;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    // Types other than bool, int, double and string become null entries, so frame positions still
    // line up with list positions.
    switch (list->GetType(i)) {
      case VTYPE_BOOL:
        frame.emplace_back(list->GetBool(i));
        break;
      case VTYPE_INT:
        frame.emplace_back(list->GetInt(i));
        break;
      case VTYPE_DOUBLE:
        frame.emplace_back(list->GetDouble(i));
        break;
      case VTYPE_STRING:
        frame.emplace_back(list->GetString(i).ToWString());
        break;
      default:
        frame.emplace_back();
        break;
    }
  }
}

void ReadListValues(const PipeFrame& frame, size_t index, CefListValue* list) {
  if (list == nullptr) return;
  // Frame position i goes to list position i - index; for example, with index 2, frame[2] fills
  // list slot 0.
  for (size_t i = index; i < frame.size(); ++i) {
    const size_t at = i - index;
    const PipeValue& value = frame[i];
    if (const bool* b = std::get_if<bool>(&value)) {
      list->SetBool(at, *b);
    } else if (const int* n = std::get_if<int>(&value)) {
      list->SetInt(at, *n);
    } else if (const double* d = std::get_if<double>(&value)) {
      list->SetDouble(at, *d);
    } else if (const std::wstring* s = std::get_if<std::wstring>(&value)) {
      list->SetString(at, *s);
    } else {
      list->SetNull(at);
    }
  }
}

std::optional<PipeFrame> ReadPipeFrame(HANDLE pipe) {
  uint32_t length = 0;
  // The length is checked before allocating, so a bad prefix can request at most 16 MiB.
  if (!ReadExactly(pipe, &length, sizeof(length)) || length > kMaxPipeFrameBytes) return std::nullopt;
  std::string bytes(length, '\0');
  if (length > 0 && !ReadExactly(pipe, &bytes[0], length)) return std::nullopt;
  return DecodePipeFrame(bytes);
}

bool WritePipeBytes(HANDLE pipe, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    DWORD written = 0;
    // Writes at most 1 MiB per call; after a partial write the loop continues from where it
    // stopped.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
    // Without the check, a write of 0 bytes would loop for ever.
    if (!::WriteFile(pipe, bytes.data() + at, chunk, &written, nullptr) || written == 0) return false;
    at += written;
  }
  return true;
}

}  // namespace cef_standin
