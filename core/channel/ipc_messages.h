#pragma once

// The channel's message classes, one per row of ipc_message_catalogue.h and named as the message,
// shared by the main program and the web host so that both ends pack and read the same list.
//
// Each class IPC_<Area>_<Name> has:
//   kName, GetName()   the message name;  kDirection  who sends it (IpcDirection);
//   m_<member>         the typed parameters, public, in the order of the message's parameters;
//   a default constructor (all 0 or empty) and an explicit one from the values in member order;
//   Pack()             a new CParasHelper with the name, id 0 and each member's text, in order;
//   Unpack(paras)      member i from parameter i of paras (a missing one reads as 0 or empty).
//
// Sending:    auto paras = IPC_View_Show(viewId, FALSE).Pack(); channel.PostRequest(peer, paras.get());
// Receiving:  if (paras.GetName() == IPC_View_Show::GetName()) { IPC_View_Show show; show.Unpack(paras);
//             ... show.m_show.GetValue() ... }

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/channel/ipc_message_catalogue.h"
#include "core/channel/paras_helper.h"
#include "core/channel/typed_params.h"

// Who sends a message: kToPage from the main program to a page process, kToMain the other way.
enum class IpcDirection { kToPage, kToMain };

// One row of the catalogue as data.
struct IpcMessageInfo {
  const wchar_t* name;
  IpcDirection direction;
};

namespace ipc_detail {

template <typename Members>
std::unique_ptr<CParasHelper> Pack(const wchar_t* name, const Members& members) {
  return std::apply(
      [name](const auto&... member) {
        return std::make_unique<CParasHelper>(name, 0, member.ToText()..., CParasHelper::kEndMarker);
      },
      members);
}

template <typename Members>
void Unpack(const CParasHelper& paras, const Members& members) {
  int index = 0;
  std::apply([&](auto&... member) { (member.FromText(paras.GetParam(index++)), ...); }, members);
}

constexpr bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

constexpr bool SameText(const wchar_t* a, const wchar_t* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The web host routes by prefix and takes a view's id from parameter 0; a message to a page
// process that its router would drop or send to the wrong view must not compile.
template <typename Message>
constexpr bool RoutableInPageProcess() {
  using First = std::decay_t<std::tuple_element_t<0, decltype(std::declval<const Message&>().Members())>>;
  const wchar_t* name = Message::kName;
  if (Message::kDirection != IpcDirection::kToPage) return true;
  if (StartsWith(name, L"IPC_View_")) return std::is_same_v<First, C_DWORD>;
  return StartsWith(name, L"IPC_Process_") || StartsWith(name, L"IPC_Loginenrol_");
}

}  // namespace ipc_detail

// Applies M to each (type, member) pair; up to ten pairs, separated by SEP().
#define TAV_IPC_CAT(a, b) TAV_IPC_CAT_(a, b)
#define TAV_IPC_CAT_(a, b) a##b
#define TAV_IPC_COUNT(...) TAV_IPC_COUNT_(__VA_ARGS__, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define TAV_IPC_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, N, ...) N
#define TAV_IPC_FOR_EACH(M, SEP, ...) TAV_IPC_CAT(TAV_IPC_FOR_EACH_, TAV_IPC_COUNT(__VA_ARGS__))(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_1(M, SEP, a) M a
#define TAV_IPC_FOR_EACH_2(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_1(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_3(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_2(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_4(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_3(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_5(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_4(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_6(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_5(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_7(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_6(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_8(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_7(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_9(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_8(M, SEP, __VA_ARGS__)
#define TAV_IPC_FOR_EACH_10(M, SEP, a, ...) M a SEP() TAV_IPC_FOR_EACH_9(M, SEP, __VA_ARGS__)
#define TAV_IPC_COMMA() ,
#define TAV_IPC_NOTHING()

#define TAV_IPC_MEMBER_DECLARATION(type, member) type m_##member;
#define TAV_IPC_MEMBER_PARAMETER(type, member) type member
#define TAV_IPC_MEMBER_INITIALIZER(type, member) m_##member(std::move(member))
#define TAV_IPC_MEMBER_REFERENCE(type, member) m_##member

#define TAV_IPC_DEFINE_CLASS(Area, Name, Direction, ...)                                                              \
  class IPC_##Area##_##Name {                                                                                         \
   public:                                                                                                            \
    static constexpr wchar_t kName[] = L"IPC_" #Area "_" #Name;                                                       \
    static constexpr IpcDirection kDirection = IpcDirection::k##Direction;                                            \
    IPC_##Area##_##Name() = default;                                                                                  \
    explicit IPC_##Area##_##Name(TAV_IPC_FOR_EACH(TAV_IPC_MEMBER_PARAMETER, TAV_IPC_COMMA, __VA_ARGS__))              \
        : TAV_IPC_FOR_EACH(TAV_IPC_MEMBER_INITIALIZER, TAV_IPC_COMMA, __VA_ARGS__) {}                                 \
    virtual ~IPC_##Area##_##Name() = default;                                                                         \
    IPC_##Area##_##Name(const IPC_##Area##_##Name&) = default;                                                        \
    IPC_##Area##_##Name& operator=(const IPC_##Area##_##Name&) = default;                                             \
    static const wchar_t* GetName() { return kName; }                                                                 \
    /* The members in order, as a tuple of references. */                                                             \
    auto Members() { return std::tie(TAV_IPC_FOR_EACH(TAV_IPC_MEMBER_REFERENCE, TAV_IPC_COMMA, __VA_ARGS__)); }       \
    auto Members() const { return std::tie(TAV_IPC_FOR_EACH(TAV_IPC_MEMBER_REFERENCE, TAV_IPC_COMMA, __VA_ARGS__)); } \
    std::unique_ptr<CParasHelper> Pack() const { return ::ipc_detail::Pack(kName, Members()); }                       \
    void Unpack(const CParasHelper& paras) { ::ipc_detail::Unpack(paras, Members()); }                                \
    TAV_IPC_FOR_EACH(TAV_IPC_MEMBER_DECLARATION, TAV_IPC_NOTHING, __VA_ARGS__)                                        \
  };

#define TAV_IPC_CATALOGUE_ROW(Area, Name, Direction, ...) {IPC_##Area##_##Name::kName, IpcDirection::k##Direction},

#define TAV_IPC_CHECK_ROUTING(Area, Name, Direction, ...)                   \
  static_assert(::ipc_detail::RoutableInPageProcess<IPC_##Area##_##Name>(), \
                "IPC_" #Area "_" #Name ": a page process would not route it by name and view id");

TAV_IPC_MESSAGE_CATALOGUE(TAV_IPC_DEFINE_CLASS)
TAV_IPC_MESSAGE_CATALOGUE(TAV_IPC_CHECK_ROUTING)

// Every message of the catalogue, in catalogue order.
inline constexpr IpcMessageInfo kIpcMessageCatalogue[] = {TAV_IPC_MESSAGE_CATALOGUE(TAV_IPC_CATALOGUE_ROW)};

namespace ipc_detail {

constexpr bool NamesUnique() {
  constexpr size_t count = sizeof(kIpcMessageCatalogue) / sizeof(kIpcMessageCatalogue[0]);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      if (SameText(kIpcMessageCatalogue[i].name, kIpcMessageCatalogue[j].name)) return false;
    }
  }
  return true;
}

}  // namespace ipc_detail

static_assert(ipc_detail::NamesUnique(), "two rows of the catalogue carry the same message name");
