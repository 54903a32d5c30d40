/*
 * Checks the dispatch table against one receiver whose handlers record, one line per call, the
 * fields they were handed. Static asserts check the table rules at compile time: a row of the
 * wrong direction, or a name in two rows, makes IpcRowsFit false. The test runs a table of cases.
 * Each case is either a packed catalogue message or a hand-built CParasHelper, and each goes to a
 * fresh receiver. The returned BOOL and the recorded lines must match the case.
 */
#include "core/channel/ipc_dispatch.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A receiver whose handlers journal what they were handed, one line per call.
class CJournalingReceiver {
 public:
  void OnInitReady(const IPC_ProcessHost_OnInitReady& m) {
    // The window handle is narrowed to DWORD and then read as LONG, so a handle built from -5
    // prints as "-5" and one built from 0x1234 prints as "4660".
    Write(L"ready", {std::to_wstring(m.m_hostId.GetValue()),
                     std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)m.m_channelWindow.GetValue())),
                     std::to_wstring(m.m_param2.GetValue()), std::to_wstring(m.m_param3.GetValue())});
  }
  void OnInitViewReady(const IPC_ViewHost_OnInitViewReady& m) {
    Write(L"view", {std::to_wstring(m.m_viewId.GetValue()),
                    std::to_wstring(static_cast<LONG>((DWORD)(ULONG_PTR)m.m_browserWindow.GetValue()))});
  }
  void OnTitleChange(const IPC_ViewHost_OnTitleChange& m) {
    Write(L"title", {std::to_wstring(m.m_viewId.GetValue()), m.m_title.GetValue().GetString()});
  }
  // Throws, so dispatch still finds the row and returns TRUE, but nothing is recorded.
  void OnUrlChange(const IPC_ViewHost_OnUrlChange&) { throw std::runtime_error("handler failed"); }

  std::vector<std::wstring> m_journal;

 private:
  // Joins kind and fields with '|', e.g. "title", {"103", "A title"} gives "title|103|A title".
  void Write(const wchar_t* kind, const std::vector<std::wstring>& fields) {
    std::wstring line = kind;
    for (const std::wstring& field : fields) line += L"|" + field;
    m_journal.push_back(line);
  }
};

// All four are messages to the main program in the catalogue, so the table fits kToMain.
constexpr IpcDispatchRow<CJournalingReceiver> kRows[] = {
    IpcRow<&CJournalingReceiver::OnInitReady>(),
    IpcRow<&CJournalingReceiver::OnInitViewReady>(),
    IpcRow<&CJournalingReceiver::OnTitleChange>(),
    IpcRow<&CJournalingReceiver::OnUrlChange>(),
};
static_assert(IpcRowsFit(kRows, IpcDirection::kToMain), "a table of messages to the main program");
// Every row is kToMain, so the first row already fails the direction check.
static_assert(!IpcRowsFit(kRows, IpcDirection::kToPage), "a row of the wrong direction is refused");
constexpr IpcDispatchRow<CJournalingReceiver> kTwice[] = {
    IpcRow<&CJournalingReceiver::OnTitleChange>(),
    IpcRow<&CJournalingReceiver::OnTitleChange>(),
};
// Two rows for one handler carry the same kName.
static_assert(!IpcRowsFit(kTwice, IpcDirection::kToMain), "a name in two rows is refused");

TEST(IpcDispatchTest, EachNameReachesItsOwnRowAndNoOther) {
  struct Case {
    const char* name;
    // Holds either a packed message or a hand-built one with any name and parameters.
    std::unique_ptr<CParasHelper> message;
    BOOL named;
    std::vector<std::wstring> expected;
  };
  Case cases[] = {
      {"init ready, unpacked",
       IPC_ProcessHost_OnInitReady(101, (HWND)(LONG_PTR)-5, -1, 7).Pack(),
       TRUE,
       {L"ready|101|-5|-1|7"}},
      {"view ready", IPC_ViewHost_OnInitViewReady(102, (HWND)(LONG_PTR)0x1234).Pack(), TRUE, {L"view|102|4660"}},
      {"title", IPC_ViewHost_OnTitleChange(103, L"A title").Pack(), TRUE, {L"title|103|A title"}},
      {"missing parameters read as zero and empty",
       std::make_unique<CParasHelper>(L"IPC_ViewHost_OnTitleChange", 0, L"9", -1),
       TRUE,
       {L"title|9|"}},
      // Another name that shares the prefix is not the init-ready message.
      {"same prefix, other name",
       std::make_unique<CParasHelper>(L"IPC_ProcessHost_OnExit", 0, L"101", L"5", L"-1", L"-1", -1),
       FALSE,
       {}},
      {"prefix alone", std::make_unique<CParasHelper>(L"IPC_ProcessHost_", 0, L"101", L"5", -1), FALSE, {}},
      {"longer name", std::make_unique<CParasHelper>(L"IPC_ProcessHost_OnInitReadyX", 0, L"101", L"5", -1), FALSE, {}},
      {"names are case-sensitive",
       std::make_unique<CParasHelper>(L"ipc_processhost_oninitready", 0, L"101", -1),
       FALSE,
       {}},
      {"a catalogue message without a row", IPC_View_Show(101, TRUE).Pack(), FALSE, {}},
      {"the empty message", std::make_unique<CParasHelper>(), FALSE, {}},
      {"a handler that throws drops its message", IPC_ViewHost_OnUrlChange(104, L"http://u/").Pack(), TRUE, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new receiver per case keeps each journal to that one dispatch.
    CJournalingReceiver receiver;
    EXPECT_EQ(DispatchIpcMessage(receiver, kRows, *c.message), c.named);
    EXPECT_EQ(receiver.m_journal, c.expected);
  }
}

}  // namespace
