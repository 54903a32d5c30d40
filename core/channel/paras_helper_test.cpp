/*
 * Tests the text form of channel messages that CParasHelper writes and reads: a message is a name,
 * a 32-bit id and a list of text parameters. Each case checks what Serialize produces and what the
 * reader accepts or rejects, and checks that accepted readings survive a second round. Every
 * reader is fed its text flush against a no-access page by CGuardedBuffer, once with an explicit
 * length and once NUL-terminated. The expected texts show the layout: six hex digits of total
 * length not counting themselves, then two digits of name length and the name. Then come a
 * two-character id flag, with two eight-digit halves when it is set, and each parameter as six hex
 * digits of length and its characters.
 */
#include "core/channel/paras_helper.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Keeps printable ASCII and turns every other character into '?', so trace labels stay readable
// whatever the text holds.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t ch : text) out += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '?';
  return out;
}

// Uses the stored length rather than the terminator, so an embedded NUL stays in the result and
// comparisons see it.
std::wstring Wide(const CString& text) { return std::wstring(text.GetString(), static_cast<size_t>(text.GetLength())); }

struct Message {
  std::wstring name;
  DWORD id;
  std::vector<std::wstring> params;
};

// Each parameter is built with its explicit length, so empty texts and unusual characters pass
// through unchanged.
CParasHelper Build(const Message& m) {
  std::vector<CString> params;
  for (const auto& p : m.params) params.emplace_back(p.c_str(), static_cast<int>(p.size()));
  return CParasHelper(m.name.c_str(), m.id, std::move(params));
}

// Besides each field, indexes -1 and one past the count must give empty texts.
void ExpectHolds(const CParasHelper& paras, const Message& m) {
  EXPECT_TRUE(paras.IsValid());
  EXPECT_EQ(Wide(paras.GetName()), m.name);
  EXPECT_EQ(paras.GetId(), m.id);
  ASSERT_EQ(paras.GetParamCount(), static_cast<int>(m.params.size()));
  for (size_t i = 0; i < m.params.size(); ++i) EXPECT_EQ(Wide(paras.GetParam(static_cast<int>(i))), m.params[i]);
  EXPECT_TRUE(paras.GetParam(-1).IsEmpty());
  EXPECT_TRUE(paras.GetParam(paras.GetParamCount()).IsEmpty());
}

// A rejected text must leave no partial result: no name, id 0 and no parameters.
void ExpectEmptyAndInvalid(const CParasHelper& paras) {
  EXPECT_FALSE(paras.IsValid());
  EXPECT_TRUE(paras.GetName().IsEmpty());
  EXPECT_EQ(paras.GetId(), 0u);
  EXPECT_EQ(paras.GetParamCount(), 0);
}

