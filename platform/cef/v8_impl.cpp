#include "v8_impl.h"

#include <json/json.h>

#include <memory>
#include <sstream>
#include <utility>
#include <variant>
#include <vector>

namespace cef_standin {
namespace {

enum class Kind { kUndefined, kNull, kBool, kInt, kDouble, kString, kObject, kFunction };

class V8ValueImpl : public CefV8Value {
 public:
  explicit V8ValueImpl(Kind kind) : m_kind(kind) {}
  static CefRefPtr<V8ValueImpl> Make(Kind kind) { return new V8ValueImpl(kind); }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return m_kind == Kind::kUndefined; }
  bool IsNull() override { return m_kind == Kind::kNull; }
  bool IsBool() override { return m_kind == Kind::kBool; }
  bool IsInt() override { return m_kind == Kind::kInt; }
  bool IsDouble() override { return m_kind == Kind::kDouble || m_kind == Kind::kInt; }
  bool IsString() override { return m_kind == Kind::kString; }
  bool IsObject() override { return m_kind == Kind::kObject || m_kind == Kind::kFunction; }
  bool IsFunction() override { return m_kind == Kind::kFunction; }
  bool GetBoolValue() override { return m_kind == Kind::kBool && m_bool; }
  int GetIntValue() override { return m_kind == Kind::kInt ? m_int : 0; }
  double GetDoubleValue() override {
    return m_kind == Kind::kDouble ? m_double : m_kind == Kind::kInt ? m_int : 0.0;
  }
  CefString GetStringValue() override { return m_kind == Kind::kString ? CefString(m_text) : CefString(); }
  CefString GetFunctionName() override { return m_kind == Kind::kFunction ? CefString(m_text) : CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return m_handler; }
  bool HasValue(const CefString& key) override { return Find(key.ToWString()) != nullptr; }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override { return Find(key.ToWString()); }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute) override {
    if (!IsObject() || !value) return false;
    for (auto& member : m_members) {
      if (member.first == key.ToWString()) {
        member.second = value;
        return true;
      }
    }
    m_members.emplace_back(key.ToWString(), value);
    return true;
  }

  bool m_bool = false;
  int m_int = 0;
  double m_double = 0;
  std::wstring m_text;
  CefRefPtr<CefV8Handler> m_handler;
  std::vector<std::pair<std::wstring, CefRefPtr<CefV8Value>>> m_members;

 private:
  CefRefPtr<CefV8Value> Find(const std::wstring& key) {
    for (auto& member : m_members) {
      if (member.first == key) return member.second;
    }
    return nullptr;
  }

  Kind m_kind;
  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

// The renderer's current context: only its main thread runs script.
CefRefPtr<CefV8Context>& Current() {
  static CefRefPtr<CefV8Context> current;
  return current;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], count);
  return text;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int count = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], count, nullptr, nullptr);
  return bytes;
}

CefRefPtr<CefV8Value> FromJson(const Json::Value& value) {
  if (value.isNull()) return CefV8Value::CreateNull();
  if (value.isBool()) return CefV8Value::CreateBool(value.asBool());
  if (value.isInt()) return CefV8Value::CreateInt(value.asInt());
  if (value.isNumeric()) return CefV8Value::CreateDouble(value.asDouble());
  if (value.isString()) return CefV8Value::CreateString(Wide(value.asString()));
  return CefV8Value::CreateUndefined();
}

std::wstring ToJson(CefRefPtr<CefV8Value> value) {
  if (!value || value->IsUndefined()) return L"undefined";
  Json::Value json;
  if (value->IsNull()) {
    json = Json::Value();
  } else if (value->IsBool()) {
    json = value->GetBoolValue();
  } else if (value->IsInt()) {
    json = value->GetIntValue();
  } else if (value->IsDouble()) {
    json = value->GetDoubleValue();
  } else if (value->IsString()) {
    json = Utf8(value->GetStringValue().ToWString());
  } else if (value->IsFunction()) {
    return L"function";
  } else {
    return L"object";
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Wide(Json::writeString(builder, json));
}

bool ParseJsonArray(const std::wstring& json, Json::Value* parsed) {
  Json::CharReaderBuilder builder;
  builder["strictRoot"] = true;
  std::string errors;
  const std::string text = Utf8(json);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return reader->parse(text.data(), text.data() + text.size(), parsed, &errors) && parsed->isArray();
  } catch (const std::exception&) {
    // The reader throws past its nesting limit: too deep is as refused as malformed.
    return false;
  }
}

}  // namespace

