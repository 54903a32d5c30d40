// Tests of the ATL/WTL stand-in: what code written against ATL relies on and what is easy to get
// wrong under mingw (Format's %s, window binding without thunks, exceptions at the window
// procedure, event argument conversion).
#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlcom.h>
#include <atlcrack.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "atl_test_resource.h"
#include "tests/support/forged_timers.h"
#include "tests/support/message_window.h"

// WTL code reaches the module through this global by name. The message loop and module tests
// register loops with it, terminate it and initialise it again.
CAppModule _Module;

// __CRT_UUID_DECL specialises a template of the global namespace: it goes outside any namespace.
struct ITestCounter : IUnknown {
  // The object's current reference count, so the test can check how many references its pointers
  // hold.
  virtual LONG STDMETHODCALLTYPE References() = 0;
};
// Gives ITestCounter the interface id that __uuidof, and through it CComPtr and CComQIPtr, rely
// on.
__CRT_UUID_DECL(ITestCounter, 0x5b0e2d7a, 0x6a43, 0x4a51, 0x9d, 0x0c, 0x3c, 0x4b, 0x9c, 0x0e, 0x7f, 0x11)

namespace {

// ---------------------------------------------------------------------------------------------
// Tables of cases.

struct StringCase {
  const char* name;
  // Each call builds a fresh string. The table's lambdas convert to this plain function pointer
  // because they capture nothing.
  CStringW (*make)();
  const wchar_t* expected;
};

// Runs Format in one expression so each case fits in a lambda. Arguments pass through unchanged,
// objects included, which the CString and conversion cases rely on.
template <typename... Args>
CStringW Formatted(const wchar_t* format, const Args&... args) {
  CStringW text;
  text.Format(format, args...);
  return text;
}

// The expected texts follow Microsoft's printf: in a wide format, %s and %c take wide arguments
// and %S and %C take narrow ones. Standard C's wprintf works the other way, with %s taking a
// narrow string.
const StringCase kFormatCases[] = {
    {"%s is wide, %S narrow", [] { return Formatted(L"%s and %S", L"wide", "narrow"); }, L"wide and narrow"},
    {"%c is wide, %C narrow", [] { return Formatted(L"%c%C", L'w', 'n'); }, L"wn"},
    {"integers and widths", [] { return Formatted(L"%d|%5d|%-5d|%u", -42, 7, 7, 3000000000u); },
     L"-42|    7|7    |3000000000"},
    {"hex with zero padding", [] { return Formatted(L"%08X|%x", 0xBEEFu, 255); }, L"0000BEEF|ff"},
    {"padded strings", [] { return Formatted(L"[%-5s][%5s]", L"ab", L"cd"); }, L"[ab   ][   cd]"},
    {"64-bit and floating point", [] { return Formatted(L"%I64d %.3f", -1234567890123LL, 3.14159); },
     L"-1234567890123 3.142"},
    {"CString argument passed as its text", [] { return Formatted(L"<%s>", CStringW(L"obj")); }, L"<obj>"},
    {"conversion object argument", [] { return Formatted(L"%s", CA2W("conv")); }, L"conv"},
    {"percent sign", [] { return Formatted(L"100%%"); }, L"100%"},
    {"own text as argument",
     [] {
       CStringW s(L"old");
       // The argument is the string's own buffer, which Format replaces. The expected "<old>"
       // shows that the text is read before the old buffer goes.
       s.Format(L"<%s>", s.GetString());
       return s;
     },
     L"<old>"},
    {"AppendFormat keeps the text",
     [] {
       CStringW s(L"n=");
       // AppendFormat adds to "n=" instead of replacing it, so the two calls give "n=5!".
       s.AppendFormat(L"%d", 5);
       s.AppendFormat(L"%s", L"!");
       return s;
     },
     L"n=5!"},
    {"narrow Format: %s narrow, %S wide",
     [] {
       CStringA a;
       // In a narrow format the meanings flip: %s takes char and %S takes wchar_t.
       a.Format("%s|%S|%d", "narrow", L"wide", 9);
       return CStringW(a);
     },
     L"narrow|wide|9"},
};

// These cases pin ATL's clamping. A negative start counts as 0, a count past the end stops at the
// end, and a negative count gives an empty string. So Mid(-2, 3) on "hello" starts at 0 and takes
// "hel".
const StringCase kExtractCases[] = {
    {"Mid inside", [] { return CStringW(L"hello").Mid(1, 3); }, L"ell"},
    {"Mid to end", [] { return CStringW(L"hello").Mid(3); }, L"lo"},
    {"Mid negative start", [] { return CStringW(L"hello").Mid(-2, 3); }, L"hel"},
    {"Mid count past end", [] { return CStringW(L"hello").Mid(4, 99); }, L"o"},
    {"Mid at length", [] { return CStringW(L"hello").Mid(5); }, L""},
    {"Mid past length", [] { return CStringW(L"hello").Mid(99, 1); }, L""},
    {"Mid negative count", [] { return CStringW(L"hello").Mid(1, -1); }, L""},
    {"Left past length", [] { return CStringW(L"hello").Left(99); }, L"hello"},
    {"Left negative", [] { return CStringW(L"hello").Left(-1); }, L""},
    {"Right", [] { return CStringW(L"hello").Right(2); }, L"lo"},
    {"Right past length", [] { return CStringW(L"hello").Right(99); }, L"hello"},
    {"SpanIncluding", [] { return CStringW(L"hello").SpanIncluding(L"leh"); }, L"hell"},
    {"SpanExcluding", [] { return CStringW(L"hello").SpanExcluding(L"o"); }, L"hell"},
    {"Trim white space", [] { return CStringW(L"  \t hi \r\n").Trim(); }, L"hi"},
    {"Trim a set", [] { return CStringW(L"xyxhixyy").Trim(L"xy"); }, L"hi"},
    {"TrimLeft one character", [] { return CStringW(L"xxhix").TrimLeft(L'x'); }, L"hix"},
    {"TrimRight an empty set", [] { return CStringW(L"hi  ").TrimRight(L""); }, L"hi  "},
    {"Trim everything", [] { return CStringW(L"xxx").Trim(L'x'); }, L""},
    {"MakeUpper", [] { return CStringW(L"HeLLo").MakeUpper(); }, L"HELLO"},
    {"MakeLower", [] { return CStringW(L"HeLLo").MakeLower(); }, L"hello"},
    {"Replace with empty",
     [] {
       CStringW s(L"hello");
       // Replacing with an empty string removes each match: both 'l's go, leaving "heo".
       s.Replace(L"l", L"");
       return s;
     },
     L"heo"},
    {"Replace non-overlapping",
     [] {
       CStringW s(L"aaaa");
       // Matches are taken left to right without overlap. "aaaa" holds two "aa", each becomes "a",
       // and the result is "aa".
       s.Replace(L"aa", L"a");
       return s;
     },
     L"aa"},
    {"Replace an empty pattern does nothing",
     [] {
       CStringW s(L"ab");
       // An empty pattern matches nowhere, so nothing is inserted.
       s.Replace(L"", L"x");
       return s;
     },
     L"ab"},
    {"Replace growing",
     [] {
       CStringW s(L"a.b.c");
       // The replacement is longer than the pattern, so the string grows from 5 to 7 characters.
       s.Replace(L".", L"::");
       return s;
     },
     L"a::b::c"},
    {"Remove",
     [] {
       CStringW s(L"hello");
       // Removes every 'l', not just the first.
       s.Remove(L'l');
       return s;
     },
     L"heo"},
    {"Insert past end",
     [] {
       CStringW s(L"hello");
       // An index past the end is clamped to the length, so the text is appended.
       s.Insert(99, L"!");
       return s;
     },
     L"hello!"},
    {"Insert negative",
     [] {
       CStringW s(L"hello");
       // A negative index counts as 0, so the character is prepended.
       s.Insert(-3, L'>');
       return s;
     },
     L">hello"},
    {"Delete past end",
     [] {
       CStringW s(L"hello");
       // The count is cut to the 2 characters that exist from index 3 on.
       s.Delete(3, 99);
       return s;
     },
     L"hel"},
    {"Delete negative index",
     [] {
       CStringW s(L"hello");
       // Index -1 counts as 0, and the default count of 1 deletes the 'h'.
       s.Delete(-1);
       return s;
     },
     L"ello"},
    {"GetBuffer then ReleaseBuffer",
     [] {
       CStringW s(L"x");
       // GetBuffer(10) gives room for 10 characters plus a terminator. The string's length stays
       // stale until ReleaseBuffer.
       wcscpy(s.GetBuffer(10), L"abc");
       // With no argument, ReleaseBuffer takes the length from the terminator, here 3.
       s.ReleaseBuffer();
       return s;
     },
     L"abc"},
    {"GetBufferSetLength cuts",
     [] {
       CStringW s(L"abcdef");
       // The length becomes 2 at once, cutting "abcdef" to "ab".
       s.GetBufferSetLength(2);
       return s;
     },
     L"ab"},
    {"concatenation", [] { return L'<' + CStringW(L"a") + L"b" + CStringW(L"c") + L'>'; }, L"<abc>"},
    {"from the ANSI code page", [] { return CStringW("ansi"); }, L"ansi"},
    {"from a string resource id", [] { return CStringW(MAKEINTRESOURCEW(IDS_ATL_TEST_TEXT)); }, L"resource text"},
    {"missing string resource", [] { return CStringW(MAKEINTRESOURCEW(IDS_ATL_TEST_TEXT + 1)); }, L""},
};

struct IntCase {
  const char* name;
  int (*compute)();
  int expected;
};

// Compare and CompareNoCase promise only a sign. Sign maps any negative to -1 and any positive to
// 1, so Sign(-32) = 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

// Positions are zero-based, and -1 means not found. Ordinal Compare of "hello" with "Hello" is
// positive because 'h' (0x68) sorts after 'H' (0x48). CompareNoCase folds to lower case, so 'a'
// (0x61) sorts after '_' (0x5F); folding to upper case would put 'A' (0x41) before it.
const IntCase kSearchCases[] = {
    {"Find char", [] { return CStringW(L"hello").Find(L'l'); }, 2},
    {"Find char from start", [] { return CStringW(L"hello").Find(L'l', 3); }, 3},
    {"Find char at length", [] { return CStringW(L"hello").Find(L'o', 5); }, -1},
    {"Find char negative start", [] { return CStringW(L"hello").Find(L'h', -1); }, -1},
    {"Find string", [] { return CStringW(L"hello").Find(L"lo"); }, 3},
    {"Find empty string at length", [] { return CStringW(L"hello").Find(L"", 5); }, 5},
    {"Find string past length", [] { return CStringW(L"hello").Find(L"o", 6); }, -1},
    {"Find missing", [] { return CStringW(L"hello").Find(L"xyz"); }, -1},
    {"ReverseFind", [] { return CStringW(L"hello").ReverseFind(L'l'); }, 3},
    {"FindOneOf", [] { return CStringW(L"hello").FindOneOf(L"ol"); }, 2},
    {"Compare is ordinal", [] { return Sign(CStringW(L"hello").Compare(L"Hello")); }, 1},
    {"CompareNoCase equal", [] { return CStringW(L"hello").CompareNoCase(L"HELLO"); }, 0},
    {"CompareNoCase order", [] { return Sign(CStringW(L"HELLO").CompareNoCase(L"help")); }, -1},
    {"CompareNoCase folds to lower case", [] { return Sign(CStringW(L"a").CompareNoCase(L"_")); }, 1},
    {"Replace count", [] { return CStringW(L"hello").Replace(L"l", L"L"); }, 2},
    {"Replace char count", [] { return CStringW(L"hello").Replace(L'l', L'L'); }, 2},
    {"Remove count", [] { return CStringW(L"hello").Remove(L'l'); }, 2},
    {"Insert returns the length", [] { return CStringW(L"hello").Insert(2, L"--"); }, 7},
    {"Delete returns the length", [] { return CStringW(L"hello").Delete(1, 2); }, 3},
    {"GetAt reads the terminator", [] { return static_cast<int>(CStringW(L"ab").GetAt(2)); }, 0},
};

struct TokenizeCase {
  const wchar_t* text;
  const wchar_t* delimiters;
  std::vector<std::wstring> tokens;
};

// Runs of delimiters never give empty tokens, and an empty delimiter set returns the whole text as
// one token.
const TokenizeCase kTokenizeCases[] = {
    {L"a,b;;c", L",;", {L"a", L"b", L"c"}},
    {L",,a,,", L",", {L"a"}},
    {L"", L",", {}},
    {L";;;", L";", {}},
    {L"one two", L"", {L"one two"}},
    {L"key=value", L"=", {L"key", L"value"}},
};

// ---------------------------------------------------------------------------------------------
// CString

TEST(CStringTest, FormatKeepsTheMicrosoftMeaning) {
  for (const StringCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.expected, c.make().GetString());
  }
}