// Committed pages followed by a PAGE_NOACCESS page: text placed flush against the guard faults
// on the first character read past it, and the fault ends the test program at once (under Wine an
// unhandled fault would otherwise wait for a debugger until the watchdog fires).
class CGuardedBuffer {
 public:
  // The filter is installed before any memory is taken and restored in the destructor, so each
  // buffer's lifetime bounds its filter.
  explicit CGuardedBuffer(size_t usableBytes) : m_previousFilter(SetUnhandledExceptionFilter(&ReportFault)) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Rounds up to whole pages: with 4096-byte pages, 0x10000 stays 16 pages and 5000 becomes
    // 8192.
    m_usable = (usableBytes + info.dwPageSize - 1) / info.dwPageSize * info.dwPageSize;
    // One page past the usable ones is allocated to become the guard.
    m_base =
        static_cast<BYTE*>(VirtualAlloc(nullptr, m_usable + info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    // If the guard cannot be set, the memory is released and m_base stays null, which IsGuarded
    // then reports.
    if (m_base && !VirtualProtect(m_base + m_usable, info.dwPageSize, PAGE_NOACCESS, &old)) {
      VirtualFree(m_base, 0, MEM_RELEASE);
      m_base = nullptr;
    }
  }
  ~CGuardedBuffer() {
    if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
    SetUnhandledExceptionFilter(m_previousFilter);
  }
  CGuardedBuffer(const CGuardedBuffer&) = delete;
  CGuardedBuffer& operator=(const CGuardedBuffer&) = delete;

  // Asks the system for the guard page's current protection instead of relying on the
  // constructor's outcome.
  bool IsGuarded() const {
    MEMORY_BASIC_INFORMATION info{};
    return m_base && VirtualQuery(m_base + m_usable, &info, sizeof(info)) && info.Protect == PAGE_NOACCESS;
  }
  // The characters copied so that the last one ends at the guard page.
  const wchar_t* Place(const wchar_t* text, size_t count) {
    // With count 0 the returned pointer is the guard page itself, so a reader given length 0 must
    // not touch it.
    wchar_t* at = reinterpret_cast<wchar_t*>(m_base + m_usable) - count;
    if (count) memcpy(at, text, count * sizeof(wchar_t));
    return at;
  }
  // Counted in wchar_t; a NUL-terminated placement needs one more than the text's length.
  size_t Capacity() const { return m_usable / sizeof(wchar_t); }

 private:
  // Returning EXCEPTION_EXECUTE_HANDLER from the top-level filter ends the process once the
  // message is written.
  static LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
    fprintf(stderr, "fault 0x%08lx while reading a text: the reader went past its end\n",
            static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
  }

  LPTOP_LEVEL_EXCEPTION_FILTER m_previousFilter;
  BYTE* m_base = nullptr;
  size_t m_usable = 0;
};

// Reads text both ways, each flush against a guard page: bounded without a NUL, and as a
// NUL-terminated text whose NUL is the last character before the guard.
void ReadGuarded(CGuardedBuffer& buffer, const std::wstring& text, CParasHelper* bounded, CParasHelper* terminated) {
  *bounded = CParasHelper(buffer.Place(text.data(), text.size()), text.size());
  *terminated = CParasHelper(buffer.Place(text.c_str(), text.size() + 1));
}

// IPC_View_Show with parameters "3" and "0" and no id: total 0x1F = 2 + 13 + 2 + (6 + 1) + (6 +
// 1), name length 0D, flag 00.
const std::wstring kShow = L"00001F0DIPC_View_Show0000000130000010";
// Same message with id 0x12AB: flag 10 and the halves 000012AB and 00000000 add 16 characters, so
// the total grows to 0x2F.
const std::wstring kShowWithId = L"00002F0DIPC_View_Show10000012AB0000000000000130000010";

// Builds each example with the variadic constructor, once ending with -1 and once with kEndMarker
// and a CString among the texts, then reads the expected text both NUL-terminated and with its
// length.
TEST(CParasHelperTest, WritesAndReadsTheExampleTextsExactly) {
  const struct {
    const char* label;
    CParasHelper paras;
    Message message;
    std::wstring text;
  } cases[] = {
      {"no id", CParasHelper(L"IPC_View_Show", 0, L"3", L"0", -1), {L"IPC_View_Show", 0, {L"3", L"0"}}, kShow},
      {"id 0x12AB",
       CParasHelper(L"IPC_View_Show", 0x12AB, L"3", CString(L"0"), CParasHelper::kEndMarker),
       {L"IPC_View_Show", 0x12AB, {L"3", L"0"}},
       kShowWithId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Wide(c.paras.Serialize()), c.text);
    ExpectHolds(CParasHelper(c.text.c_str()), c.message);
    ExpectHolds(CParasHelper(c.text.c_str(), c.text.size()), c.message);
  }
}

TEST(CParasHelperTest, RoundTripsEveryShapeOfMessage) {
  // 255 is the largest name length that fits the two hex digits of the name-length field.
  const std::wstring longestName(255, L'n');
  const std::wstring outsideBasicPlane = L"\U0001F3AC\u4E2D";  // a surrogate pair, then one character
  const struct {
    const char* label;
    Message message;
    std::wstring text;  // empty: only the round trip is checked
  } cases[] = {
      {"no parameters", {L"A", 0, {}}, L"00000501A00"},
      {"the empty message", {L"", 0, {}}, L"0000040000"},
      {"empty parameters keep their places", {L"A", 0, {L"", L"x", L""}}, L"00001801A00000000000001x000000"},
      {"a 255-character name", {longestName, 0, {L"1"}}, L""},
      {"the largest id", {L"A", 0xFFFFFFFF, {}}, L"00001501A10FFFFFFFF00000000"},
      {"characters outside the basic plane count as two",
       {outsideBasicPlane, 0, {outsideBasicPlane}},
       L"00001003" + outsideBasicPlane + L"00000003" + outsideBasicPlane},
      {"digits and markers inside texts", {L"00", 7, {L"000006", L"FF", L"\r\n"}}, L""},
  };
  // One guarded buffer serves the whole table; each read places its text afresh against the guard.
  CGuardedBuffer buffer(0x10000);
  ASSERT_TRUE(buffer.IsGuarded());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CParasHelper paras = Build(c.message);
    // Every shape here is within the limits, so Serialize must not return an empty text.
    ASSERT_TRUE(paras.IsSerializable());
    std::wstring text = Wide(paras.Serialize());
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    CParasHelper bounded, terminated;
    ReadGuarded(buffer, text, &bounded, &terminated);
    ExpectHolds(bounded, c.message);
    ExpectHolds(terminated, c.message);
  }
  // The name length follows the six-digit total, so characters 6 and 7 hold it; 255 is FF.
  EXPECT_EQ(Wide(Build({longestName, 0, {}}).Serialize()).substr(6, 2), L"FF");
}

