// Request contexts: one global context, and contexts that share its storage with a handler of
// their own.

#include "engine_state.h"
#include "include/cef_request_context.h"

namespace cef_standin {
namespace {

// A context's storage is that of its root, found by following m_shares until a context has none.
// The global context has none, and cef_request_context_create_context always gives a new context
// one, so every context it makes has the global one as its root.
class RequestContextImpl : public CefRequestContext {
 public:
  RequestContextImpl(int id, CefRefPtr<CefRequestContext> shares, CefRefPtr<CefRequestContextHandler> handler)
      : m_id(id), m_shares(std::move(shares)), m_handler(std::move(handler)) {}

  bool IsSame(CefRefPtr<CefRequestContext> other) override { return other.get() == this; }
  bool IsSharingWith(CefRefPtr<CefRequestContext> other) override {
    if (!other) return false;
    if (IsSame(other)) return true;
    // For example, take context 2 made from context 1, which was made from the global one: both
    // have the global context as their root, so they share. The cast assumes other was made here.
    return Root() == static_cast<RequestContextImpl*>(other.get())->Root();
  }
  bool IsGlobal() override { return m_id == 0; }
  CefRefPtr<CefRequestContextHandler> GetHandler() override { return m_handler; }
  int Id() const { return m_id; }

 private:
  const RequestContextImpl* Root() const {
    return m_shares ? static_cast<RequestContextImpl*>(m_shares.get())->Root() : this;
  }

  const int m_id;
  CefRefPtr<CefRequestContext> m_shares;
  CefRefPtr<CefRequestContextHandler> m_handler;
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

// The static keeps the one reference taken at creation and never releases it.
RequestContextImpl* GlobalContext() {
  // Lives as long as the process: browsers may hold it past CefShutdown.
  static RequestContextImpl* const global = [] {
    auto* context = new RequestContextImpl(0, nullptr, nullptr);
    context->AddRef();
    return context;
  }();
  return global;
}

}  // namespace

std::wstring DescribeRequestContext(CefRequestContext* context) {
  if (context == nullptr || context->IsGlobal()) return L"global";
  return L"context" + std::to_wstring(static_cast<RequestContextImpl*>(context)->Id());
}

}  // namespace cef_standin

// Each call adds a reference for the caller, on top of the one the static keeps.
extern "C" CefRequestContext* CEF_CALL cef_request_context_get_global_context() {
  CefRequestContext* global = cef_standin::GlobalContext();
  global->AddRef();
  return global;
}

extern "C" CefRequestContext* CEF_CALL cef_request_context_create_context(CefRequestContext* other,
                                                                          CefRequestContextHandler* handler) {
  try {
    cef_standin::EngineState& state = cef_standin::State();
    // Every context of this engine is made here, so other is one of ours.
    CefRefPtr<CefRequestContext> shares = other != nullptr ? other : static_cast<CefRequestContext*>(cef_standin::GlobalContext());
    // Ids come from the engine state's counter, one per context; the reference added here belongs
    // to the caller.
    auto* context = new cef_standin::RequestContextImpl(state.m_nextContextId++, shares, handler);
    context->AddRef();
    cef_standin::Journal(L"context create %s shares=%s handler=%d", cef_standin::DescribeRequestContext(context).c_str(),
                         cef_standin::DescribeRequestContext(shares.get()).c_str(), handler != nullptr ? 1 : 0);
    return context;
  } catch (...) {
    // Any exception, such as a failed allocation, answers null instead of crossing the C boundary.
    return nullptr;
  }
}