TEST(CStringTest, FormatGrowsPastAnyFixedBuffer) {
  // 5000 and 7000 characters, far past any small fixed buffer, so Format has to size its output to
  // fit the arguments.
  std::wstring part(5000, L'w');
  std::string narrowPart(7000, 'n');
  CStringW s;
  s.Format(L"%s|%S|%d", part.c_str(), narrowPart.c_str(), 1);
  // The narrow argument under %S arrives widened, as 7000 'n's.
  EXPECT_EQ(part + L"|" + std::wstring(7000, L'n') + L"|1", std::wstring(s.GetString()));

  CStringA a;
  a.Format("%s%s", narrowPart.c_str(), narrowPart.c_str());
  // 7000 + 7000 characters.
  EXPECT_EQ(14000, a.GetLength());
}

TEST(CStringTest, ExtractionAndEditingClampLikeAtl) {
  for (const StringCase& c : kExtractCases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.expected, c.make().GetString());
  }
}

TEST(CStringTest, SearchAndCompare) {
  for (const IntCase& c : kSearchCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.compute());
  }
}

TEST(CStringTest, TokenizeSkipsEmptyFieldsAndEndsWithMinusOne) {
  for (const TokenizeCase& c : kTokenizeCases) {
    SCOPED_TRACE(::testing::Message() << "text \"" << std::string(CW2A(c.text)) << "\"");
    CStringW text(c.text);
    std::vector<std::wstring> tokens;
    int position = 0;
    // Tokenize moves position past each token. Once no token is left it sets position to -1, and
    // the token it returns then is not used, which is why the loop tests position before pushing.
    for (CStringW token = text.Tokenize(c.delimiters, position); position != -1;
         token = text.Tokenize(c.delimiters, position)) {
      tokens.push_back(token.GetString());
      // A Tokenize that never set -1 would loop forever. No case has as many as ten tokens.
      ASSERT_LT(tokens.size(), 10u) << "Tokenize does not end";
    }
    EXPECT_EQ(c.tokens, tokens);
  }
}

TEST(CStringTest, OutOfRangeAccessThrowsInsteadOfReadingPast) {
  // For "ab", GetAt accepts 0..2, where 2 is the terminator. SetAt accepts only 0..1, since
  // writing the terminator would change the length.
  CStringW s(L"ab");
  EXPECT_THROW(s.GetAt(3), CAtlException);
  EXPECT_THROW(s.SetAt(2, L'x'), CAtlException);
  EXPECT_THROW(s.GetAt(-1), CAtlException);
}

// Conversions take a code page, and a null input gives a null output in both directions rather
// than an empty string. The invalid byte's literal below is split before "b" because "\xffb" would
// be read as a single hex escape.
TEST(CConversionTest, Utf8RoundTripAndNull) {
  const wchar_t* wide = L"h\u00e9llo \u4e2d";
  const char* utf8 = "h\xc3\xa9llo \xe4\xb8\xad";
  EXPECT_STREQ(utf8, static_cast<const char*>(CW2A(wide, CP_UTF8)));
  EXPECT_STREQ(wide, static_cast<const wchar_t*>(CA2W(utf8, CP_UTF8)));
  EXPECT_EQ(nullptr, static_cast<const char*>(CW2A(nullptr, CP_UTF8)));
  EXPECT_EQ(nullptr, static_cast<const wchar_t*>(CA2W(nullptr)));
  // Invalid UTF-8 becomes U+FFFD, not a cut string.
  EXPECT_STREQ(L"a\uFFFDb", static_cast<const wchar_t*>(CA2W("a\xff"
                                                             "b",
                                                             CP_UTF8)));
}

// ---------------------------------------------------------------------------------------------
// COM pointers

class ATL_NO_VTABLE CTestCounter : public CComObjectRootEx<CComSingleThreadModel>, public ITestCounter {
 public:
  // The map lists only ITestCounter, and IUnknown is answered through it. IDispatch is not listed,
  // so CComQIPtr<IDispatch> stays empty.
  BEGIN_COM_MAP(CTestCounter)
  COM_INTERFACE_ENTRY(ITestCounter)
  END_COM_MAP()

  ~CTestCounter() {
    // Runs when the last Release deletes the object, so the test can see exactly when that
    // happens.
    if (m_destroyed != nullptr) *m_destroyed = true;
  }
  // m_dwRef is the count that CComObjectRootEx keeps.
  LONG STDMETHODCALLTYPE References() override { return m_dwRef; }

  // Where the destructor reports. Null means nobody is told.
  bool* m_destroyed = nullptr;
};

TEST(CComPtrTest, OwnsOneReferenceAndQueriesByUuidof) {
  bool destroyed = false;
  {
    CComObject<CTestCounter>* object = nullptr;
    // CreateInstance returns the object with no references, so the CComPtr below brings the count
    // to 1.
    ASSERT_EQ(S_OK, CComObject<CTestCounter>::CreateInstance(&object));
    object->m_destroyed = &destroyed;
    CComPtr<ITestCounter> first(object);
    EXPECT_EQ(1, first->References());
    {
      CComPtr<ITestCounter> copy = first;
      CComQIPtr<ITestCounter> queried(static_cast<IUnknown*>(first));
      // first, copy and queried hold one reference each, making 3.
      EXPECT_EQ(3, first->References());
      EXPECT_TRUE(queried.IsEqualObject(copy));
    }
    // Both inner pointers released their references when they left the scope.
    EXPECT_EQ(1, first->References());

    CComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, first.QueryInterface(&unknown));
    EXPECT_TRUE(first.IsEqualObject(unknown));
    CComQIPtr<IDispatch> notImplemented(unknown);
    EXPECT_TRUE(!notImplemented);
    // Drops unknown's reference before first is detached.
    unknown.Release();

    // Detach hands the reference out without releasing it, and Attach takes it back without adding
    // one, so the count is still 1.
    ITestCounter* raw = first.Detach();
    EXPECT_TRUE(!first);
    first.Attach(raw);
    EXPECT_EQ(1, first->References());
    EXPECT_FALSE(destroyed);
  }
  // The last reference went with first at the closing brace.
  EXPECT_TRUE(destroyed);
}

TEST(CComBSTRTest, CopiesAppendsAndComparesWithNullAsEmpty) {
  CComBSTR text(L"ab");
  // The copy has its own BSTR, so appending to it leaves text as "ab".
  CComBSTR copy = text;
  copy += L"cd";
  EXPECT_EQ(4u, copy.Length());
  EXPECT_TRUE(copy == L"abcd");
  EXPECT_TRUE(text == L"ab");
  // An empty CComBSTR holds a null BSTR, which compares equal to "".
  EXPECT_TRUE(CComBSTR() == L"");
  CComVariant variant(copy);
  EXPECT_EQ(VT_BSTR, variant.vt);
  EXPECT_STREQ(L"abcd", variant.bstrVal);
  CComVariant number(L"42");
  // ChangeType converts number's "42" to VT_I4 and stores it in variant, replacing the BSTR
  // variant held before.
  EXPECT_EQ(S_OK, variant.ChangeType(VT_I4, &number));
  EXPECT_EQ(42, variant.lVal);
}