// The flag may be any two hex digits other than 00, and the id is the sum of the halves modulo
// 2^32: FFFFFFFF plus 00000002 wraps to 1, and flag 10 with zero halves reads as id 0.
TEST(CParasHelperTest, ReadsAnyNonZeroIdFlagWithTheIdAsTheSumOfItsHalves) {
  const struct {
    const wchar_t* flag;
    const wchar_t* firstHalf;
    const wchar_t* secondHalf;
    DWORD id;
  } cases[] = {
      {L"01", L"000012AB", L"00000000", 0x12AB}, {L"10", L"000012AB", L"00000000", 0x12AB},
      {L"FF", L"00000001", L"00000000", 1},      {L"10", L"00000001", L"00000002", 3},
      {L"10", L"FFFFFFFF", L"00000002", 1},      {L"10", L"00000000", L"00000000", 0},
  };
  for (const auto& c : cases) {
    // Total 0x15 = 2 (name length) + 1 (A) + 2 (flag) + 16 (halves), the same for every case
    // because the flags and halves have fixed widths.
    std::wstring text = std::wstring(L"00001501A") + c.flag + c.firstHalf + c.secondHalf;
    SCOPED_TRACE(Narrow(text));
    ExpectHolds(CParasHelper(text.c_str()), {L"A", c.id, {}});
  }
}

