/*
 * Writes and reads CParasHelper's text form. Serialize first asks IsSerializable whether the name
 * and parameters fit the form's limits. It then computes the total once and writes each length
 * field as fixed-width upper-case hexadecimal, followed by its text. Read walks the given text
 * with CBoundedReader, whose steps fail rather than read past the given length. It collects the
 * fields in locals and copies them into the object only after the whole text has parsed, so any
 * malformed field leaves the members as they were and m_valid false.
 */
#include "core/channel/paras_helper.h"

#include <cstdint>
#include <cwchar>
#include <exception>

namespace {

// These are the widths, in characters, of the total, name-length, id-flag, id and parameter-length
// fields; each holds hexadecimal digits.
constexpr size_t kTotalWidth = 6;
constexpr size_t kNameLengthWidth = 2;
constexpr size_t kIdFlagWidth = 2;
constexpr size_t kIdWidth = 16;
constexpr size_t kParamLengthWidth = 6;
constexpr wchar_t kDigits[] = L"0123456789ABCDEF";

// Only upper-case digits belong to the form; -1 for anything else.
int DigitValue(wchar_t ch) {
  if (ch >= L'0' && ch <= L'9') return ch - L'0';
  if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
  return -1;
}

// Fills the field from its last character backwards, so the low width digits of value are written
// and any higher ones are dropped. IsSerializable keeps every value in range; for example, 0x3C in
// width 2 gives "3C".
wchar_t* WriteDigits(wchar_t* out, uint32_t value, size_t width) {
  for (size_t i = width; i-- > 0;) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out + width;
}

wchar_t* WriteText(wchar_t* out, const CString& text) {
  wmemcpy(out, text.GetString(), static_cast<size_t>(text.GetLength()));
  return out + text.GetLength();
}

// A text the transport can carry: a NUL would end it early on the other side.
bool FitsField(const CString& text, size_t limit) {
  size_t length = static_cast<size_t>(text.GetLength());
  // wcslen stops at the first NUL, so it equals GetLength only when the text holds none.
  return length <= limit && wcslen(text.GetString()) == length;
}

// Reads fields off [text, text + length) and never past it; every step fails instead.
class CBoundedReader {
 public:
  CBoundedReader(const wchar_t* text, size_t length) : m_text(text), m_length(length) {}

  size_t Position() const { return m_position; }
  size_t Remaining() const { return m_length - m_position; }

  // width digits (at most 8) combined most significant first.
  bool Digits(size_t width, uint32_t* value) {
    // Fails without moving when fewer than width characters remain or any character is not a digit
    // of the form, so a bad field consumes no input.
    if (Remaining() < width) return false;
    uint32_t result = 0;
    for (size_t i = 0; i < width; ++i) {
      int digit = DigitValue(m_text[m_position + i]);
      if (digit < 0) return false;
      result = (result << 4) | static_cast<uint32_t>(digit);
    }
    m_position += width;
    *value = result;
    return true;
  }

  bool Text(size_t count, CString* text) {
    if (Remaining() < count) return false;
    const wchar_t* begin = m_text + m_position;
    // A NUL inside the field is refused, which matches the sender's FitsField rule.
    if (wmemchr(begin, L'\0', count) != nullptr) return false;
    text->SetString(begin, static_cast<int>(count));
    m_position += count;
    return true;
  }

 private:
  const wchar_t* m_text;
  size_t m_length;
  size_t m_position = 0;
};

}  // namespace

CParasHelper::CParasHelper(const wchar_t* name, DWORD id, std::vector<CString> params)
    : m_id(id), m_name(name), m_params(std::move(params)) {}

// A null text is read with length 0, and Read then leaves the message invalid.
CParasHelper::CParasHelper(const wchar_t* text) noexcept { Read(text, text ? wcslen(text) : 0); }

CParasHelper::CParasHelper(const wchar_t* text, size_t length) noexcept { Read(text, length); }

CString CParasHelper::GetParam(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_params.size()) return CString();
  return m_params[static_cast<size_t>(index)];
}

