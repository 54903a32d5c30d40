#include "command_line_impl.h"

#include <shellapi.h>

#include <cwctype>

namespace cef_standin {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& text) {
  if (!text.empty() && text.find_first_of(L" \t\"") == std::wstring::npos) return text;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

size_t SwitchPrefixLength(const std::wstring& argument) {
  if (argument.compare(0, 2, L"--") == 0) return 2;
  if (!argument.empty() && (argument[0] == L'-' || argument[0] == L'/')) return 1;
  return 0;
}

}  // namespace

CefRefPtr<CefCommandLine> CommandLineImpl::Copy() {
  CefRefPtr<CommandLineImpl> copy(new CommandLineImpl());
  copy->m_wrapper = m_wrapper;
  copy->m_program = m_program;
  copy->m_switches = m_switches;
  copy->m_arguments = m_arguments;
  return copy.get();
}

void CommandLineImpl::Reset() {
  m_wrapper.clear();
  m_program.clear();
  m_switches.clear();
  m_arguments.clear();
}

void CommandLineImpl::InitFromString(const CefString& command_line) {
  Reset();
  const std::wstring text = command_line.ToWString();
  if (text.find_first_not_of(L" \t") == std::wstring::npos) return;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(text.c_str(), &count);
  if (argv == nullptr) return;
  bool switchesEnded = false;
  for (int i = 0; i < count; ++i) {
    const std::wstring argument = argv[i];
    if (i == 0) {
      m_program = argument;
      continue;
    }
    if (!switchesEnded && argument == L"--") {
      switchesEnded = true;
      continue;
    }
    const size_t prefix = switchesEnded ? 0 : SwitchPrefixLength(argument);
    if (prefix == 0 || prefix == argument.size()) {
      m_arguments.push_back(argument);
      continue;
    }
    const size_t equals = argument.find(L'=', prefix);
    if (equals == std::wstring::npos) {
      m_switches.emplace_back(Lower(argument.substr(prefix)), std::wstring());
    } else {
      m_switches.emplace_back(Lower(argument.substr(prefix, equals - prefix)), argument.substr(equals + 1));
    }
  }
  ::LocalFree(argv);
}

CefString CommandLineImpl::GetCommandLineString() {
  std::wstring line;
  if (!m_wrapper.empty()) line = m_wrapper + L" ";
  if (!m_program.empty()) line += Quote(m_program);
  for (const auto& [name, value] : m_switches) {
    line += L" --" + name;
    if (!value.empty()) line += L"=" + Quote(value);
  }
  for (const std::wstring& argument : m_arguments) line += L" " + Quote(argument);
  return line;
}

const std::pair<std::wstring, std::wstring>* CommandLineImpl::Find(const std::wstring& name) const {
  const std::wstring key = Lower(name);
  for (const auto& entry : m_switches) {
    if (entry.first == key) return &entry;
  }
  return nullptr;
}

bool CommandLineImpl::HasSwitch(const CefString& name) { return Find(name.ToWString()) != nullptr; }

CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
  const auto* entry = Find(name.ToWString());
  return entry ? CefString(entry->second) : CefString();
}

void CommandLineImpl::AppendSwitch(const CefString& name) { m_switches.emplace_back(Lower(name.ToWString()), std::wstring()); }

void CommandLineImpl::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  m_switches.emplace_back(Lower(name.ToWString()), value.ToWString());
}

void CommandLineImpl::AppendArgument(const CefString& argument) { m_arguments.push_back(argument.ToWString()); }

void CommandLineImpl::PrependWrapper(const CefString& wrapper) {
  m_wrapper = m_wrapper.empty() ? wrapper.ToWString() : wrapper.ToWString() + L" " + m_wrapper;
}

}  // namespace cef_standin

extern "C" CefCommandLine* CEF_CALL cef_command_line_create() {
  try {
    auto* line = new cef_standin::CommandLineImpl();
    line->AddRef();
    return line;
  } catch (...) {
    return nullptr;
  }
}

extern "C" CefCommandLine* CEF_CALL cef_command_line_get_global() {
  CefCommandLine* line = cef_command_line_create();
  if (line != nullptr) {
    try {
      line->InitFromString(::GetCommandLineW());
    } catch (...) {
    }
  }
  return line;
}
