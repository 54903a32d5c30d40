#pragma once

// One message of the inter-process channel: a name, an optional 32-bit id and an ordered list of
// text parameters, with the channel's text form (upper-case hexadecimal length fields, no
// separators) that Tavimeroka and Pagewell both write and read.
//
// Text form: total T (6 digits, the characters that follow it), name length N (2) and the name,
// id flag ("00", or "10" and the id as 8 digits followed by "00000000"), then per parameter its
// length L (6) and its text. T = N + 2 + (18 or 2) + sum(L + 6).
//
// Refused and malformed texts:
// - A message past the form's limits (name over 255 characters, a parameter or the total over
//   0xFFFFFF, or a NUL inside the name or a parameter, which the NUL-terminated transport could not
//   carry) is refused by the sender: IsSerializable is false and Serialize returns the empty text.
//   Every serialised message is at least 10 characters long, so the empty text means "do not send".
// - A text is well-formed only when it holds exactly one message: every digit '0'-'9' or 'A'-'F',
//   every length inside the text, the fields filling exactly the T characters after the total and
//   nothing after them, no NUL. A malformed text yields the empty message (no name, id 0, no
//   parameters) with IsValid false; the reader never looks past the characters it was given.

#include <atlstr.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

class CParasHelper {
 public:
  // Closes the list of parameter texts in the constructor from values.
  static constexpr int kEndMarker = -1;
  // Limits of the text form, in UTF-16 characters.
  static constexpr size_t kMaxNameLength = 0xFF;
  static constexpr size_t kMaxFieldLength = 0xFFFFFF;

 private:
  // The argument list of the constructor from values: texts, then one int (the end marker).
  template <typename... Args>
  struct ValueArguments {
    using All = std::tuple<Args...>;
    template <size_t... I>
    static constexpr bool TextsBeforeLast(std::index_sequence<I...>) {
      return (std::is_convertible_v<const std::tuple_element_t<I, All>&, const wchar_t*> && ...);
    }
    static constexpr bool kEndsWithMarker = std::is_same_v<std::tuple_element_t<sizeof...(Args) - 1, All>, int>;
    static constexpr bool kTexts = TextsBeforeLast(std::make_index_sequence<sizeof...(Args) - 1>{});
  };

 public:
  // The empty message: no name, id 0, no parameters (valid, and serialisable).
  CParasHelper() = default;
  // CParasHelper(name, id, text1, ..., textN, -1): the texts in order (a null text is empty),
  // closed by the end marker -1 as the last argument; a null name is the empty name; id 0 is none.
  // Anything but a text before the marker, or a marker that is not an int, does not compile.
  template <typename... Args, typename = std::enable_if_t<(sizeof...(Args) >= 1)>,
            typename = std::enable_if_t<ValueArguments<Args...>::kEndsWithMarker>>
  CParasHelper(const wchar_t* name, DWORD id, const Args&... textsThenEndMarker) : m_id(id), m_name(name) {
    static_assert(ValueArguments<Args...>::kTexts, "parameters are texts, closed by the end marker -1");
    m_params.reserve(sizeof...(Args) - 1);
    (AddArgument(textsThenEndMarker), ...);
  }
  // The same from a list of texts.
  CParasHelper(const wchar_t* name, DWORD id, std::vector<CString> params);
  // Reads a NUL-terminated text (the characters before its NUL); null reads as malformed.
  explicit CParasHelper(const wchar_t* text) noexcept;
  // Reads exactly length characters (no NUL needed, none read past them); null reads as malformed.
  CParasHelper(const wchar_t* text, size_t length) noexcept;
  virtual ~CParasHelper() = default;
  CParasHelper(const CParasHelper&) = default;
  CParasHelper& operator=(const CParasHelper&) = default;
  CParasHelper(CParasHelper&&) noexcept = default;
  CParasHelper& operator=(CParasHelper&&) noexcept = default;

  // A copy of the name.
  CString GetName() const { return m_name; }
  // The id; 0 when the message has none.
  DWORD GetId() const noexcept { return m_id; }
  // A copy of parameter index; the empty text when index is negative or past the last parameter.
  CString GetParam(int index) const;
  // How many parameters the message holds.
  int GetParamCount() const noexcept { return static_cast<int>(m_params.size()); }
  // The text form; the empty text when the message is refused (see IsSerializable) or no memory.
  CString Serialize() const noexcept;
  // True when the message fits the text form's limits and can be sent.
  [[nodiscard]] bool IsSerializable() const noexcept;
  // False only for a message read from a malformed or null text (it is then empty).
  [[nodiscard]] bool IsValid() const noexcept { return m_valid; }

 private:
  void AddArgument(const wchar_t* text) { m_params.emplace_back(text); }
  void AddArgument(int endMarker) { ATLASSERT(endMarker == kEndMarker); }
  void Read(const wchar_t* text, size_t length) noexcept;

  DWORD m_id = 0;
  CString m_name;
  std::vector<CString> m_params;
  bool m_valid = true;
};
