// Lists of values and process messages.

#include <string>
#include <variant>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cef_standin {
namespace {

using Value = std::variant<std::monostate, bool, int, double, std::wstring>;

class ListValueImpl : public CefListValue {
 public:
  bool IsValid() override { return true; }
  CefRefPtr<CefListValue> Copy() override {
    CefRefPtr<ListValueImpl> copy(new ListValueImpl());
    copy->m_values = m_values;
    return copy.get();
  }
  bool SetSize(size_t size) override {
    m_values.resize(size);
    return true;
  }
  size_t GetSize() override { return m_values.size(); }
  bool Clear() override {
    m_values.clear();
    return true;
  }
  CefValueType GetType(size_t index) override {
    if (index >= m_values.size()) return VTYPE_INVALID;
    switch (m_values[index].index()) {
      case 1:
        return VTYPE_BOOL;
      case 2:
        return VTYPE_INT;
      case 3:
        return VTYPE_DOUBLE;
      case 4:
        return VTYPE_STRING;
      default:
        return VTYPE_NULL;
    }
  }
  bool GetBool(size_t index) override { return Get<bool>(index); }
  int GetInt(size_t index) override { return Get<int>(index); }
  double GetDouble(size_t index) override { return Get<double>(index); }
  CefString GetString(size_t index) override { return Get<std::wstring>(index); }
  bool SetNull(size_t index) override { return Set(index, std::monostate()); }
  bool SetBool(size_t index, bool value) override { return Set(index, value); }
  bool SetInt(size_t index, int value) override { return Set(index, value); }
  bool SetDouble(size_t index, double value) override { return Set(index, value); }
  bool SetString(size_t index, const CefString& value) override { return Set(index, value.ToWString()); }

 private:
  template <typename T>
  T Get(size_t index) const {
    if (index >= m_values.size()) return T();
    const T* value = std::get_if<T>(&m_values[index]);
    return value ? *value : T();
  }
  bool Set(size_t index, Value value) {
    try {
      if (index >= m_values.size()) m_values.resize(index + 1);
      m_values[index] = std::move(value);
      return true;
    } catch (...) {
      return false;
    }
  }

  std::vector<Value> m_values;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

class ProcessMessageImpl : public CefProcessMessage {
 public:
  explicit ProcessMessageImpl(std::wstring name) : m_name(std::move(name)), m_arguments(new ListValueImpl()) {}
  bool IsValid() override { return true; }
  CefRefPtr<CefProcessMessage> Copy() override {
    CefRefPtr<ProcessMessageImpl> copy(new ProcessMessageImpl(m_name));
    copy->m_arguments = m_arguments->Copy();
    return copy.get();
  }
  CefString GetName() override { return m_name; }
  CefRefPtr<CefListValue> GetArgumentList() override { return m_arguments; }

 private:
  std::wstring m_name;
  CefRefPtr<CefListValue> m_arguments;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace
}  // namespace cef_standin

extern "C" CefProcessMessage* CEF_CALL cef_process_message_create(const cef_string_t* name) {
  try {
    auto* message = new cef_standin::ProcessMessageImpl(CefString::FromStruct(name).ToWString());
    message->AddRef();
    return message;
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefListValue* CEF_CALL cef_list_value_create() {
  try {
    auto* list = new cef_standin::ListValueImpl();
    list->AddRef();
    return list;
  } catch (...) {
    return nullptr;
  }
}
