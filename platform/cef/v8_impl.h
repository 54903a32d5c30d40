#pragma once

// Script values and contexts of the stand-in's renderer: no script engine, only the values a
// program installs and the calls the test control makes. Threading: the renderer's main thread.

#include <map>
#include <string>

#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace cef_standin {

class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
  bool IsValid() override { return m_valid; }
  CefRefPtr<CefBrowser> GetBrowser() override { return m_browser; }
  CefRefPtr<CefFrame> GetFrame() override { return m_frame; }
  CefRefPtr<CefV8Value> GetGlobal() override { return m_global; }
  // The page went: the context is released.
  void Invalidate() { m_valid = false; }

 private:
  CefRefPtr<CefBrowser> m_browser;
  CefRefPtr<CefFrame> m_frame;
  CefRefPtr<CefV8Value> m_global;
  bool m_valid = true;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// Makes context the current one while it lives (handlers run inside it).
class ScopedCurrentContext {
 public:
  explicit ScopedCurrentContext(CefRefPtr<CefV8Context> context);
  ~ScopedCurrentContext();
  ScopedCurrentContext(const ScopedCurrentContext&) = delete;
  ScopedCurrentContext& operator=(const ScopedCurrentContext&) = delete;

 private:
  CefRefPtr<CefV8Context> m_previous;
};

// The names of the functions on context's global object, in the order they were set.
std::wstring DescribeGlobalFunctions(CefRefPtr<CefV8Context> context);

// Calls the global function name of context with the arguments of a JSON array (strings, numbers,
// booleans, null; anything else is undefined). Returns -1 when there is no such function or the
// arguments are no JSON array, 0 when the handler did not handle the call, 1 when it did; result
// is the script's value as JSON ("undefined" when it has none).
int CallGlobalFunction(CefRefPtr<CefV8Context> context, const std::wstring& name, const std::wstring& jsonArguments,
                       std::wstring* result);

// Fills list with the values of a JSON array (strings, numbers, booleans; anything else null);
// false, list untouched, when the text is no JSON array.
bool FillListFromJson(const std::wstring& jsonValues, CefListValue* list);

}  // namespace cef_standin