// ---------------------------------------------------------------------------------------------
// Windows

constexpr UINT WM_TEST_PING = WM_APP + 1;       // the class's own map answers with `this`
constexpr UINT WM_TEST_BASE = WM_APP + 2;       // answered by the chained base class's map
constexpr UINT WM_TEST_MEMBER = WM_APP + 3;     // answered by the chained member's map
constexpr UINT WM_TEST_THROW = WM_APP + 4;      // the handler throws
constexpr UINT WM_TEST_PASS = WM_APP + 5;       // the handler declines; the base map answers
constexpr UINT WM_TEST_DESTROY = WM_APP + 6;    // the handler destroys its own window
constexpr UINT WM_TEST_QUIT = WM_APP + 7;       // the handler posts WM_QUIT with wParam
constexpr UINT WM_TEST_SWALLOWED = WM_APP + 8;  // a message filter swallows it
// OnCommand answers wNotifyCode * 1000 + wID, so notify code 3 with this id gives 3040.
constexpr WORD kCommandId = 40;
// OnNotify is mapped by this code alone. Its answer, idCtrl * 10 + idFrom, gives 4 * 10 + 5 = 45
// in the test.
constexpr UINT kNotifyCode = 0x7100;

// A map with no window of its own, reached only through CHAIN_MSG_MAP from CTestWindow. OnBase
// answers 200 + wParam, so WM_TEST_BASE with wParam 1 gives 201.
class CTestBaseMap {
 public:
  BEGIN_MSG_MAP(CTestBaseMap)
  MESSAGE_HANDLER(WM_TEST_BASE, OnBase)
  MESSAGE_HANDLER(WM_TEST_PASS, OnBase)
  END_MSG_MAP()

  LRESULT OnBase(UINT, WPARAM wParam, LPARAM, BOOL&) { return 200 + static_cast<LRESULT>(wParam); }
};

// Reached through CHAIN_MSG_MAP_MEMBER on m_member.
class CTestMemberMap {
 public:
  BEGIN_MSG_MAP(CTestMemberMap)
  MESSAGE_HANDLER(WM_TEST_MEMBER, OnMember)
  END_MSG_MAP()

  LRESULT OnMember(UINT, WPARAM, LPARAM, BOOL&) { return 300; }
};

// Its map is searched in order: its own entries, then the base class's map, then the member's. The
// entries after ALT_MSG_MAP(1) form a separate map, used only when ProcessWindowMessage is asked
// for map 1.
class CTestWindow : public CWindowImpl<CTestWindow>, public CTestBaseMap {
 public:
  // CSharedNameWindow registers the same class name, and the module test checks it.
  DECLARE_WND_CLASS(L"TavAtlTestWindow")

  BEGIN_MSG_MAP(CTestWindow)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_TEST_PING, OnPing)
  MESSAGE_HANDLER(WM_TEST_THROW, OnThrow)
  MESSAGE_HANDLER(WM_TEST_PASS, OnPass)
  MESSAGE_HANDLER(WM_TEST_DESTROY, OnDestroyRequest)
  MESSAGE_HANDLER(WM_TEST_QUIT, OnQuit)
  MESSAGE_RANGE_HANDLER(WM_TEST_SWALLOWED, WM_TEST_SWALLOWED, OnRecord)
  COMMAND_ID_HANDLER(kCommandId, OnCommand)
  NOTIFY_CODE_HANDLER(kNotifyCode, OnNotify)
  CHAIN_MSG_MAP(CTestBaseMap)
  CHAIN_MSG_MAP_MEMBER(m_member)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(WM_TEST_PING, OnAlternatePing)
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // The object is already bound at WM_CREATE. The test compares this handle with the one Create
    // returns.
    m_hWndAtCreate = m_hWnd;
    // Declining lets default processing answer WM_CREATE.
    bHandled = FALSE;
    return 0;
  }
  // Answers with the object's own address, so a test can tell which object a window is bound to.
  LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(this); }
  LRESULT OnAlternatePing(UINT, WPARAM, LPARAM, BOOL&) { return 2; }
  LRESULT OnThrow(UINT, WPARAM, LPARAM, BOOL&) { throw std::runtime_error("handler failure"); }
  LRESULT OnPass(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Counted, then declined, so the map goes on to the chained base class, which answers 200 +
    // wParam.
    ++m_passes;
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnDestroyRequest(UINT, WPARAM, LPARAM, BOOL&) {
    // DestroyWindow runs the whole destruction inside this handler. m_finalHwnd then tells whether
    // OnFinalMessage had already run before the handler returned.
    DestroyWindow();
    m_finalBeforeHandlerReturned = m_finalHwnd != nullptr;
    // SendMessage still returns 7 to the sender after the window is gone.
    return 7;
  }
  LRESULT OnQuit(UINT, WPARAM wParam, LPARAM, BOOL&) {
    m_seen.push_back(WM_TEST_QUIT);
    ::PostQuitMessage(static_cast<int>(wParam));
    return 0;
  }
  LRESULT OnRecord(UINT uMsg, WPARAM, LPARAM, BOOL&) {
    // Only WM_TEST_SWALLOWED reaches this handler. In the loop test a filter swallows it, so
    // m_seen never records it.
    m_seen.push_back(uMsg);
    return 0;
  }
  LRESULT OnCommand(WORD wNotifyCode, WORD wID, HWND, BOOL&) { return wNotifyCode * 1000 + wID; }
  // pnmh comes from lParam, so the sender must pass a real NMHDR.
  LRESULT OnNotify(int idCtrl, LPNMHDR pnmh, BOOL&) { return static_cast<LRESULT>(idCtrl * 10 + pnmh->idFrom); }
  void OnFinalMessage(HWND hWnd) override {
    // hWnd still names the dead window, while m_hWnd may already be null; m_hWndAtFinal records
    // which.
    m_finalHwnd = hWnd;
    m_hWndAtFinal = m_hWnd;
    // This is the last statement, because no member may be touched after delete this.
    if (m_deleteAtFinal) delete this;
  }

  // HWND_MESSAGE as the parent makes a message-only window, which is never shown.
  HWND CreateMessageOnly() { return Create(HWND_MESSAGE); }

  CTestMemberMap m_member;
  HWND m_hWndAtCreate = nullptr;
  HWND m_finalHwnd = nullptr;
  // Starts non-null, so a null here shows that OnFinalMessage ran and saw m_hWnd cleared.
  HWND m_hWndAtFinal = reinterpret_cast<HWND>(1);
  bool m_finalBeforeHandlerReturned = false;
  bool m_deleteAtFinal = false;
  // Set by the destructor, so a test can see that a self-deleting window was deleted.
  bool* m_destroyed = nullptr;
  int m_passes = 0;
  // The messages OnQuit and OnRecord received, in order.
  std::vector<UINT> m_seen;

  ~CTestWindow() {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }
};

// Registers the same class name as CTestWindow, with other window traits (another base class).
class CSharedNameWindow : public CWindowImpl<CSharedNameWindow, CWindow, CNullTraits> {
 public:
  // Same class name as CTestWindow. Whichever kind registers the name first, each object must
  // still get its own messages.
  DECLARE_WND_CLASS(L"TavAtlTestWindow")

  BEGIN_MSG_MAP(CSharedNameWindow)
  MESSAGE_HANDLER(WM_TEST_PING, OnPing)
  END_MSG_MAP()

  LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(this); }
};

struct MessageCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT expected;
};

TEST(CWindowImplTest, MessageMapAnswersAndChains) {
  CTestWindow window;
  ASSERT_NE(nullptr, window.CreateMessageOnly());
  // hwndFrom, an idFrom of 5 and the code that OnNotify is mapped to.
  NMHDR notify = {window.m_hWnd, 5, kNotifyCode};
  const MessageCase cases[] = {
      {"own handler", WM_TEST_PING, 0, 0, reinterpret_cast<LRESULT>(&window)},
      {"chained base class", WM_TEST_BASE, 1, 0, 201},
      {"chained member", WM_TEST_MEMBER, 0, 0, 300},
      {"declined by own handler, taken by the base", WM_TEST_PASS, 2, 0, 202},
      {"command by id", WM_COMMAND, MAKEWPARAM(kCommandId, 3), 0, 3040},
      {"command with another id is not handled", WM_COMMAND, MAKEWPARAM(kCommandId + 1, 3), 0, 0},
      {"notify by code", WM_NOTIFY, 4, reinterpret_cast<LPARAM>(&notify), 45},
      {"unhandled gets default processing", WM_APP + 99, 0, 0, 0},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SendMessage returns the handler's answer, or default processing's 0 when no entry takes the
    // message.
    EXPECT_EQ(c.expected, window.SendMessage(c.message, c.wParam, c.lParam));
  }
  // Only the WM_TEST_PASS case reached OnPass.
  EXPECT_EQ(1, window.m_passes);

  LRESULT result = 0;
  // Map 1 holds only its own WM_TEST_PING entry, which answers 2.
  EXPECT_TRUE(window.ProcessWindowMessage(window, WM_TEST_PING, 0, 0, result, 1));
  EXPECT_EQ(2, result);
  // The chains belong to the default map, so map 1 leaves WM_TEST_BASE unhandled and returns
  // FALSE.
  EXPECT_FALSE(window.ProcessWindowMessage(window, WM_TEST_BASE, 0, 0, result, 1));
  window.DestroyWindow();
}

