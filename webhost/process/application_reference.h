#pragma once

// A back-reference to the process's application object, for the objects the application owns
// (and that never outlive it).
template <class T>
class CApplicationReference {
 public:
  explicit CApplicationReference(T* application) : m_application(application) {}
  T* GetApplication() const { return m_application; }

 protected:
  T* m_application;
};
