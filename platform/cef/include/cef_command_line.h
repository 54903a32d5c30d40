#pragma once

// A process's command line as the engine reads it: a program, switches and arguments. Switches
// begin with "--", "-" or "/"; a value follows "=". Switch names are compared exactly.

#include "include/cef_base.h"
#include "include/internal/cef_export.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  // A new, empty command line.
  static CefRefPtr<CefCommandLine> CreateCommandLine() {
    return CefRefPtr<CefCommandLine>::Adopt(cef_command_line_create());
  }
  // A copy of this process's command line (GetCommandLineW).
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine() {
    return CefRefPtr<CefCommandLine>::Adopt(cef_command_line_get_global());
  }

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefCommandLine> Copy() = 0;
  // Replaces everything with what the text says (the first word is the program).
  virtual void InitFromString(const CefString& command_line) = 0;
  virtual void Reset() = 0;
  // The whole line: the program quoted, then switches, then arguments.
  virtual CefString GetCommandLineString() = 0;
  virtual CefString GetProgram() = 0;
  virtual void SetProgram(const CefString& program) = 0;
  virtual bool HasSwitches() = 0;
  virtual bool HasSwitch(const CefString& name) = 0;
  // The value of the switch, empty when it has none or is absent.
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  virtual void AppendSwitch(const CefString& name) = 0;
  virtual void AppendSwitchWithValue(const CefString& name, const CefString& value) = 0;
  virtual bool HasArguments() = 0;
  virtual void AppendArgument(const CefString& argument) = 0;
  // Puts wrapper (for example a debugger and its arguments) before the program.
  virtual void PrependWrapper(const CefString& wrapper) = 0;
};
