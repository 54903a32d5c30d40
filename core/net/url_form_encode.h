#pragma once

// Encoding of form fields for HTTP bodies and query strings.

#include <string>

// text (UTF-8) form-encoded: letters, digits and "-._~" kept, space as "+", every other byte as
// "%XX" with upper-case hexadecimal digits.
std::string UrlFormEncode(const std::string& text);
