#pragma once

// The feedback form without its window: the form body, the upload to the feedback service, the
// reading of its reply, and what the form does with its texts. Main UI thread (the upload blocks
// it, as the form intends); the plain functions on any thread.

#include <string>
#include <vector>

#include <atlstr.h>

// One form field.
struct FORM_FIELD {
  CString name;
  CString value;
};

// The request body: "name=value" for each field in order, joined by '&'; each value UTF-8 and
// form-encoded, each name UTF-8 as it is.
std::string BuildFormBody(const std::vector<FORM_FIELD>& fields);

// Mixed into each request's verify digest after the message, agreed with the feedback service,
// when the FeedbackVerifySuffix setting holds none.
inline constexpr char kDefaultFeedbackVerifySuffix[] = "Qv7#rLm2@Tz9!kWp4";
static_assert(sizeof(kDefaultFeedbackVerifySuffix) == 18, "the service expects 17 characters");
// The verify suffix: the FeedbackVerifySuffix setting (1 to 64 printable characters), else the
// default.
std::string GetFeedbackVerifySuffix();

// The fields of one feedback in the service's order: content, umsg, contact, project, sys, ver,
// tag, verify (the MD5 of "ravevivez", the message and the suffix, as UTF-8).
std::vector<FORM_FIELD> BuildFeedbackFields(const CString& message, const CString& contact);

// The service's reply (a UTF-8 JSON object): true when errno is 0 (a number, or a string read as
// a decimal integer) or anything but a number or string; false with errmsg in error when it is
// not. A reply that is empty, not JSON or not an object is false with error empty.
bool ReadFeedbackReply(const std::string& reply, CString& error);

// POSTs one feedback (message as given) to the feedback service's "/care/upload"; true when the
// service accepted it. error: the service's errmsg, or empty (network failure, an error status, a
// malformed reply).
bool UploadFeedback(const CString& message, const CString& contact, CString& error);

// Texts of the result box.
inline constexpr wchar_t kFeedbackAcceptedText[] = L"您的反馈已经提交成功！";
inline constexpr wchar_t kFeedbackFailedText[] = L"提交失败，请检查网络是否通畅。";
inline constexpr wchar_t kFeedbackBoxButton[] = L"确定";

// The form's controls, by id.
enum FeedbackControlId : int {
  kFeedbackCloseButton = 1480,
  kFeedbackSubmitButton = 1549,
  kFeedbackMessageBox = 1552,
  kFeedbackContactBox = 1544,
  kFeedbackPlaceholder = 1561,
};

// What the feedback form shows. Main UI thread.
class IFeedbackView {
 public:
  // The submit button 1549, enabled or disabled (style bit 0x400), redrawn.
  virtual void SetSubmitEnabled(bool enabled) = 0;
  // The placeholder 1561 over the message box.
  virtual void ShowPlaceholder(bool shown) = 0;
  // The single-button message box, owned by the form.
  virtual void ShowResult(const CString& text, const CString& button) = 0;
  virtual void Hide() = 0;

 protected:
  ~IFeedbackView() = default;
};

// The form's reactions to its text boxes and its submit button. Main UI thread.
class CFeedbackForm {
 public:
  explicit CFeedbackForm(IFeedbackView& view) : m_view(view) {}

  // Either text box changed: submit is enabled exactly while both trimmed texts are non-empty.
  void OnTextChanged(const CString& message, const CString& contact);
  // The message box gained or lost the focus; the placeholder shows over an empty, unfocused box.
  void OnMessageFocus(bool gained, const CString& message);
  // Submit: nothing unless both trimmed texts are non-empty; else the upload, its result box, and
  // the form hidden. true when an upload was made.
  bool OnSubmit(const CString& message, const CString& contact);

 private:
  IFeedbackView& m_view;
};