// The cases straddle the largest total by one character, and also try a 256-character name, one
// over-long parameter, and two parameters each within the limit but together past it.
TEST(CParasHelperTest, RefusesMessagesPastTheLimitsAtTheSender) {
  const size_t kLimit = CParasHelper::kMaxFieldLength;
  // Empty name, no id: T = 2 + 2 + (L + 6), so L = kLimit - 10 fills the total exactly.
  const size_t fullParam = kLimit - 10;
  const struct {
    const char* label;
    std::wstring name;
    std::vector<size_t> paramLengths;
    bool serializable;
  } cases[] = {
      {"a name of 256 characters", std::wstring(256, L'n'), {}, false},
      {"a total of exactly 0xFFFFFF", L"", {fullParam}, true},
      {"a total one past 0xFFFFFF", L"", {fullParam + 1}, false},
      {"one parameter past 0xFFFFFF", L"", {kLimit + 1}, false},
      {"two parameters whose sum is past the total", L"", {kLimit / 2, kLimit / 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CString> params;
    for (size_t length : c.paramLengths) params.emplace_back(L'p', static_cast<int>(length));
    CParasHelper paras(c.name.c_str(), 0, std::move(params));
    EXPECT_EQ(paras.IsSerializable(), c.serializable);
    CString text = paras.Serialize();
    if (!c.serializable) {
      EXPECT_TRUE(text.IsEmpty());
      continue;
    }
    // The written text is the six total digits plus kLimit characters, and those digits read
    // FFFFFF.
    ASSERT_EQ(static_cast<size_t>(text.GetLength()), kLimit + 6);
    EXPECT_EQ(Wide(text).substr(0, 6), L"FFFFFF");
    // The largest accepted text is read back with its length and must keep the full parameter.
    CParasHelper read(text.GetString(), static_cast<size_t>(text.GetLength()));
    EXPECT_TRUE(read.IsValid());
    EXPECT_EQ(static_cast<size_t>(read.GetParam(0).GetLength()), fullParam);
  }
}

// A NUL inside a parameter makes the message unwritable, and Serialize returns an empty text
// instead of a partial one.
TEST(CParasHelperTest, RefusesANulInsideAParameter) {
  const wchar_t withNul[] = {L'a', L'\0', L'b'};
  CParasHelper paras(L"A", 0, std::vector<CString>{L"ok", CString(withNul, 3)});
  EXPECT_FALSE(paras.IsSerializable());
  EXPECT_TRUE(paras.Serialize().IsEmpty());
}

TEST(CParasHelperTest, NullNamesTextsAndIndexesGiveEmptyResults) {
  // A null parameter pointer before the -1 end marker counts as one empty parameter, not as the
  // end of the list.
  CParasHelper fromNullName(nullptr, 0, static_cast<const wchar_t*>(nullptr), -1);
  EXPECT_TRUE(fromNullName.GetName().IsEmpty());
  EXPECT_EQ(fromNullName.GetParamCount(), 1);
  EXPECT_TRUE(fromNullName.GetParam(0).IsEmpty());
  // Total 0A = 2 (empty name length) + 2 (flag 00) + 6 (one empty parameter).
  EXPECT_EQ(Wide(fromNullName.Serialize()), L"00000A0000000000");

  // A null text is rejected both NUL-terminated and with length 5.
  ExpectEmptyAndInvalid(CParasHelper(static_cast<const wchar_t*>(nullptr)));
  ExpectEmptyAndInvalid(CParasHelper(nullptr, 5));
}

TEST(CParasHelperTest, RejectsMalformedTextsWithoutReadingPastThem) {
  // Each text breaks one rule: upper-case hex digits only, lengths that fit what remains, a total
  // that matches the fields and the input exactly, and no NUL inside a field.
  std::vector<std::pair<std::string, std::wstring>> cases = {
      {"empty", L""},
      {"lower-case total", L"00001f0DIPC_View_Show0000000130000010"},
      {"lower-case name length", L"00001F0dIPC_View_Show0000000130000010"},
      {"lower-case id", L"00002F0DIPC_View_Show10000012ab0000000000000130000010"},
      {"lower-case parameter length", L"00001501A0000000a0123456789"},
      {"non-hex total", L"00001G0DIPC_View_Show0000000130000010"},
      {"sign in a length", L"00001F0DIPC_View_Show00-000130000010"},
      {"space in a length", L"00001F0DIPC_View_Show00 000130000010"},
      {"non-hex id flag", L"00001F0DIPC_View_ShowX000000130000010"},
      {"a parameter longer than the rest", L"00001F0DIPC_View_Show0000000130000020"},
      {"a name longer than the rest", L"0000040500"},
      {"an id flag without its id", L"0000040010"},
      {"an id cut short", L"0000110010000012AB00000"},
      {"a total shorter than its fields by one", L"00001E0DIPC_View_Show0000000130000010"},
      {"a total shorter than its fields by four", L"00001B0DIPC_View_Show0000000130000010"},
      {"a total shorter than its fields by eight", L"0000170DIPC_View_Show0000000130000010"},
      {"a total longer than the text", L"0000200DIPC_View_Show0000000130000010"},
      {"characters after the message", kShow + L"X"},
      {"a second message after the first", kShow + kShow},
      {"forged total FFFFFF", L"FFFFFF0DIPC_View_Show0000000130000010"},
      {"forged name length FF", L"00001FFFIPC_View_Show0000000130000010"},
      {"forged parameter length FFFFFF", L"00001F0DIPC_View_Show00FFFFFF30000010"},
      {"forged last parameter length FFFFFF", L"00001F0DIPC_View_Show000000013FFFFFF0"},
      {"a NUL inside the name", std::wstring(L"00000501\0"
                                             L"00",
                                             11)},
  };
  // Every proper prefix of a well-formed text is a truncation at some field.
  for (const auto& whole : {kShow, kShowWithId}) {
    // Lengths run from 0 to one short of the whole, so the well-formed text itself is never added.
    for (size_t length = 0; length < whole.size(); ++length) {
      cases.emplace_back("truncated to " + std::to_string(length) + " of " + Narrow(whole), whole.substr(0, length));
    }
  }
  CGuardedBuffer buffer(0x10000);
  ASSERT_TRUE(buffer.IsGuarded());
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    CParasHelper bounded, terminated;
    ReadGuarded(buffer, text, &bounded, &terminated);
    ExpectEmptyAndInvalid(bounded);
    // The NUL-terminated reading stops at the first NUL and so reads a different, shorter text;
    // only the bounded reading is checked then.
    if (text.find(L'\0') == std::wstring::npos) ExpectEmptyAndInvalid(terminated);
  }
}

// Random edits of well-formed texts, each read flush against a guard page: the reader must never
// fault, and whatever it accepts must survive writing and reading again unchanged.
TEST(CParasHelperTest, SurvivesRandomMutationsOfWellFormedTexts) {
  // The seeds cover no id, an id, a negative number and an empty last parameter, only empty
  // parameters, characters outside the basic plane with a high-bit id, and the empty message.
  const std::vector<std::wstring> seeds = {
      kShow,
      kShowWithId,
      Wide(
          Build({L"IPC_Process_CreateView", 0, {L"101", L"-2147478988", L"0", L"0", L"640", L"480", L""}}).Serialize()),
      Wide(Build({L"A", 0, {L"", L"", L""}}).Serialize()),
      Wide(Build({L"\U0001F3AC", 0x80000000, {L"\u4E2D\u6587", L"{\"k\":1}"}}).Serialize()),
      L"0000040000",
  };
  // Lower-case and non-hex letters, signs, space, CR, lone surrogate halves and a non-ASCII
  // character; alphabetSize counts the terminator, so NUL can be written too.
  const wchar_t alphabet[] = L"0123456789ABCDEFabcdefG -+\r\xD800\xDC00\xFFFF\x4E2D";
  const size_t alphabetSize = sizeof(alphabet) / sizeof(alphabet[0]);  // the NUL too
  // Well-formed digit runs of the widths the format uses, written over any position to forge
  // totals, lengths and flags.
  const wchar_t* forgedFields[] = {L"FFFFFF", L"000000", L"7FFFFF", L"FF", L"00", L"10", L"01"};

  // A fixed seed gives the same mutation sequence on every run, so a failing text can be
  // reproduced.
  std::mt19937 random(20240611);
  auto pick = [&](size_t bound) { return static_cast<size_t>(random() % bound); };
  CGuardedBuffer buffer(0x10000);
  ASSERT_TRUE(buffer.IsGuarded());

  for (int run = 0; run < 100000; ++run) {
    std::wstring text = seeds[pick(seeds.size())];
    for (size_t edits = 1 + pick(3); edits > 0; --edits) {
      // at may equal the length, so insertion and the forged replacement can also append.
      size_t at = pick(text.size() + 1);
      switch (pick(5)) {
        case 0:
          if (at < text.size()) text[at] = alphabet[pick(alphabetSize)];
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2:
          text.insert(at, 1, alphabet[pick(alphabetSize)]);
          break;
        case 3:
          text.resize(at);
          break;
        default: {
          std::wstring field = forgedFields[pick(sizeof(forgedFields) / sizeof(forgedFields[0]))];
          // At the end the count is 0 and replace appends the whole field; elsewhere it overwrites
          // up to the field's width, e.g. FFFFFF at position 0 replaces the total.
          text.replace(at, std::min(field.size(), text.size() - at), field);
          break;
        }
      }
    }
    // The NUL-terminated placement needs one character more than the text.
    ASSERT_LE(text.size() + 1, buffer.Capacity());
    CParasHelper bounded, terminated;
    ReadGuarded(buffer, text, &bounded, &terminated);
    for (const CParasHelper* read : {&bounded, &terminated}) {
      if (!read->IsValid()) {
        ASSERT_TRUE(read->GetName().IsEmpty() && read->GetParamCount() == 0 && read->GetId() == 0)
            << "rejected but not empty: " << Narrow(text);
        continue;
      }
      // Anything accepted must be writable again and read back to the same name, id and
      // parameters.
      CString again = read->Serialize();
      ASSERT_FALSE(again.IsEmpty()) << "accepted but not writable: " << Narrow(text);
      CParasHelper reread(again.GetString(), static_cast<size_t>(again.GetLength()));
      ASSERT_TRUE(reread.IsValid() && reread.GetName() == read->GetName() && reread.GetId() == read->GetId() &&
                  reread.GetParamCount() == read->GetParamCount())
          << "changed by a second round: " << Narrow(text);
      for (int i = 0; i < read->GetParamCount(); ++i) ASSERT_TRUE(reread.GetParam(i) == read->GetParam(i));
    }
  }
}

}  // namespace