V8ContextImpl::V8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : m_browser(std::move(browser)), m_frame(std::move(frame)), m_global(V8ValueImpl::Make(Kind::kObject).get()) {}

ScopedCurrentContext::ScopedCurrentContext(CefRefPtr<CefV8Context> context) : m_previous(Current()) {
  Current() = std::move(context);
}

ScopedCurrentContext::~ScopedCurrentContext() { Current() = m_previous; }

std::wstring DescribeGlobalFunctions(CefRefPtr<CefV8Context> context) {
  std::wstring names;
  auto* global = static_cast<V8ValueImpl*>(context->GetGlobal().get());
  for (auto& member : global->m_members) {
    if (!member.second->IsFunction()) continue;
    if (!names.empty()) names += L',';
    names += member.first;
  }
  return names;
}

int CallGlobalFunction(CefRefPtr<CefV8Context> context, const std::wstring& name, const std::wstring& jsonArguments,
                       std::wstring* result) {
  *result = L"undefined";
  CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(name);
  if (!function || !function->IsFunction() || !function->GetFunctionHandler()) return -1;
  Json::Value parsed;
  if (!ParseJsonArray(jsonArguments, &parsed)) return -1;
  CefV8ValueList arguments;
  for (const Json::Value& item : parsed) arguments.push_back(FromJson(item));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  ScopedCurrentContext scope(context);
  const bool handled = function->GetFunctionHandler()->Execute(name, context->GetGlobal(), arguments, retval, exception);
  if (handled) *result = ToJson(retval);
  return handled ? 1 : 0;
}

bool FillListFromJson(const std::wstring& jsonValues, CefListValue* list) {
  Json::Value parsed;
  if (list == nullptr || !ParseJsonArray(jsonValues, &parsed)) return false;
  for (Json::ArrayIndex i = 0; i < parsed.size(); ++i) {
    const Json::Value& item = parsed[i];
    if (item.isBool()) {
      list->SetBool(i, item.asBool());
    } else if (item.isInt()) {
      list->SetInt(i, item.asInt());
    } else if (item.isNumeric()) {
      list->SetDouble(i, item.asDouble());
    } else if (item.isString()) {
      list->SetString(i, Wide(item.asString()));
    } else {
      list->SetNull(i);
    }
  }
  return true;
}

}  // namespace cef_standin

using cef_standin::V8ValueImpl;

extern "C" CefV8Context* CEF_CALL cef_v8context_get_current_context() {
  CefV8Context* context = cef_standin::Current().get();
  if (context != nullptr) context->AddRef();
  return context;
}

namespace {

CefV8Value* Hand(CefRefPtr<V8ValueImpl> value) {
  value->AddRef();
  return value.get();
}

}  // namespace

extern "C" CefV8Value* CEF_CALL cef_v8value_create_undefined() {
  try {
    return Hand(V8ValueImpl::Make(cef_standin::Kind::kUndefined));
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefV8Value* CEF_CALL cef_v8value_create_null() {
  try {
    return Hand(V8ValueImpl::Make(cef_standin::Kind::kNull));
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefV8Value* CEF_CALL cef_v8value_create_bool(int value) {
  try {
    CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(cef_standin::Kind::kBool);
    v->m_bool = value != 0;
    return Hand(v);
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefV8Value* CEF_CALL cef_v8value_create_int(int value) {
  try {
    CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(cef_standin::Kind::kInt);
    v->m_int = value;
    return Hand(v);
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefV8Value* CEF_CALL cef_v8value_create_double(double value) {
  try {
    CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(cef_standin::Kind::kDouble);
    v->m_double = value;
    return Hand(v);
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefV8Value* CEF_CALL cef_v8value_create_string(const cef_string_t* value) {
  try {
    CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(cef_standin::Kind::kString);
    v->m_text = CefString::FromStruct(value).ToWString();
    return Hand(v);
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefV8Value* CEF_CALL cef_v8value_create_function(const cef_string_t* name, CefV8Handler* handler) {
  try {
    CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(cef_standin::Kind::kFunction);
    v->m_text = CefString::FromStruct(name).ToWString();
    v->m_handler = handler;
    return Hand(v);
  } catch (...) {
    return nullptr;
  }
}