TEST(CWindowImplTest, EachWindowFindsItsOwnObjectFromItsFirstMessage) {
  CTestWindow first;
  CTestWindow second;
  HWND hWndFirst = first.CreateMessageOnly();
  HWND hWndSecond = second.CreateMessageOnly();
  ASSERT_NE(nullptr, hWndFirst);
  ASSERT_NE(nullptr, hWndSecond);
  // Each object was bound before its WM_CREATE reached the map.
  EXPECT_EQ(hWndFirst, first.m_hWndAtCreate);
  EXPECT_EQ(hWndSecond, second.m_hWndAtCreate);
  EXPECT_EQ(reinterpret_cast<LRESULT>(&first), ::SendMessageW(hWndFirst, WM_TEST_PING, 0, 0));
  EXPECT_EQ(reinterpret_cast<LRESULT>(&second), ::SendMessageW(hWndSecond, WM_TEST_PING, 0, 0));
  // GWLP_USERDATA stays the program's.
  EXPECT_EQ(0, ::GetWindowLongPtrW(hWndFirst, GWLP_USERDATA));
  first.DestroyWindow();
  second.DestroyWindow();

  // A class name that another kind of window registered first still binds this kind's object.
  CSharedNameWindow other;
  // The windows above registered the name with CTestWindow's class, and it is still registered.
  // Even so, this object must be the one that answers.
  ASSERT_NE(nullptr, other.Create(HWND_MESSAGE));
  EXPECT_EQ(reinterpret_cast<LRESULT>(&other), other.SendMessage(WM_TEST_PING));
  other.DestroyWindow();
}

TEST(CWindowImplTest, OnFinalMessageRunsAfterTheWindowIsGone) {
  CTestWindow window;
  HWND hWnd = window.CreateMessageOnly();
  ASSERT_NE(nullptr, hWnd);
  // Destroyed through the handle, not the object, and OnFinalMessage is still reached.
  ASSERT_TRUE(::DestroyWindow(hWnd));
  EXPECT_EQ(hWnd, window.m_finalHwnd);
  // The object is unbound before OnFinalMessage is called.
  EXPECT_EQ(nullptr, window.m_hWndAtFinal);
  EXPECT_FALSE(::IsWindow(hWnd));

  // Destroyed from inside its own handler: the final message waits for the handler to return.
  CTestWindow inner;
  HWND hWndInner = inner.CreateMessageOnly();
  ASSERT_NE(nullptr, hWndInner);
  // The handler's 7 comes back even though the window died inside the handler.
  EXPECT_EQ(7, ::SendMessageW(hWndInner, WM_TEST_DESTROY, 0, 0));
  // m_finalHwnd was still null right after DestroyWindow returned inside the handler.
  EXPECT_FALSE(inner.m_finalBeforeHandlerReturned);
  EXPECT_EQ(hWndInner, inner.m_finalHwnd);

  // The object may delete itself there.
  bool destroyed = false;
  // On the heap, because OnFinalMessage deletes it. Nothing may use self once the window is
  // destroyed.
  auto* self = new CTestWindow;
  self->m_deleteAtFinal = true;
  self->m_destroyed = &destroyed;
  HWND hWndSelf = self->CreateMessageOnly();
  ASSERT_NE(nullptr, hWndSelf);
  ::DestroyWindow(hWndSelf);
  EXPECT_TRUE(destroyed);
}

TEST(CWindowImplTest, ExceptionInHandlerStaysInsideTheWindowProcedure) {
  CTestWindow window;
  ASSERT_NE(nullptr, window.CreateMessageOnly());
  // Default processing answers instead, and the window goes on working.
  EXPECT_EQ(0, window.SendMessage(WM_TEST_THROW));
  // The window still answers after the exception.
  EXPECT_EQ(reinterpret_cast<LRESULT>(&window), window.SendMessage(WM_TEST_PING));
  window.DestroyWindow();
}

// Has no window class of its own and only subclasses existing windows.
class CSubclasser : public CWindowImpl<CSubclasser> {
 public:
  BEGIN_MSG_MAP(CSubclasser)
  MESSAGE_HANDLER(WM_TEST_PING, OnPing)
  END_MSG_MAP()

  LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL&) { return 11; }
};

TEST(CWindowImplTest, SubclassRoutesThroughTheMapAndUnsubclassRestores) {
  CWindow plain;
  // A STATIC control keeps its text through its own window procedure, which the subclass must
  // still reach.
  ASSERT_NE(nullptr, plain.Create(L"STATIC", HWND_MESSAGE, nullptr, L"before"));
  CSubclasser subclasser;
  ASSERT_TRUE(subclasser.SubclassWindow(plain));
  // A second object of the same kind is refused on a window that one already subclasses.
  EXPECT_FALSE(CSubclasser().SubclassWindow(plain)) << "one object of a kind per window";
  EXPECT_EQ(11, plain.SendMessage(WM_TEST_PING));
  // Unhandled messages reach the control's own procedure.
  EXPECT_TRUE(plain.SetWindowText(L"after"));
  CStringW text;
  // GetWindowText returns the length, 5 for "after".
  EXPECT_EQ(5, plain.GetWindowText(text));
  EXPECT_STREQ(L"after", text.GetString());

  // UnsubclassWindow returns the handle, puts the control's procedure back and unbinds the object.
  EXPECT_EQ(plain.m_hWnd, subclasser.UnsubclassWindow());
  EXPECT_EQ(nullptr, subclasser.m_hWnd);
  // The control's own procedure now answers the ping with 0.
  EXPECT_EQ(0, plain.SendMessage(WM_TEST_PING));
  EXPECT_TRUE(plain.DestroyWindow());
}

class CCrackedWindow : public CWindowImpl<CCrackedWindow> {
 public:
  // BEGIN_MSG_MAP_EX lets crackers hand each handler its message's parameters unpacked and typed.
  BEGIN_MSG_MAP_EX(CCrackedWindow)
  MSG_WM_CREATE(OnCreate)
  MSG_WM_COPYDATA(OnCopyData)
  MSG_WM_CLOSE(OnClose)
  END_MSG_MAP()

  int OnCreate(LPCREATESTRUCT create) {
    // lpCreateParams carries Create's last argument.
    m_createParam = create->lpCreateParams;
    return 0;
  }
  BOOL OnCopyData(CWindow sender, PCOPYDATASTRUCT data) {
    m_sender = sender;
    // Exactly cbData bytes, so the payload's terminator is not among the 3 bytes.
    m_data.assign(static_cast<const char*>(data->lpData), data->cbData);
    return TRUE;
  }
  // Declines, so default processing of WM_CLOSE destroys the window.
  void OnClose() { SetMsgHandled(FALSE); }

  void* m_createParam = nullptr;
  HWND m_sender = nullptr;
  std::string m_data;
};

TEST(CWindowImplTest, CrackersUnpackParameters) {
  CCrackedWindow window;
  int marker = 0;
  // The final argument travels to WM_CREATE's CREATESTRUCT.
  ASSERT_NE(nullptr, window.Create(HWND_MESSAGE, nullptr, nullptr, 0, 0, 0U, &marker));
  EXPECT_EQ(&marker, window.m_createParam);
  char payload[] = "abc";
  // dwData 1 and a cbData of 3 bytes.
  COPYDATASTRUCT data = {1, 3, payload};
  EXPECT_EQ(TRUE,
            window.SendMessage(WM_COPYDATA, reinterpret_cast<WPARAM>(window.m_hWnd), reinterpret_cast<LPARAM>(&data)));
  EXPECT_EQ(window.m_hWnd, window.m_sender);
  EXPECT_EQ("abc", window.m_data);
  // Declined with SetMsgHandled(FALSE): default processing of WM_CLOSE destroys the window.
  HWND hWnd = window.m_hWnd;
  window.SendMessage(WM_CLOSE);
  EXPECT_FALSE(::IsWindow(hWnd));
}

TEST(CWindowTest, StylesAndText) {
  CTestWindow window;
  ASSERT_NE(nullptr, window.CreateMessageOnly());
  // The styles that CWindowImpl's default traits give when Create is passed none.
  EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS), window.GetStyle());
  // Removes WS_CLIPCHILDREN and adds WS_TABSTOP. It returns TRUE because the style changed.
  EXPECT_TRUE(window.ModifyStyle(WS_CLIPCHILDREN, WS_TABSTOP));
  EXPECT_FALSE(window.ModifyStyle(0, WS_TABSTOP)) << "no change";
  EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP), window.GetStyle());
  EXPECT_TRUE(window.SetWindowText(L"title"));
  CStringW text;
  window.GetWindowText(text);
  EXPECT_STREQ(L"title", text.GetString());
  window.DestroyWindow();
}

TEST(CWindowTest, CenterWindowCentresOnTheWorkAreaOrTheParent) {
  RECT popupRect = {0, 0, 200, 100};
  CWindow popup;
  // A top-level popup 200 x 100 pixels in size.
  ASSERT_NE(nullptr, popup.Create(L"STATIC", nullptr, popupRect, L"", WS_POPUP));
  ASSERT_TRUE(popup.CenterWindow());
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(popup, MONITOR_DEFAULTTONEAREST), &monitor));
  RECT placed;
  popup.GetWindowRect(&placed);
  // Centred on the nearest monitor's work area. With a work area 0..1920 wide, left is 960 - 100 =
  // 860.
  EXPECT_EQ((monitor.rcWork.left + monitor.rcWork.right) / 2 - 100, placed.left);
  EXPECT_EQ((monitor.rcWork.top + monitor.rcWork.bottom) / 2 - 50, placed.top);
  EXPECT_EQ(200, placed.right - placed.left);

  RECT childRect = {0, 0, 60, 20};
  CWindow child;
  // A child centres inside its parent's client area instead.
  ASSERT_NE(nullptr, child.Create(L"STATIC", popup, childRect, L"", WS_CHILD));
  ASSERT_TRUE(child.CenterWindow());
  RECT client;
  popup.GetClientRect(&client);
  child.GetWindowRect(&placed);
  popup.ScreenToClient(&placed);
  // The child is 60 pixels wide, so its left edge sits 30 pixels left of the client area's centre.
  EXPECT_EQ(client.right / 2 - 30, placed.left);
  EXPECT_EQ(client.bottom / 2 - 10, placed.top);
  // Destroying the popup destroys the child as well.
  popup.DestroyWindow();
}

