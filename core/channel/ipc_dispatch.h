#pragma once

// Dispatch of received channel messages by exact name, through a table that each receiving side
// (the main program, a page process) keeps of the messages it handles. A row is made from one
// message class of the catalogue and one member function taking that class:
//
//   static constexpr IpcDispatchRow<CReceiver> kRows[] = {
//       IpcRow<&CReceiver::OnTitleChange>(),   // void OnTitleChange(const IPC_ViewHost_OnTitleChange&)
//       ...
//   };
//   static_assert(IpcRowsFit(kRows, IpcDirection::kToMain), "...");
//   DispatchIpcMessage(*this, kRows, message);
//
// so that the row's name is the class's kName and one helper unpacks the message into the class
// before the handler sees it. A name no row carries is dropped.

#include <cstddef>

#include "core/channel/ipc_messages.h"
#include "core/channel/paras_helper.h"

// One row of a receiver's table: a message of the catalogue and the function that unpacks and
// handles it for receiver.
template <class Receiver>
struct IpcDispatchRow {
  const wchar_t* name;
  IpcDirection direction;
  void (*handle)(Receiver& receiver, const CParasHelper& message);
};

namespace ipc_detail {

// The receiver and message class of a handler void (Receiver::*)(const Message&).
template <typename Handler>
struct MemberHandler;
template <class R, class M>
struct MemberHandler<void (R::*)(const M&)> {
  using Receiver = R;
  using Message = M;
};
template <class R, class M>
struct MemberHandler<void (R::*)(const M&) noexcept> {
  using Receiver = R;
  using Message = M;
};

// The one unpack helper: the message's parameters into its class, then the handler.
template <auto Handler>
void UnpackAndHandle(typename MemberHandler<decltype(Handler)>::Receiver& receiver, const CParasHelper& message) {
  typename MemberHandler<decltype(Handler)>::Message unpacked;
  unpacked.Unpack(message);
  (receiver.*Handler)(unpacked);
}

}  // namespace ipc_detail

// The row of Handler, a member function of the receiver taking one message class of the catalogue.
template <auto Handler>
constexpr IpcDispatchRow<typename ipc_detail::MemberHandler<decltype(Handler)>::Receiver> IpcRow() {
  using Message = typename ipc_detail::MemberHandler<decltype(Handler)>::Message;
  return {Message::kName, Message::kDirection, &ipc_detail::UnpackAndHandle<Handler>};
}

// TRUE when no two rows carry one name and every row is a message sent in direction (the
// direction the receiver receives); meant for a static_assert beside the table.
template <class Receiver, size_t N>
constexpr bool IpcRowsFit(const IpcDispatchRow<Receiver> (&rows)[N], IpcDirection direction) {
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].direction != direction) return false;
    for (size_t j = i + 1; j < N; ++j) {
      if (ipc_detail::SameText(rows[i].name, rows[j].name)) return false;
    }
  }
  return true;
}

// The row whose name is name exactly (case-sensitive), or null.
template <class Receiver, size_t N>
const IpcDispatchRow<Receiver>* FindIpcRow(const IpcDispatchRow<Receiver> (&rows)[N], const wchar_t* name) {
  if (name == nullptr) return nullptr;
  for (const IpcDispatchRow<Receiver>& row : rows) {
    if (ipc_detail::SameText(row.name, name)) return &row;
  }
  return nullptr;
}

// Hands message to its row's handler; FALSE when no row names it. A handler that throws has
// dropped its message: no exception leaves a channel dispatch.
template <class Receiver, size_t N>
BOOL DispatchIpcMessage(Receiver& receiver, const IpcDispatchRow<Receiver> (&rows)[N],
                        const CParasHelper& message) noexcept {
  BOOL named = FALSE;
  try {
    const IpcDispatchRow<Receiver>* row = FindIpcRow(rows, message.GetName().GetString());
    if (row == nullptr) return FALSE;
    named = TRUE;
    row->handle(receiver, message);
  } catch (...) {
    // The message is lost as a malformed one would be; the receiver carries on.
  }
  return named;
}