bool CParasHelper::IsSerializable() const noexcept {
  if (!FitsField(m_name, kMaxNameLength)) return false;
  // 64 bits: a few parameters near the field limit must not wrap the sum.
  uint64_t total = static_cast<uint64_t>(m_name.GetLength()) + kNameLengthWidth + kIdFlagWidth + (m_id ? kIdWidth : 0);
  for (const CString& param : m_params) {
    if (!FitsField(param, kMaxFieldLength)) return false;
    total += static_cast<uint64_t>(param.GetLength()) + kParamLengthWidth;
    // Checking inside the loop stops at the first parameter that pushes the sum past the limit.
    if (total > kMaxFieldLength) return false;
  }
  return total <= kMaxFieldLength;
}

CString CParasHelper::Serialize() const noexcept {
  if (!IsSerializable()) return CString();
  // This is the same sum as in IsSerializable, now known to be at most 0xFFFFFF, so it fits both
  // the six total digits and the int buffer length. For example, name "Ab", id 0 and one parameter
  // "xyz" give 2 + 2 + 2 + (3 + 6) = 15 and the text "00000F02Ab00000003xyz".
  size_t total = static_cast<size_t>(m_name.GetLength()) + kNameLengthWidth + kIdFlagWidth + (m_id ? kIdWidth : 0);
  for (const CString& param : m_params) total += static_cast<size_t>(param.GetLength()) + kParamLengthWidth;
  try {
    CString text;
    wchar_t* out = text.GetBufferSetLength(static_cast<int>(kTotalWidth + total));
    out = WriteDigits(out, static_cast<uint32_t>(total), kTotalWidth);
    out = WriteDigits(out, static_cast<uint32_t>(m_name.GetLength()), kNameLengthWidth);
    out = WriteText(out, m_name);
    if (m_id != 0) {
      // The flag "10" announces that 16 id digits follow.
      out = WriteDigits(out, 0x10, kIdFlagWidth);
      // The id field's second half is always zero; readers add it to the first.
      out = WriteDigits(out, m_id, kIdWidth / 2);
      out = WriteDigits(out, 0, kIdWidth / 2);
    } else {
      out = WriteDigits(out, 0, kIdFlagWidth);
    }
    for (const CString& param : m_params) {
      out = WriteDigits(out, static_cast<uint32_t>(param.GetLength()), kParamLengthWidth);
      out = WriteText(out, param);
    }
    return text;
  } catch (const std::exception&) {
    return CString();
  }
}

void CParasHelper::Read(const wchar_t* text, size_t length) noexcept {
  m_valid = false;
  if (text == nullptr) return;
  try {
    CBoundedReader reader(text, length);
    uint32_t total = 0;
    uint32_t nameLength = 0;
    uint32_t idFlag = 0;
    CString name;
    DWORD id = 0;
    std::vector<CString> params;
    // One message fills the whole text: a total that disagrees with the length is malformed.
    if (!reader.Digits(kTotalWidth, &total) || reader.Remaining() != total) return;
    if (!reader.Digits(kNameLengthWidth, &nameLength) || !reader.Text(nameLength, &name)) return;
    if (!reader.Digits(kIdFlagWidth, &idFlag)) return;
    // Any non-zero flag, not only "10", is read as an id followed by its two 8-digit halves.
    if (idFlag != 0) {
      uint32_t high = 0;
      uint32_t low = 0;
      if (!reader.Digits(kIdWidth / 2, &high) || !reader.Digits(kIdWidth / 2, &low)) return;
      // For a text in the standard form, whose second half is zero, adding the halves gives the
      // id: "0000002A" and "00000000" give 42.
      id = high + low;
    }
    // Parameters follow until the text is used up. An empty parameter is its length "000000"
    // alone, and no characters left means no parameters.
    while (reader.Remaining() > 0) {
      uint32_t paramLength = 0;
      CString param;
      if (!reader.Digits(kParamLengthWidth, &paramLength) || !reader.Text(paramLength, &param)) return;
      params.push_back(std::move(param));
    }
    // The fields are committed only here, after every field has parsed, so an early return leaves
    // the object's members unchanged.
    m_id = id;
    m_name = std::move(name);
    m_params = std::move(params);
    m_valid = true;
  } catch (const std::exception&) {
    // Out of memory: the message stays empty and invalid.
  }
}