class CTestDialog : public CDialogImpl<CTestDialog> {
 public:
  // The dialog template from atl_test_resource.h.
  enum { IDD = IDD_ATL_TEST_DIALOG };

  BEGIN_MSG_MAP(CTestDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
    m_hWndAtInit = m_hWnd;
    // Ends at once with lParam + 1, so the test can see that the init parameter came through.
    EndDialog(static_cast<int>(lParam) + 1);
    return TRUE;
  }
  void OnFinalMessage(HWND hWnd) override { m_finalHwnd = hWnd; }

  HWND m_hWndAtInit = nullptr;
  HWND m_finalHwnd = nullptr;
};

TEST(CDialogImplTest, DoModalRunsTheTemplateAndReturnsTheEndCode) {
  CTestDialog dialog;
  // 41 goes in as the init parameter and 42 comes out.
  EXPECT_EQ(42, dialog.DoModal(nullptr, 41));
  EXPECT_NE(nullptr, dialog.m_hWndAtInit);
  EXPECT_EQ(dialog.m_hWndAtInit, dialog.m_finalHwnd);
  // The object is unbound once the dialog is gone.
  EXPECT_EQ(nullptr, dialog.m_hWnd);
}

// ---------------------------------------------------------------------------------------------
// Lifetime messages and timers from where they must come

// Dispatches everything queued for this thread.
void DrainQueue() {
  // Dispatches without TranslateMessage. PeekMessageW also delivers messages sent from other
  // threads while it looks, so those get answered too.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

// The thread procedure. call points at the std::function that OnOtherThread passes, which lives
// until the thread ends because OnOtherThread waits for it.
DWORD WINAPI RunCall(void* call) {
  (*static_cast<const std::function<void()>*>(call))();
  return 0;
}

// Runs call on a thread of its own while this thread handles its messages.
void OnOtherThread(const std::function<void()>& call) {
  // The loop below wakes either when the thread ends or when input arrives. A message sent from
  // the new thread waits until this thread dispatches it, so waiting without draining would block
  // both threads.
  HANDLE thread = ::CreateThread(nullptr, 0, &RunCall, const_cast<std::function<void()>*>(&call), 0, nullptr);
  // In a void function, a failed ASSERT returns from it.
  ASSERT_NE(nullptr, thread);
  while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) DrainQueue();
  ::CloseHandle(thread);
}

// Counts what its map receives of destruction and timers, and its final message.
class CLifetimeWindow : public CWindowImpl<CLifetimeWindow> {
 public:
  // A class name of its own, separate from CTestWindow's.
  DECLARE_WND_CLASS(L"TavAtlLifetimeWindow")

  BEGIN_MSG_MAP(CLifetimeWindow)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_NCDESTROY, OnNcDestroy)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_TEST_PING, OnPing)
  END_MSG_MAP()

  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    ++m_destroys;
    return 0;
  }
  LRESULT OnNcDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    ++m_ncDestroys;
    // Declines, so the message continues to default processing.
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    m_ticks.push_back(wParam);
    return 0;
  }
  LRESULT OnPing(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(this); }
  // Counted so the tests can check it ran exactly once.
  void OnFinalMessage(HWND) override { ++m_finals; }

  int m_destroys = 0;
  int m_ncDestroys = 0;
  int m_finals = 0;
  std::vector<WPARAM> m_ticks;
};

// Copies of WM_DESTROY and WM_NCDESTROY, however delivered, change nothing; the real ones arrive.
TEST(CWindowImplTest, DestructionMessagesCountOnlyFromTheWindowsDestruction) {
  struct Forgery {
    const char* name;
    std::function<void(HWND, UINT)> deliver;
  };
  // Four ways to deliver a copy: sent from another thread, sent there as a notice, posted and
  // drained, and sent from this thread.
  const Forgery forgeries[] = {
      {"sent from another thread",
       [](HWND hWnd, UINT uMsg) { OnOtherThread([=] { ::SendMessageW(hWnd, uMsg, 0, 0); }); }},
      {"sent as a notice from another thread",
       [](HWND hWnd, UINT uMsg) { OnOtherThread([=] { ::SendNotifyMessageW(hWnd, uMsg, 0, 0); }); }},
      {"posted",
       [](HWND hWnd, UINT uMsg) {
         ::PostMessageW(hWnd, uMsg, 0, 0);
         DrainQueue();
       }},
      {"sent from its own thread", [](HWND hWnd, UINT uMsg) { ::SendMessageW(hWnd, uMsg, 0, 0); }},
  };
  CLifetimeWindow window;
  HWND hWnd = window.Create(HWND_MESSAGE);
  ASSERT_NE(nullptr, hWnd);
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.name);
    // Both destruction messages for each way, delivered to a live window.
    for (UINT uMsg : {WM_DESTROY, WM_NCDESTROY}) forgery.deliver(hWnd, uMsg);
    EXPECT_EQ(0, window.m_destroys);
    EXPECT_EQ(0, window.m_ncDestroys);
    EXPECT_EQ(0, window.m_finals);
    EXPECT_EQ(hWnd, window.m_hWnd);
    // Still bound and still answering after every copy.
    EXPECT_EQ(reinterpret_cast<LRESULT>(&window), ::SendMessageW(hWnd, WM_TEST_PING, 0, 0));
  }
  ::DestroyWindow(hWnd);
  // After four rounds of copies, the real destruction reaches OnFinalMessage exactly once.
  EXPECT_EQ(1, window.m_finals);

  // Every real destruction, also one the system makes, reaches the map once.
  struct Destruction {
    const char* name;
    bool asChild;
    std::function<void(HWND window, HWND parent)> destroy;
  };
  // The close request from the other thread is answered while this thread pumps, and WM_CLOSE's
  // default processing destroys the window on this thread.
  const Destruction destructions[] = {
      {"DestroyWindow", false, [](HWND hWnd, HWND) { ::DestroyWindow(hWnd); }},
      {"a close request sent from another thread, which default processing turns into DestroyWindow", false,
       [](HWND hWnd, HWND) { OnOtherThread([=] { ::SendMessageW(hWnd, WM_CLOSE, 0, 0); }); }},
      {"the parent's destruction", true, [](HWND, HWND parent) { ::DestroyWindow(parent); }},
  };
  for (const Destruction& destruction : destructions) {
    SCOPED_TRACE(destruction.name);
    CTestWindow parent;
    ASSERT_NE(nullptr, parent.CreateMessageOnly());
    CLifetimeWindow destroyed;
    // As a child, it is destroyed by its parent's destruction. Otherwise it is a message-only
    // window on its own.
    HWND hDestroyed = destruction.asChild ? destroyed.Create(parent, nullptr, nullptr, WS_CHILD)
                                          : destroyed.Create(HWND_MESSAGE);
    ASSERT_NE(nullptr, hDestroyed);
    destruction.destroy(hDestroyed, parent);
    EXPECT_FALSE(::IsWindow(hDestroyed));
    EXPECT_EQ(1, destroyed.m_destroys);
    EXPECT_EQ(1, destroyed.m_ncDestroys);
    EXPECT_EQ(1, destroyed.m_finals);
    EXPECT_EQ(nullptr, destroyed.m_hWnd);
    // The third case has already destroyed the parent.
    if (parent.m_hWnd) parent.DestroyWindow();
  }
}

// Handles this thread's messages until done() or timeoutMs; done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  // The deadline in milliseconds. The 64-bit tick count does not wrap.
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  while (!done()) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    DrainQueue();
  }
  return true;
}

// A window on a thread of its own, as another program's is; Close has its thread destroy it.
class CForeignWindow {
 public:
  // The window's own thread creates it, so its messages are handled there and not on the test
  // thread.
  CForeignWindow() {
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this, ready] {
      m_hWnd = ::CreateWindowExW(0, L"Static", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
      ::SetEvent(ready);
      MSG msg;
      while (::IsWindow(m_hWnd) && ::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    });
    ::WaitForSingleObject(ready, INFINITE);
    ::CloseHandle(ready);
  }
  ~CForeignWindow() {
    // Close may have run already. Posting to a destroyed window then fails and the thread has
    // already ended, so join returns.
    Close();
    m_thread.join();
  }
  CForeignWindow(const CForeignWindow&) = delete;
  CForeignWindow& operator=(const CForeignWindow&) = delete;

  // Its thread destroys it (and everything under it) and ends.
  void Close() { ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0); }

  HWND m_hWnd = nullptr;

 private:
  std::thread m_thread;
};

