/*
 * Checks the message classes against the channel's text form. For every catalogue row, a message
 * with distinct non-zero values is packed, serialised, read back from the text alone and unpacked,
 * and it must match the sent message member by member. Unpacking a message that has no parameters
 * must reset every member to 0 or empty. A second test pins the exact parameter texts of the
 * messages that open a page process's conversation, so a change in member order or in the text
 * form shows up.
 */
#include "core/channel/ipc_messages.h"

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Copies exactly GetLength characters, so the comparison sees the whole text even where a NUL
// would have ended a C string.
std::wstring Wide(const CString& text) { return std::wstring(text.GetString(), static_cast<size_t>(text.GetLength())); }

std::vector<std::wstring> ParamsOf(const CParasHelper& paras) {
  std::vector<std::wstring> params;
  for (int i = 0; i < paras.GetParamCount(); ++i) params.push_back(Wide(paras.GetParam(i)));
  return params;
}

// Distinct values for member i of each type, chosen where the text forms are fragile: the high
// bit of 32-bit values, negative numbers, characters outside the basic plane; none is 0 or empty.
void Fill(C_DWORD& m, int i) { m = C_DWORD(0x80000000u + static_cast<DWORD>(i)); }
// Casting through LONG sign-extends the 32-bit pattern to the pointer width, so a set high bit
// makes the handle negative as a LONG_PTR.
void Fill(C_HWND& m, int i) { m = C_HWND((HWND)(LONG_PTR)(LONG)(0x80010000u + static_cast<DWORD>(i))); }
void Fill(C_int& m, int i) { m = C_int(-1000 - i); }
void Fill(C_BOOL& m, int i) { m = C_BOOL(1 + i); }
void Fill(C_LONG& m, int i) { m = C_LONG(-70000 - i); }
void Fill(C_LPBOOL& m, int i) { m = C_LPBOOL((LPBOOL)(LONG_PTR)(0x1000 + i)); }
void Fill(C_LPDISPATCH& m, int i) { m = C_LPDISPATCH((LPDISPATCH)(LONG_PTR)(0x2000 + i)); }
void Fill(C_double& m, int i) { m = C_double(0.5 + i); }
void Fill(C_CString& m, int i) { m = C_CString(CString(L"\U0001F3AC text ") + static_cast<wchar_t>(L'a' + i)); }
void Fill(C_LPCTSTR& m, int i) { m = C_LPCTSTR(CString(L"\u4E2D path ") + static_cast<wchar_t>(L'a' + i)); }

template <typename Param>
void ExpectZeroOrEmpty(const Param& m, size_t index) {
  // Text members are checked for emptiness; every other type is compared with a value-initialised
  // value of the type GetValue returns.
  if constexpr (std::is_base_of_v<CLASS_DATATYPE_BASE_CString, Param>) {
    EXPECT_TRUE(m.GetValue().IsEmpty()) << "member " << index;
  } else {
    EXPECT_TRUE(m.GetValue() == decltype(m.GetValue()){}) << "member " << index;
  }
}

template <typename Param>
void ExpectSameValue(const Param& expected, const Param& actual, size_t index) {
  EXPECT_TRUE(expected.GetValue() == actual.GetValue()) << "member " << index;
}

template <typename Message, size_t... I>
void ExpectMembers(const Message& sent, const Message& read, const Message& bare, std::index_sequence<I...>) {
  (ExpectSameValue(std::get<I>(sent.Members()), std::get<I>(read.Members()), I), ...);
  (ExpectZeroOrEmpty(std::get<I>(bare.Members()), I), ...);
}

