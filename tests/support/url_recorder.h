#pragma once

// The prefix's http and https handler, pointed at the URL recorder program (fake_programs): under
// Wine the handler would otherwise open the host's real browser. A test program that can reach
// OpenUrlInBrowser registers CUrlRecorderEnvironment, so that the handler is in place before its
// first test runs; it stays in place afterwards, so that no later run opens a browser either.

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavtest {

class CUrlRecorderEnvironment : public ::testing::Environment {
 public:
  // Registers the recorder with this program's record file; a failure fails the whole program.
  void SetUp() override;

  // The addresses the handler received since the last Clear, oldest first.
  static std::vector<std::wstring> Urls();
  static void Clear();
};

}  // namespace tavtest