// A window of the base under a window of another thread: copies of its destruction messages
// change nothing, however delivered, and the real destruction that the other thread begins, which
// passes no hook of this one, reaches the map once, with the object unbound and the thread's
// hooks gone.
TEST(CWindowImplTest, ADestructionBegunByAnAncestorOfAnotherThreadArrivesOnce) {
  // The id of the window's own timer.
  constexpr UINT_PTR kMark = 7;
  for (bool reparented : {false, true}) {
    SCOPED_TRACE(reparented ? "made a child by SetParent" : "created as a child");
    CForeignWindow parent;
    ASSERT_NE(nullptr, parent.m_hWnd);
    CLifetimeWindow window;
    const HWND hWnd =
        reparented ? window.Create(HWND_MESSAGE) : window.Create(parent.m_hWnd, nullptr, nullptr, WS_CHILD);
    ASSERT_NE(nullptr, hWnd);
    if (reparented) ::SetParent(hWnd, parent.m_hWnd);
    // Either way, the other thread's window is now the parent.
    ASSERT_EQ(parent.m_hWnd, ::GetAncestor(hWnd, GA_PARENT));

    for (UINT uMsg : {WM_DESTROY, WM_NCDESTROY}) {
      ::PostMessageW(hWnd, uMsg, 0, 0);
      ::SendMessageW(hWnd, uMsg, 0, 0);
      // This copy is sent while this thread pumps, so it is delivered here.
      OnOtherThread([=] { ::SendMessageW(hWnd, uMsg, 0, 0); });
    }
    // By the window's own timer, which falls due after them, every look whether the window is
    // gone has been taken.
    ASSERT_NE(0u, window.SetTimer(kMark, 200));
    ASSERT_TRUE(PumpUntil([&] { return !window.m_ticks.empty(); }, 30000));
    window.KillTimer(kMark);
    EXPECT_EQ(0, window.m_destroys);
    EXPECT_EQ(0, window.m_ncDestroys);
    EXPECT_EQ(0, window.m_finals);
    EXPECT_EQ(hWnd, window.m_hWnd);
    EXPECT_EQ(reinterpret_cast<LRESULT>(&window), ::SendMessageW(hWnd, WM_TEST_PING, 0, 0));

    // Destruction begins on the other thread. PumpUntil below handles this thread's messages until
    // OnFinalMessage has run.
    parent.Close();
    EXPECT_TRUE(PumpUntil([&] { return window.m_finals != 0; }, 30000)) << "the destruction never arrived";
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(1, window.m_destroys);
    EXPECT_EQ(1, window.m_ncDestroys);
    EXPECT_EQ(1, window.m_finals);
    EXPECT_EQ(nullptr, window.m_hWnd);
    EXPECT_FALSE(CAtlThreadWatch::IsWatching());
  }
}

// Bumped by CountForgedCall. It stays 0 as long as no forged timer procedure runs.
int g_forgedTimerCalls = 0;
// A timer procedure that was never given to any SetTimer.
void CALLBACK CountForgedCall(HWND, UINT, UINT_PTR, DWORD) { ++g_forgedTimerCalls; }

TEST(CWindowImplTest, OnlyADueTimerTheWindowSetReachesTheMap) {
  constexpr UINT_PTR kLate = 1;   // set, not due for a minute
  constexpr UINT_PTR kSoon = 2;   // set, due after the forgeries even on a loaded machine
  constexpr UINT_PTR kUnset = 3;  // never set
  CLifetimeWindow window;
  ASSERT_NE(nullptr, window.Create(HWND_MESSAGE));
  // Due after 60 s.
  ASSERT_NE(0u, window.SetTimer(kLate, 60000));
  // Due after 3 s.
  ASSERT_NE(0u, window.SetTimer(kSoon, 3000));
  // Each forgery posts one copy, sends another from a thread of its own, then drains the posted
  // one.
  auto forge = [&](UINT_PTR id) {
    ::PostMessageW(window, WM_TIMER, id, 0);
    OnOtherThread([&] { ::SendMessageW(window, WM_TIMER, id, 0); });
    DrainQueue();
  };
  for (UINT_PTR id : {kLate, kSoon, kUnset}) forge(id);
  // None of the three reaches the map: kLate and kSoon are not due yet, and kUnset was never set.
  EXPECT_TRUE(window.m_ticks.empty());
  // A timer procedure that no SetTimer of this thread was given is not called, to the window or
  // to the thread.
  ::PostMessageW(window, WM_TIMER, kSoon, reinterpret_cast<LPARAM>(&CountForgedCall));
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_TIMER, kSoon, reinterpret_cast<LPARAM>(&CountForgedCall));
  DrainQueue();
  EXPECT_EQ(0, g_forgedTimerCalls);

  // The real tick comes; a copy right behind it is early for the next one.
  MSG msg;
  while (window.m_ticks.empty() && ::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  // The real kSoon tick, about 3 s after SetTimer, is the only one recorded.
  EXPECT_EQ(std::vector<WPARAM>{kSoon}, window.m_ticks);
  forge(kSoon);
  // A copy just after the real tick is early for the next tick, 3 s later, so nothing is added.
  EXPECT_EQ(std::vector<WPARAM>{kSoon}, window.m_ticks);

  // Killed, a timer takes no copy however late.
  window.KillTimer(kLate);
  window.KillTimer(kSoon);
  // Cleared so that any late copy would show up.
  window.m_ticks.clear();
  for (UINT_PTR id : {kLate, kSoon}) forge(id);
  EXPECT_TRUE(window.m_ticks.empty());
  window.DestroyWindow();
}

// A window without the base, whose timer counts what the system makes; its other timer keeps
// the thread busy for a spell just before each of the counted timers' ticks.
class CBareTimerWindow {
 public:
  // Its ticks sleep for a spell.
  static constexpr UINT_PTR kBusy = 1;
  // Its ticks are counted.
  static constexpr UINT_PTR kCounted = 2;

  CBareTimerWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TavAtlBareTimerWindow";
    ::RegisterClassW(&windowClass);
    m_hWnd = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // Destroying the window also ends its timers.
  ~CBareTimerWindow() { ::DestroyWindow(m_hWnd); }
  CBareTimerWindow(const CBareTimerWindow&) = delete;
  CBareTimerWindow& operator=(const CBareTimerWindow&) = delete;

  HWND m_hWnd;
  int m_ticks = 0;

 private:
  // Half the spells long (60-80 ms), half short (0-10 ms), in an order fixed by the seed: a late
  // tick is often followed by one on time.
  DWORD NextSpell() {
    // A linear congruential step, taken modulo 2^32 through unsigned wrap-around.
    m_seed = m_seed * 1103515245u + 12345u;
    // Bits 16 to 30 of the state, giving 0..32767.
    const unsigned draw = (m_seed >> 16) & 0x7FFF;
    // An odd draw gives 60 + (draw >> 1) % 21, which is 60..80 ms. An even draw gives (draw >> 1)
    // % 11, which is 0..10 ms. So draw 5 gives 62 ms and draw 4 gives 2 ms.
    return (draw & 1) ? 60 + (draw >> 1) % 21 : (draw >> 1) % 11;
  }
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<CBareTimerWindow*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg != WM_TIMER || window == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    if (wParam == kCounted) ++window->m_ticks;
    if (wParam == kBusy) ::Sleep(window->NextSpell());
    return 0;
  }

  unsigned m_seed = 20240607u;
};

// A periodic timer of the base takes every tick the system makes, also the ones on time after a
// late one: a window of the base and a bare window with the same period on one thread, which is
// busy for a while before each of their ticks. The system's ticks for the window of the base are
// counted as the loop takes them (under load the system merges ticks of the two windows apart).
TEST(CWindowImplTest, APeriodicTimerLosesNoTickToBusySpells) {
  // All three timers share this period.
  constexpr UINT kPeriodMs = 100;
  // Enough ticks that spells land before many of them.
  constexpr int kTicks = 40;
  CBareTimerWindow bare;
  ASSERT_NE(nullptr, bare.m_hWnd);
  CLifetimeWindow window;
  ASSERT_NE(nullptr, window.Create(HWND_MESSAGE));
  // Set in this order, each timer falls due just after the one before it, every period.
  ASSERT_NE(0u, ::SetTimer(bare.m_hWnd, CBareTimerWindow::kBusy, kPeriodMs, nullptr));
  ASSERT_NE(0u, ::SetTimer(bare.m_hWnd, CBareTimerWindow::kCounted, kPeriodMs, nullptr));
  // Set last, so the base window's timer falls due right after the bare window's two.
  ASSERT_NE(0u, window.SetTimer(1, kPeriodMs));
  int made = 0;
  MSG msg;
  while (bare.m_ticks < kTicks) {
    // GetMessageW returns 0 on WM_QUIT and -1 on failure, and either ends the run.
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
    // Counted before dispatch, as the system made them, whatever the map then does with them.
    if (msg.message == WM_TIMER && msg.hwnd == window.m_hWnd) ++made;
    ::DispatchMessageW(&msg);
  }
  ::KillTimer(bare.m_hWnd, CBareTimerWindow::kBusy);
  ::KillTimer(bare.m_hWnd, CBareTimerWindow::kCounted);
  window.KillTimer(1);
  // Every timer message the loop took for the window reached its map.
  EXPECT_EQ(made, static_cast<int>(window.m_ticks.size()));
  // The two windows' counts part only at the ends, and where the system merged ticks.
  EXPECT_GE(made, kTicks * 3 / 4);
  window.DestroyWindow();
}