template <typename Message>
void ExpectReadsAsSent() {
  SCOPED_TRACE(std::string(Message::kName, Message::kName + wcslen(Message::kName)));
  // The member count comes from the Members tuple, and the packed message must carry exactly this
  // many parameters.
  constexpr size_t kMembers = std::tuple_size_v<decltype(std::declval<const Message&>().Members())>;
  Message sent;
  int index = 0;
  // Member i gets Fill's value for index i, so two members of one type never share a value and a
  // swapped pair of parameters is caught.
  std::apply([&](auto&... member) { (Fill(member, index++), ...); }, sent.Members());

  // Across the channel only the text travels: the receiver builds its message from it.
  std::unique_ptr<CParasHelper> packed = sent.Pack();
  ASSERT_TRUE(packed);
  CString text = packed->Serialize();
  ASSERT_FALSE(text.IsEmpty());
  // The message is built from pointer and length, as the receiver gets it, without relying on a
  // terminating NUL.
  CParasHelper received(text.GetString(), static_cast<size_t>(text.GetLength()));
  ASSERT_TRUE(received.IsValid());
  EXPECT_EQ(Wide(received.GetName()), Message::GetName());
  // Pack always passes id 0, so no id survives the round trip.
  EXPECT_EQ(received.GetId(), 0u);
  EXPECT_EQ(received.GetParamCount(), static_cast<int>(kMembers));

  Message read;
  read.Unpack(received);
  // A message missing all its parameters leaves every member 0 or empty.
  Message bare = sent;
  // bare starts as a copy of sent with all values non-zero, so an Unpack that left a member
  // untouched when its parameter is missing would fail the check.
  bare.Unpack(CParasHelper(Message::kName, 0, std::vector<CString>{}));
  ExpectMembers(sent, read, bare, std::make_index_sequence<kMembers>{});
}

TEST(IpcMessagesTest, EveryMessageIsReadByTheReceiverAsItWasSent) {
// Expands once per catalogue row, so each new message is covered without editing the test.
#define TAV_IPC_TEST_MESSAGE(Area, Name, Direction, ...) ExpectReadsAsSent<IPC_##Area##_##Name>();
  TAV_IPC_MESSAGE_CATALOGUE(TAV_IPC_TEST_MESSAGE)
#undef TAV_IPC_TEST_MESSAGE
}

// Uses the same sign extension as Fill. 0x80000010 packs as -2147483632 (-2147483648 + 16) and
// 0xFFFF0001 as -65535, while 0x00020066 has a clear high bit and packs as 131174.
HWND Handle(DWORD bits) { return (HWND)(LONG_PTR)(LONG)bits; }

// The messages that open a page process's conversation, with the parameters both ends expect.
TEST(IpcMessagesTest, PacksTheConversationsOpeningMessagesInParameterOrder) {
  // Each case holds a packed message with the name and parameter texts the other end expects. A
  // double packs with six decimals (1.5 becomes 1.500000), and an empty text becomes an empty
  // parameter.
  const struct {
    std::unique_ptr<CParasHelper> packed;
    const wchar_t* name;
    std::vector<std::wstring> params;
  } cases[] = {
      {IPC_Process_CreateView(101, Handle(0x80000010), 0, 10, 640, 480, L"").Pack(),
       L"IPC_Process_CreateView",
       {L"101", L"-2147483632", L"0", L"10", L"640", L"480", L""}},
      {IPC_View_Navigate(101, CString(L"http://127.0.0.1/start"), FALSE).Pack(),
       L"IPC_View_Navigate",
       {L"101", L"http://127.0.0.1/start", L"0"}},
      {IPC_View_Show(101, FALSE).Pack(), L"IPC_View_Show", {L"101", L"0"}},
      {IPC_ProcessHost_OnInitReady(101, Handle(0x00020066), -1, -1).Pack(),
       L"IPC_ProcessHost_OnInitReady",
       {L"101", L"131174", L"-1", L"-1"}},
      {IPC_ViewHost_OnInitViewReady(101, Handle(0xFFFF0001)).Pack(),
       L"IPC_ViewHost_OnInitViewReady",
       {L"101", L"-65535"}},
      {IPC_View_NavigateGameArena(7, L"u", L"", L"x", L"").Pack(),
       L"IPC_View_NavigateGameArena",
       {L"7", L"u", L"", L"x", L""}},
      {IPC_View_ChangeSpeed(7, 1.5).Pack(), L"IPC_View_ChangeSpeed", {L"7", L"1.500000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    EXPECT_EQ(Wide(c.packed->GetName()), c.name);
    EXPECT_EQ(ParamsOf(*c.packed), c.params);
  }
}

}  // namespace
