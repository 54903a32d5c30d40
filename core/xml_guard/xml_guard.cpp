#include "core/xml_guard/xml_guard.h"

#include <algorithm>
#include <cstring>

#include "core/base/scoped_handles.h"

namespace {

// The depth scan follows TinyXML's own reading of the text, so that it never counts fewer open
// elements than TinyXML nests: the places where TinyXML skips more than one byte at a time
// (numeric entities, UTF-8 sequences, quoted values, declarations) are checked strictly, and text
// that could be read two ways is refused.
class CDepthScanner {
 public:
  CDepthScanner(const char* text, size_t length) : m_text(text), m_end(length) {
    const void* zero = std::memchr(text, '\0', length);
    if (zero) m_end = static_cast<size_t>(static_cast<const char*>(zero) - text);
  }

  int Run() {
    while (m_at < m_end) {
      if (m_text[m_at] != '<') {
        if (!SkipCharacter()) return -1;
        continue;
      }
      bool ok = true;
      if (Starts("</")) {
        if (m_depth > 0) --m_depth;
        SkipMarkup("</", ">");
      } else if (StartsNoCase("<?xml")) {
        ok = SkipDeclaration();
      } else if (Starts("<!--")) {
        SkipMarkup("<!--", "-->");
      } else if (Starts("<![CDATA[")) {
        SkipMarkup("<![CDATA[", "]]>");
      } else if (m_at + 1 < m_end && IsNameStart(m_text[m_at + 1])) {
        // TinyXML is one level deeper from the moment it reads the start tag.
        m_maxDepth = std::max(m_maxDepth, m_depth + 1);
        ok = ReadStartTag();
      } else {
        // "<!...>", "<?...>" and anything else TinyXML keeps as an unknown node, up to '>'.
        SkipMarkup("<", ">");
      }
      if (!ok) return -1;
    }
    return m_maxDepth;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // TinyXML takes every byte from 127 up for a letter.
  static bool IsNameStart(char c) { return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 127; }
  static bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.' || c == ':';
  }
  // Bytes of the UTF-8 sequence a lead byte starts, by TinyXML's table.
  static int SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
  }