TEST(CAtlTimerScheduleTest, FiresOncePerPeriodAndOnlyWhenSet) {
  CAtlTimerSchedule schedule;
  // The third argument of Set acts as the time it was set: after Set(2, 100, 5000), 5010 is early
  // and 5100 is due. Fire(id, now, age) answers whether a tick at now is due, and a tick it
  // accepts counts as the last one.
  ASSERT_TRUE(schedule.Set(1, 1000, 0));
  ASSERT_TRUE(schedule.Set(2, 0, 0));  // the system's shortest period, 10 ms
  ASSERT_TRUE(schedule.Set(4, 100, 0));
  struct Step {
    UINT_PTR id;
    ULONGLONG now;
    bool fires;
    ULONGLONG age = 0;  // how long before now the system took the tick
  } const steps[] = {
      {1, 900, false},  // early by more than the slack
      {1, 950, true},   // within 50 ms of due
      {1, 960, false},  // a period has not passed since
      {1, 1950, true},  // due again
      {2, 4, false},    // the slack of a short period is half of it
      {2, 5, true},
      {3, 5000, false},  // never set
      // The system keeps its period from when the timer was set, whenever a tick is handled.
      {4, 100, true},
      {4, 270, true},    // late: the thread was busy
      {4, 300, true},    // the next one on time
      {4, 310, false},   // a copy right behind it
      {4, 1020, true},   // after a long busy spell
      {4, 1030, false},  // the periods it missed are not owed
      {4, 1100, true},
      {4, 1310, true, 20},  // taken at 1290, handled late
      {4, 1311, true},      // the system's tick of 1300
      {4, 1320, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "timer " << step.id << " at " << step.now);
    // age defaults to 0 for steps that leave it out.
    EXPECT_EQ(step.fires, schedule.Fire(step.id, step.now, step.age));
  }
  schedule.Kill(1);
  // A killed timer never fires, however late.
  EXPECT_FALSE(schedule.Fire(1, 100000));
  // Set again, it starts over.
  ASSERT_TRUE(schedule.Set(2, 100, 5000));
  // Only 10 ms after it was set again, so early.
  EXPECT_FALSE(schedule.Fire(2, 5010));
  EXPECT_TRUE(schedule.Fire(2, 5100));
}

// ---------------------------------------------------------------------------------------------
// Message loop

class CRecordingFilter : public CMessageFilter {
 public:
  // Keeps a reference to log, which must outlive the filter.
  CRecordingFilter(const char* name, UINT swallow, std::vector<std::string>& log)
      : m_name(name), m_swallow(swallow), m_log(log) {}
  BOOL PreTranslateMessage(MSG* pMsg) override {
    // Messages below WM_APP, including the loop's own, are neither logged nor swallowed.
    if (pMsg->message < WM_APP) return FALSE;
    // Logged as the filter's name and the offset from WM_APP, so WM_TEST_SWALLOWED (WM_APP + 8) is
    // "newer:8".
    m_log.push_back(m_name + ":" + std::to_string(pMsg->message - WM_APP));
    // TRUE keeps the message from later filters and from dispatch.
    return pMsg->message == m_swallow;
  }

 private:
  std::string m_name;
  UINT m_swallow;
  std::vector<std::string>& m_log;
};

// On the loop's first idle turn, posts a message the newest filter swallows, then one that ends
// the loop with code 42.
class CPostOnIdle : public CIdleHandler {
 public:
  explicit CPostOnIdle(HWND hWnd) : m_hWnd(hWnd) {}
  BOOL OnIdle() override {
    // Only on the first idle turn. Later idle turns post nothing.
    if (!m_posted) {
      ::PostMessageW(m_hWnd, WM_TEST_SWALLOWED, 0, 0);
      ::PostMessageW(m_hWnd, WM_TEST_QUIT, 42, 0);
      m_posted = true;
    }
    // FALSE tells the loop there is no more idle work.
    return FALSE;
  }

 private:
  HWND m_hWnd;
  bool m_posted = false;
};

TEST(CMessageLoopTest, FiltersNewestFirstAndRunReturnsTheQuitCode) {
  CTestWindow window;
  ASSERT_NE(nullptr, window.CreateMessageOnly());
  std::vector<std::string> log;
  // 0 is below WM_APP, so this filter swallows nothing it would log.
  CRecordingFilter older("older", 0, log);
  CRecordingFilter newer("newer", WM_TEST_SWALLOWED, log);
  CPostOnIdle idle(window);
  CMessageLoop loop;
  ASSERT_TRUE(loop.AddMessageFilter(&older));
  ASSERT_TRUE(loop.AddMessageFilter(&newer));
  ASSERT_TRUE(loop.AddIdleHandler(&idle));
  ASSERT_TRUE(_Module.AddMessageLoop(&loop));
  EXPECT_FALSE(_Module.AddMessageLoop(&loop)) << "one loop per thread";
  EXPECT_EQ(&loop, _Module.GetMessageLoop());
  CMessageLoop* otherThreadsLoop = &loop;
  // Loops are kept per thread, so a fresh thread sees none.
  std::thread([&] { otherThreadsLoop = _Module.GetMessageLoop(); }).join();
  EXPECT_EQ(nullptr, otherThreadsLoop);

  // Run returns WM_QUIT's wParam.
  EXPECT_EQ(42, loop.Run());

  // newer sees WM_TEST_SWALLOWED (8) first and swallows it, so older never sees it. WM_TEST_QUIT
  // (7) passes both filters, the newest first.
  const std::vector<std::string> expectedLog = {"newer:8", "newer:7", "older:7"};
  EXPECT_EQ(expectedLog, log);
  // Only the quit message was dispatched to the window.
  EXPECT_EQ(std::vector<UINT>{WM_TEST_QUIT}, window.m_seen);
  EXPECT_TRUE(_Module.RemoveMessageLoop());
  EXPECT_EQ(nullptr, _Module.GetMessageLoop());
  EXPECT_TRUE(loop.RemoveMessageFilter(&newer));
  // Removing the same filter twice fails the second time.
  EXPECT_FALSE(loop.RemoveMessageFilter(&newer));
  window.DestroyWindow();
}

TEST(CMessageLoopTest, OnAThreadWithoutWindowsOfTheBaseATimerProcedureNobodySetIsNotCalled) {
  // Reset before use, since the helper's counter is shared.
  tavtest::ForgedTimerCalls() = 0;
  OnOtherThread([] {
    // A plain window that handles nothing itself.
    tavtest::CMessageWindow window([](UINT, WPARAM, LPARAM) { return false; });
    ASSERT_NE(nullptr, window.Get());
    ASSERT_TRUE(tavtest::PostForgedTimers(window.Get(), ::GetCurrentThreadId()));
    // WM_QUIT comes once every message posted before it was taken.
    ::PostQuitMessage(3);
    CMessageLoop loop;
    // Run returns the quit code once the forged timers posted ahead of WM_QUIT have been taken.
    EXPECT_EQ(3, loop.Run());
  });
  // None of the forged timer procedures ran.
  EXPECT_EQ(0, tavtest::ForgedTimerCalls().load());
}

TEST(CAppModuleTest, TermUnregistersTheWindowClassesAndCreateRegistersAgain) {
  CTestWindow window;
  ASSERT_NE(nullptr, window.CreateMessageOnly());
  // Destroying the window leaves its class registered.
  window.DestroyWindow();
  WNDCLASSEXW info = {};
  info.cbSize = sizeof(info);
  HINSTANCE instance = _Module.GetModuleInstance();
  ASSERT_TRUE(::GetClassInfoExW(instance, L"TavAtlTestWindow", &info));

  // Term unregisters the window classes.
  _Module.Term();
  EXPECT_FALSE(::GetClassInfoExW(instance, L"TavAtlTestWindow", &info));
  // Init with the same instance. The next Create must register the class again.
  ASSERT_EQ(S_OK, _Module.Init(nullptr, instance));
  ASSERT_NE(nullptr, window.CreateMessageOnly());
  // Binding works again after the class is registered anew.
  EXPECT_EQ(reinterpret_cast<LRESULT>(&window), window.SendMessage(WM_TEST_PING));
  window.DestroyWindow();
}

// ---------------------------------------------------------------------------------------------
// Event sinks

constexpr IID kTestEvents = {0x0d8b5c1e, 0x2f7a, 0x4c61, {0x9a, 0x53, 0x61, 0x7e, 0x0b, 0x42, 0xd1, 0x9c}};
// WPARAM, LPARAM and HWND travel as unsigned integers of pointer width: VT_UI8 in 64-bit builds
// and VT_UI4 in 32-bit ones.
constexpr VARTYPE kPointerVt = sizeof(void*) == 8 ? VT_UI8 : VT_UI4;

// Matches OnCommand: stdcall, answers VT_I4, and takes four arguments (UINT, WPARAM, LPARAM and
// IDispatch*).
_ATL_FUNC_INFO kCommandInfo = {CC_STDCALL, VT_I4, 4, {VT_UI4, kPointerVt, kPointerVt, VT_DISPATCH}};
// Matches OnText: a BSTR, a VT_BOOL delivered as a bool, and a window handle.
_ATL_FUNC_INFO kTextInfo = {CC_STDCALL, VT_I4, 3, {VT_BSTR, VT_BOOL, kPointerVt}};
// Matches OnThrow: no arguments and no result.
_ATL_FUNC_INFO kNoArgumentsInfo = {CC_STDCALL, VT_EMPTY, 0, {}};

// This object is sink 1, so entries with another sink id are not answered through it.
class CTestSink : public IDispEventSimpleImpl<1, CTestSink, &kTestEvents> {
 public:
  // The entry for sink 2 maps DISPID 4 for another sink of the class, so this sink answers DISPID
  // 4 with DISP_E_MEMBERNOTFOUND.
  BEGIN_SINK_MAP(CTestSink)
  SINK_ENTRY_INFO(1, kTestEvents, 1, &CTestSink::OnCommand, &kCommandInfo)
  SINK_ENTRY_INFO(1, kTestEvents, 2, &CTestSink::OnText, &kTextInfo)
  SINK_ENTRY_INFO(1, kTestEvents, 3, &CTestSink::OnThrow, &kNoArgumentsInfo)
  SINK_ENTRY_INFO(2, kTestEvents, 4, &CTestSink::OnThrow, &kNoArgumentsInfo)
  END_SINK_MAP()

  virtual HRESULT __stdcall OnCommand(UINT message, WPARAM wParam, LPARAM lParam, IDispatch* source) {
    // %Iu and %Id print the pointer-sized values in full. The returned 7 becomes the VT_I4 result.
    m_record.Format(L"command %u %Iu %Id %p", message, wParam, lParam, source);
    return 7;
  }
  LONG __stdcall OnText(BSTR text, bool flag, HWND hWnd) {
    m_record.Format(L"text %s %d %p", text, flag ? 1 : 0, hWnd);
    return static_cast<LONG>(::SysStringLen(text));
  }
  // Invoke turns the exception into DISP_E_EXCEPTION.
  void __stdcall OnThrow() { throw std::runtime_error("handler failure"); }

