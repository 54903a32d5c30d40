#include "file_certificate.h"

#include <optional>
#include <string>
#include <utility>

#include "maker/maker_test_control.h"
#include "standin/standin_journal.h"
#include "standin/standin_setting.h"

namespace {

std::wstring GuidText(const GUID& id) {
  wchar_t text[40] = L"";
  ::StringFromGUID2(id, text, ARRAYSIZE(text));
  return text;
}

bool IsExistingFile(const wchar_t* path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file-certificate object. Its attributes are the test control's, fixed when it is made, and
// belong to whichever file it opens; without them, the DLL's own verdict on the opened file. Any
// thread may call it; the reference count is the only state that changes after OpenFile.
class CFileCertificate final : public ITzoFileCertificate {
 public:
  CFileCertificate(const wchar_t* journalModule, std::optional<std::map<int, UINT32>> attributes,
                   CertificateVerdictFn verdict)
      : m_journalModule(journalModule), m_controlled(std::move(attributes)), m_verdict(verdict) {}
  CFileCertificate(const CFileCertificate&) = delete;
  CFileCertificate& operator=(const CFileCertificate&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITzoFileCertificate)) {
      *object = static_cast<ITzoFileCertificate*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(::InterlockedIncrement(&m_references)); }

  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG remaining = ::InterlockedDecrement(&m_references);
    StandinJournal(m_journalModule, L"Release -> %ld", remaining);
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
  }

  int STDMETHODCALLTYPE OpenFile(const wchar_t* path, int reserved) noexcept override {
    m_open = path && IsExistingFile(path);
    m_attributes.clear();
    if (m_open) {
      if (m_controlled) m_attributes = *m_controlled;
      else if (m_verdict) m_attributes = m_verdict(path);
    }
    StandinJournal(m_journalModule, L"OpenFile %s -> %d", path ? path : L"(null)", m_open ? 1 : 0);
    return m_open ? 1 : 0;
  }

  int STDMETHODCALLTYPE Reserved4() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved5() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved6() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved7() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved8() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved9() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved10() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved11() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved12() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved13() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved14() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved15() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved16() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved17() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved18() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved19() noexcept override { return 0; }
  int STDMETHODCALLTYPE Reserved20() noexcept override { return 0; }

  int STDMETHODCALLTYPE GetAttribute(int kind, UINT32* value) noexcept override {
    const auto found = m_attributes.find(kind);
    if (!m_open || !value || found == m_attributes.end()) {
      StandinJournal(m_journalModule, L"GetAttribute %d -> absent", kind);
      return 0;
    }
    *value = found->second;
    StandinJournal(m_journalModule, L"GetAttribute %d -> 0x%08X", kind, found->second);
    return 1;
  }

 private:
  ~CFileCertificate() = default;

  LONG m_references = 1;
  const wchar_t* m_journalModule;
  const std::optional<std::map<int, UINT32>> m_controlled;
  const CertificateVerdictFn m_verdict;
  std::map<int, UINT32> m_attributes;
  bool m_open = false;
};

}  // namespace

std::map<int, UINT32> ParseCertificateAttributes(std::wstring_view text) {
  std::map<int, UINT32> attributes;
  while (!text.empty()) {
    const size_t comma = text.find(L',');
    const std::wstring_view entry = text.substr(0, comma);
    text = comma == std::wstring_view::npos ? std::wstring_view() : text.substr(comma + 1);

    const size_t equals = entry.find(L'=');
    if (equals == std::wstring_view::npos) continue;
    const std::optional<long long> kind = ParseStandinNumber(entry.substr(0, equals));
    const std::optional<long long> value = ParseStandinNumber(entry.substr(equals + 1));
    if (!kind || !value || *value < 0 || *value > 0xFFFFFFFFll) continue;
    attributes[static_cast<int>(*kind)] = static_cast<UINT32>(*value);
  }
  return attributes;
}

int CreateFileCertificate(const FileCertificateControl& control, const GUID* id, void** object) noexcept {
  if (object) *object = nullptr;
  if (!id || !object) {
    StandinJournal(control.journalModule, L"CreateObject -> 0x%08lX", static_cast<unsigned long>(E_POINTER));
    return E_POINTER;
  }
  try {
    const std::wstring name = GuidText(*id);
    int result = S_OK;
    if (!IsEqualGUID(*id, IID_ITzoFileCertificate)) {
      result = CLASS_E_CLASSNOTAVAILABLE;
    } else if (StandinSettingIs(control.createObjectVariable, kMakerStandinFail)) {
      result = E_FAIL;
    } else {
      const std::optional<std::wstring> attributes = StandinSetting(control.attributesVariable);
      std::optional<std::map<int, UINT32>> controlled;
      if (attributes) controlled = ParseCertificateAttributes(*attributes);
      *object = static_cast<ITzoFileCertificate*>(
          new CFileCertificate(control.journalModule, std::move(controlled), control.verdict));
    }
    StandinJournal(control.journalModule, L"CreateObject %s -> 0x%08lX", name.c_str(),
                   static_cast<unsigned long>(result));
    return result;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
