#pragma once

#include <string>
#include <utility>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_standin {

// A command line: program, switches in the order given (names compared without regard to case,
// as the engine does on Windows; the first of a repeated name is found), arguments.
class CommandLineImpl : public CefCommandLine {
 public:
  CommandLineImpl() = default;

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override;
  void InitFromString(const CefString& command_line) override;
  void Reset() override;
  CefString GetCommandLineString() override;
  CefString GetProgram() override { return m_program; }
  void SetProgram(const CefString& program) override { m_program = program.ToWString(); }
  bool HasSwitches() override { return !m_switches.empty(); }
  bool HasSwitch(const CefString& name) override;
  CefString GetSwitchValue(const CefString& name) override;
  void AppendSwitch(const CefString& name) override;
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override;
  bool HasArguments() override { return !m_arguments.empty(); }
  void AppendArgument(const CefString& argument) override;
  void PrependWrapper(const CefString& wrapper) override;

 private:
  const std::pair<std::wstring, std::wstring>* Find(const std::wstring& name) const;

  std::wstring m_wrapper;
  std::wstring m_program;
  std::vector<std::pair<std::wstring, std::wstring>> m_switches;
  std::vector<std::wstring> m_arguments;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace cef_standin