  CStringW m_record;
};

struct InvokeCase {
  const char* name;
  DISPID dispid;
  std::vector<CComVariant> arguments;  // in the handler's order
  HRESULT expectedHr;
  CStringW expectedRecord;
  LONG expectedResult;
  // The index in rgvarg of the argument that failed to convert.
  UINT expectedArgErr;
};

// Formats a pointer with %p, as the handlers do, so the expectations match their text.
CStringW Described(const wchar_t* format, const void* pointer) {
  CStringW text;
  text.Format(format, pointer);
  return text;
}

TEST(IDispEventSimpleImplTest, InvokeConvertsArgumentsToTheHandlersTypes) {
  CTestSink sink;
  // Only its IDispatch is used.
  CTestSink source;  // some IDispatch to pass along
  IDispatch* dispatch = &source;
  // A pointer-sized value: above 32 bits on x86_64 (VT_UI8), 32 bits on i686 (VT_UI4).
  const UINT_PTR pointerValue = static_cast<UINT_PTR>(0xFEDCBA9876543210ULL);
  const HWND hWnd = reinterpret_cast<HWND>(pointerValue);
  CStringW exact;
  // wParam printed in full and an lParam of 5.
  exact.Format(L"command 273 %Iu 5 %p", pointerValue, dispatch);
  CStringW coerced;
  // The string "12" and the short 6, converted to the handler's types.
  coerced.Format(L"command 273 12 6 %p", dispatch);
  const InvokeCase cases[] = {
      {"exact types",
       1,
       {CComVariant(273u), CComVariant(pointerValue), CComVariant(static_cast<UINT_PTR>(5)), CComVariant(dispatch)},
       S_OK,
       exact,
       7,
       0},
      {"coerced from other types",
       1,
       {CComVariant(273), CComVariant(L"12"), CComVariant(static_cast<short>(6)),
        CComVariant(static_cast<IUnknown*>(dispatch))},
       S_OK,
       coerced,
       7,
       0},
      {"text, bool and window handle",
       2,
       {CComVariant(L"h\u00e9llo"), CComVariant(true), CComVariant(pointerValue)},
       S_OK,
       Described(L"text h\u00e9llo 1 %p", hWnd),
       5,
       0},
      {"bool from an integer",
       2,
       {CComVariant(L""), CComVariant(1), CComVariant(static_cast<UINT_PTR>(0))},
       S_OK,
       Described(L"text  1 %p", nullptr),
       0,
       0},
      {"text where a number is due",
       1,
       {CComVariant(L"abc"), CComVariant(pointerValue), CComVariant(pointerValue), CComVariant(dispatch)},
       DISP_E_TYPEMISMATCH,
       CStringW(),
       -1,
       3},
      {"too few arguments",
       1,
       {CComVariant(1u), CComVariant(pointerValue), CComVariant(pointerValue)},
       DISP_E_BADPARAMCOUNT,
       CStringW(),
       -1,
       0},
      {"unknown DISPID", 99, {}, DISP_E_MEMBERNOTFOUND, CStringW(), -1, 0},
      {"DISPID of another sink of the class", 4, {}, DISP_E_MEMBERNOTFOUND, CStringW(), -1, 0},
      {"handler throws", 3, {}, DISP_E_EXCEPTION, CStringW(), -1, 0},
  };
  for (const InvokeCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink.m_record.Empty();
    // DISPPARAMS lists arguments last first, so the table's order is reversed. In the
    // type-mismatch case the bad argument is the handler's first, which ends up last in rgvarg, at
    // index 3.
    std::vector<VARIANT> reversed(c.arguments.rbegin(), c.arguments.rend());
    // rgvarg is null when there are no arguments, and there are no named arguments.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    CComVariant result;
    UINT argErr = 0;
    EXCEPINFO excepInfo = {};
    HRESULT hr =
        sink.Invoke(c.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &excepInfo, &argErr);
    EXPECT_EQ(c.expectedHr, hr);
    EXPECT_EQ(c.expectedArgErr, argErr);
    EXPECT_STREQ(c.expectedRecord.GetString(), sink.m_record.GetString());
    // -1 marks a case where no result is written, so result stays VT_EMPTY.
    if (c.expectedResult >= 0) {
      EXPECT_EQ(VT_I4, result.vt);
      EXPECT_EQ(c.expectedResult, result.lVal);
    } else {
      EXPECT_EQ(VT_EMPTY, result.vt);
    }
  }
}

TEST(IDispEventSimpleImplTest, AnswersItsInterfacesWithoutCounting) {
  CTestSink sink;
  void* pointer = nullptr;
  EXPECT_EQ(S_OK, sink.QueryInterface(kTestEvents, &pointer));
  // Asked for its event interface, the sink answers with its IDispatch.
  EXPECT_EQ(static_cast<IDispatch*>(&sink), pointer);
  EXPECT_EQ(S_OK, sink.QueryInterface(IID_IUnknown, &pointer));
  EXPECT_EQ(E_NOINTERFACE, sink.QueryInterface(IID_IConnectionPoint, &pointer));
  // A refused query leaves the out pointer null.
  EXPECT_EQ(nullptr, pointer);
  // AddRef and Release answer 1 and count nothing. This sink lives on the stack and is never
  // deleted through them.
  EXPECT_EQ(1u, sink.AddRef());
  EXPECT_EQ(1u, sink.Release());
}

// A source of kTestEvents with one connection point that takes one sink.
class ATL_NO_VTABLE CTestSource : public CComObjectRootEx<CComSingleThreadModel>,
                                  public IConnectionPointContainer,
                                  public IConnectionPoint {
 public:
  BEGIN_COM_MAP(CTestSource)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IConnectionPoint)
  END_COM_MAP()

  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override {
    *ppEnum = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
    *ppCP = nullptr;
    // Only kTestEvents has a connection point, and that point is this object.
    if (!::IsEqualGUID(riid, kTestEvents)) return CONNECT_E_NOCONNECTION;
    *ppCP = this;
    // The returned pointer carries a reference of its own.
    AddRef();
    return S_OK;
  }
  STDMETHOD(GetConnectionInterface)(IID* pIID) override {
    *pIID = kTestEvents;
    return S_OK;
  }
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override {
    *ppCPC = this;
    AddRef();
    return S_OK;
  }
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override {
    // Holds one sink at a time, so a second Advise is refused.
    if (m_sink) return CONNECT_E_ADVISELIMIT;
    // The sink is held through its kTestEvents interface, and m_sink owns that reference.
    HRESULT hr = pUnkSink->QueryInterface(kTestEvents, reinterpret_cast<void**>(&m_sink));
    if (FAILED(hr)) return CONNECT_E_CANNOTCONNECT;
    *pdwCookie = kCookie;
    return S_OK;
  }
  STDMETHOD(Unadvise)(DWORD dwCookie) override {
    // Accepts only the cookie that Advise gave, and only while a sink is held.
    if (dwCookie != kCookie || !m_sink) return CONNECT_E_NOCONNECTION;
    m_sink.Release();
    return S_OK;
  }
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override {
    *ppEnum = nullptr;
    return E_NOTIMPL;
  }

  // Fires DISPID 3 (no arguments); E_FAIL without a sink.
  HRESULT FireThrowingEvent() {
    if (!m_sink) return E_FAIL;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // DISPID 3 maps to OnThrow, so a sink that is reached answers DISP_E_EXCEPTION.
    return m_sink->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  }

  // Advise hands out this cookie every time.
  static constexpr DWORD kCookie = 0x51;
  CComPtr<IDispatch> m_sink;
};

TEST(AtlAdviseTest, ConnectsThroughTheConnectionPointAndRefusesWhatDoesNotFit) {
  CComObject<CTestSource>* object = nullptr;
  ASSERT_EQ(S_OK, CComObject<CTestSource>::CreateInstance(&object));
  // The last reference to the source. It goes when the test ends.
  CComPtr<IUnknown> source(static_cast<IConnectionPointContainer*>(object));
  CTestSink sink;

  // DispEventAdvise asks the container for kTestEvents' connection point and advises the sink
  // there.
  ASSERT_EQ(S_OK, sink.DispEventAdvise(source));
  EXPECT_EQ(CTestSource::kCookie, sink.m_dwEventCookie);
  // DISP_E_EXCEPTION shows that Invoke reached OnThrow.
  EXPECT_EQ(DISP_E_EXCEPTION, object->FireThrowingEvent()) << "the sink was reached";
  // Unadvise uses the cookie kept in m_dwEventCookie.
  EXPECT_EQ(S_OK, sink.DispEventUnadvise(source));
  EXPECT_EQ(E_FAIL, object->FireThrowingEvent()) << "no sink any more";

  DWORD cookie = 0;
  const IID otherEvents = IID_IDispatch;
  // There is no connection point for IID_IDispatch here.
  EXPECT_EQ(CONNECT_E_NOCONNECTION, AtlAdvise(source, &sink, otherEvents, &cookie));
  // The sink does not answer IConnectionPointContainer.
  EXPECT_EQ(E_NOINTERFACE, AtlAdvise(&sink, &sink, kTestEvents, &cookie)) << "not a connection point container";
  EXPECT_EQ(E_INVALIDARG, AtlAdvise(nullptr, &sink, kTestEvents, &cookie));
  // No sink is held after the unadvise above, so any cookie is refused.
  EXPECT_EQ(CONNECT_E_NOCONNECTION, AtlUnadvise(source, kTestEvents, 12345));
}

}  // namespace
