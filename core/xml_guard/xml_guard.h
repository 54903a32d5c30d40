#pragma once

// The guard every XML file read from disk passes before a parser sees it. TinyXML parses nested
// elements by recursion, so a small file nested deeply enough ends the process; the guard
// refuses such a file, and any larger than its reader expects, before parsing.

#include <windows.h>

#include <cstddef>
#include <string>

#include <atlstr.h>

// What a reader expects of its file.
struct XML_FILE_LIMITS {
  DWORD maxBytes;  // a larger file is refused
  int maxDepth;    // elements nested deeper than this are refused; the root is depth 1
};

// Limits for the small settings and record files (Config.xml, PopupRecord.xml, the version file)
// and the skin's layout files.
inline constexpr XML_FILE_LIMITS kSmallXmlFileLimits = {256 * 1024, 32};

// The text of the XML file at path, as TinyXML's LoadFile would parse it (line ends normalised to
// LF, cut at a zero byte), for TiXmlDocument::Parse. FALSE, to be treated as a missing file, when
// the file cannot be read, exceeds limits.maxBytes or nests elements deeper than limits.maxDepth.
[[nodiscard]] BOOL ReadGuardedXmlFile(const CString& path, const XML_FILE_LIMITS& limits, std::string& text);

// The deepest element nesting TinyXML could reach on text[0, length) (stopping at a zero byte),
// never less than it reaches; -1 for text the guard cannot read with certainty (an unquoted or
// '<'-holding attribute value, a malformed declaration or tag), which is then refused too.
int XmlNestingDepth(const char* text, size_t length);