  bool Starts(const char* prefix) const {
    const size_t length = std::strlen(prefix);
    return m_end - m_at >= length && std::memcmp(m_text + m_at, prefix, length) == 0;
  }
  bool StartsNoCase(const char* prefix) const {
    const size_t length = std::strlen(prefix);
    if (m_end - m_at < length) return false;
    for (size_t i = 0; i < length; ++i) {
      char c = m_text[m_at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  }
  // Steps over opener, then past the first terminator after it. TinyXML looks for the end only
  // behind the opener, so "<!-->" opens a comment instead of being one.
  void SkipMarkup(const char* opener, const char* terminator) {
    m_at = std::min(m_end, m_at + std::strlen(opener));
    const size_t length = std::strlen(terminator);
    while (m_at < m_end && !Starts(terminator)) ++m_at;
    m_at = std::min(m_end, m_at + length);
  }
  void SkipSpace() {
    while (m_at < m_end && IsSpace(m_text[m_at])) ++m_at;
  }

  // One character of text or of a quoted value, as TinyXML's GetChar steps over it: a UTF-8
  // sequence whole, a numeric entity up to its ';'. false where TinyXML would step over markup.
  bool SkipCharacter() {
    const unsigned char lead = static_cast<unsigned char>(m_text[m_at]);
    const int length = SequenceLength(lead);
    if (length > 1) {
      for (int i = 1; i < length; ++i) {
        if (m_at + i >= m_end) return false;
        const unsigned char next = static_cast<unsigned char>(m_text[m_at + i]);
        if (next < 0x80 || next > 0xBF) return false;
      }
      m_at += length;
      return true;
    }
    if (Starts("&#x")) return SkipEntityDigits(3, &IsHexDigit);
    if (Starts("&#") && m_at + 2 < m_end) return SkipEntityDigits(2, &IsDigit);
    ++m_at;
    return true;
  }
  // TinyXML reads a numeric entity from its first ';', however far: only digits may come between.
  bool SkipEntityDigits(size_t prefix, bool (*isDigit)(char)) {
    size_t at = m_at + prefix;
    const size_t first = at;
    while (at < m_end && isDigit(m_text[at])) ++at;
    if (at == first || at >= m_end || m_text[at] != ';') return false;
    m_at = at + 1;
    return true;
  }

  // A quoted value: no '<', characters as SkipCharacter reads them. false when refused; true at
  // the end of the text too (nothing further can nest).
  bool SkipQuotedValue() {
    const char quote = m_text[m_at++];
    while (m_at < m_end && m_text[m_at] != quote) {
      if (m_text[m_at] == '<' || !SkipCharacter()) return false;
    }
    if (m_at < m_end) ++m_at;
    return true;
  }

  void SkipName() {
    while (m_at < m_end && IsNameChar(m_text[m_at])) ++m_at;
  }

  bool ReadStartTag() {
    ++m_at;
    SkipName();
    for (;;) {
      SkipSpace();
      if (m_at >= m_end) return true;
      const char c = m_text[m_at];
      if (c == '/') {
        if (m_at + 1 >= m_end) return true;
        if (m_text[m_at + 1] != '>') return false;
        m_at += 2;
        return true;
      }
      if (c == '>') {
        ++m_at;
        ++m_depth;
        return true;
      }
      if (!IsNameStart(c)) return false;
      SkipName();
      SkipSpace();
      if (m_at >= m_end) return true;
      if (m_text[m_at] != '=') return false;
      ++m_at;
      SkipSpace();
      if (m_at >= m_end) return true;
      // TinyXML reads an unquoted value up to a space, '/' or '>', and fails on a quote in it.
      if (m_text[m_at] != '"' && m_text[m_at] != '\'') return false;
      if (!SkipQuotedValue()) return false;
    }
  }

  // TinyXML reads the declaration's attributes token by token and its own three by name: only
  // the plain form "<?xml name="value" ... ?>" reads the same both ways.
  bool SkipDeclaration() {
    m_at += 5;
    for (;;) {
      SkipSpace();
      if (m_at >= m_end) return true;
      if (m_text[m_at] == '>') {
        ++m_at;
        return true;
      }
      if (Starts("?>")) {
        m_at += 2;
        return true;
      }
      if (!IsAsciiLetter(m_text[m_at]) && m_text[m_at] != '_') return false;
      SkipName();
      SkipSpace();
      if (m_at >= m_end) return true;
      if (m_text[m_at] != '=') return false;
      ++m_at;
      SkipSpace();
      if (m_at >= m_end) return true;
      const char quote = m_text[m_at];
      if (quote != '"' && quote != '\'') return false;
      for (++m_at; m_at < m_end && m_text[m_at] != quote; ++m_at) {
        const char c = m_text[m_at];
        if (c < 0x20 || c > 0x7E || std::strchr("\"'<>=&", c)) return false;
      }
      if (m_at < m_end) ++m_at;
    }
  }

  const char* m_text;
  size_t m_end;
  size_t m_at = 0;
  int m_depth = 0;
  int m_maxDepth = 0;
};

}  // namespace

int XmlNestingDepth(const char* text, size_t length) {
  if (!text) return 0;
  return CDepthScanner(text, length).Run();
}

BOOL ReadGuardedXmlFile(const CString& path, const XML_FILE_LIMITS& limits, std::string& text) {
  text.clear();
  // Writers are kept out while the file is read, so the text checked is the text parsed.
  tav::unique_hfile file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return FALSE;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<ULONGLONG>(size.QuadPart) > limits.maxBytes) {
    return FALSE;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && (!ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                         read != bytes.size())) {
    return FALSE;
  }
  bytes.resize(std::strlen(bytes.c_str()));
  // XML's end-of-line handling, as TinyXML's LoadFile does it: CR LF and a lone CR become LF.
  std::string normalised;
  normalised.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      normalised += bytes[i];
      continue;
    }
    normalised += '\n';
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  const int depth = XmlNestingDepth(normalised.data(), normalised.size());
  if (depth < 0 || depth > limits.maxDepth) return FALSE;
  text.swap(normalised);
  return TRUE;
}
