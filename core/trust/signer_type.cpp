#include "core/trust/signer_type.h"

CComPtr<ITzoFileCertificate> MakeFileCertificate(TzoCreateObjectFn createObject) {
  CComPtr<ITzoFileCertificate> certificate;
  if (!createObject) return certificate;
  ITzoFileCertificate* made = nullptr;
  // A failing CreateObject owns whatever it left in the pointer.
  if (createObject(&IID_ITzoFileCertificate, reinterpret_cast<void**>(&made)) == 0 && made) {
    certificate.Attach(made);
  }
  return certificate;
}

int ReadSignerType(ITzoFileCertificate* certificate, const wchar_t* path, const SIGNER_RULE* rules, size_t count) {
  if (!certificate || !certificate->OpenFile(path, 0)) return kSignerNone;
  for (size_t i = 0; i < count; ++i) {
    const SIGNER_RULE& rule = rules[i];
    UINT32 value = 0;
    if (!certificate->GetAttribute(rule.attribute, &value)) continue;
    const int field =
        rule.isSigned ? TzoAttributeSignedField(value, rule.shift) : TzoAttributeField(value, rule.shift);
    if (field == rule.value || field == rule.otherValue) return rule.signer;
  }
  return kSignerNone;
}
