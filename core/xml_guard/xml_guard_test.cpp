// The guard XML files pass before TinyXML parses them: the depth it finds is never below the
// depth TinyXML reaches, and files too large or too deep are refused as if missing.
#include "core/xml_guard/xml_guard.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "tests/support/test_process.h"

namespace {

using tavtest::JoinPath;

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The deepest element TinyXML built from text, walked without recursion.
int TinyXmlDepth(const std::string& text) {
  TiXmlDocument doc;
  doc.Parse(text.c_str());
  int deepest = 0;
  int depth = 0;
  const TiXmlNode* node = doc.FirstChild();
  while (node) {
    if (node->ToElement()) deepest = std::max(deepest, depth + 1);
    if (node->FirstChild()) {
      if (node->ToElement()) ++depth;
      node = node->FirstChild();
      continue;
    }
    while (node && !node->NextSibling()) {
      node = node->Parent();
      if (node && node->ToElement()) --depth;
      if (node == &doc) node = nullptr;
    }
    if (node) node = node->NextSibling();
  }
  return deepest;
}

TEST(XmlNestingDepthTest, CountsWhatTinyXmlNestsAndRefusesWhatItCouldReadOtherwise) {
  const struct {
    const char* name;
    std::string text;
    int depth;  // -1: refused
  } kCases[] = {
      {"history file", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<SearchHistory>\n"
                       "    <item key=\"a &amp; b\" />\n    <item key=\"&#x0D;\xE5\x91\xA8\" />\n</SearchHistory>\n",
       2},
      {"nested", "<a><b><c/></b><b><c><d>x</d></c></b></a>", 4},
      {"byte-order mark", "\xEF\xBB\xBF<a><b/></a>", 2},
      {"comment, CDATA and unknown nodes hold no elements", "<a><!-- <b><b> --><![CDATA[<b><b>]]><!DOCTYPE <b>><?pi <b>?></a>",
       1},
      {"end tags in a comment close nothing", Repeat("<a><!--</a>-->", 5), 5},
      {"'/>' in text closes nothing", Repeat("<a>/>", 4), 4},
      {"'>' in a quoted value is no tag end", Repeat("<a b=\"x/>\">", 3), 3},
      {"truncated inside a value", "<a><b c=\"unfinished", 2},
      {"a zero byte ends the text", std::string("<a>\0<b><c><d>", 13), 1},
      {"an end tag at the top closes nothing", "</x><a></a></a><a><b></b></a>", 2},
      {"numeric entities", "<a>&#65;&#x41;&lt;<b/></a>", 2},
      // TinyXML reads a numeric entity up to its first ';' and a UTF-8 sequence whole, stepping
      // over whatever lies between: an end tag hidden there would not close for it.
      {"an end tag inside a numeric entity", Repeat("<a>&#x</a>x41;", 3), -1},
      {"an end tag inside a decimal entity", Repeat("<a>&#</a>#65;", 3), -1},
      {"an end tag inside a UTF-8 sequence", Repeat("<a>\xE0</a>", 3), -1},
      {"a sequence cut short", "<a>\xE5\x91", -1},
      {"'<' in a value", "<a b=\"<c>\"></a>", -1},
      {"an unquoted value", "<a b=c></a>", -1},
      {"a quote in a declaration's value", "<r><?xml v=\"a version='x\" ?></r>'><r></r>", -1},
      {"a plain declaration anywhere", "<r><?XML version='1.0' standalone=\"yes\"?><a/></r>", 2},
      // TinyXML looks for a comment's or a CDATA section's end only behind its opener.
      {"'<!-->' opens a comment", "<v><!--><![CDATA[-->" + Repeat("<a>", 10), 11},
      {"'<!--->' opens a comment", "<v><!---><a>--><a>", 2},
      {"'<![CDATA[]]>' is a whole section", "<v><![CDATA[]]><a>", 2},
      {"an unfinished CDATA section holds the rest", "<v><![CDATA[" + Repeat("<a>", 5), 1},
      {"a processing instruction ends at its first '>'", "<v><?pi a=\">\"?><a>", 2},
      {"a DOCTYPE ends at its first '>'", "<!DOCTYPE v [<!ELEMENT v ANY>]><v><a>", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlNestingDepth(c.text.data(), c.text.size()), c.depth);
    if (c.depth >= 0) {
      EXPECT_LE(TinyXmlDepth(c.text), c.depth);
    }
  }
}

// Random edits of small documents: the guard either refuses a mutant or finds at least the depth
// TinyXML builds from it.
TEST(XmlNestingDepthTest, MutantsNeverNestDeeperThanFound) {
  const std::string seeds[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<r a=\"1\" b='&#x41;'><x>t&amp;<y/></x><!--c--><![CDATA[d]]></r>",
      "<a><b><c>&#65;\xE4\xB8\xAD</c></b><?pi x?><!DOCTYPE y></a>",
  };
  // Pieces of markup rather than single bytes, so that edits reach entities, sequences and tags.
  const char* const kPieces[] = {"<a>", "</a>", "<b/>", "&#x", "&#", ";", "41", "\xE0", "\xE4\xB8\xAD", "<!--", "-->",
                                 "<?xml v='1' ", "?>", "\"", "'", "=", " ", "<![CDATA[", "]]>", ">", "<", "/", "x",
                                 " c=\"", "&amp;"};
  std::mt19937 random(0x41DE);
  for (const std::string& seed : seeds) {
    for (int mutant = 0; mutant < 20000; ++mutant) {
      std::string text = seed;
      const int edits = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < edits; ++i) {
        const size_t at = random() % (text.size() + 1);
        const std::string piece = kPieces[random() % std::size(kPieces)];
        switch (random() % 3) {
          case 0:
            text.insert(at, piece);
            break;
          case 1:
            if (at < text.size()) text.replace(at, 1, piece);
            break;
          default:
            if (at < text.size()) text.erase(at, 1 + random() % 4);
            break;
        }
      }
      const int found = XmlNestingDepth(text.data(), text.size());
      if (found < 0) continue;
      ASSERT_LE(TinyXmlDepth(text), found) << "mutant " << mutant << ": " << text;
    }
  }
}

// Random runs of the markup where a scanner and TinyXML most easily part ways (comment and CDATA
// openers and ends, processing instructions, DOCTYPEs, '>' and quotes in values), each followed by
// open tags, so that markup the guard steps over wrongly shows as depth it did not count.
TEST(XmlNestingDepthTest, RandomMarkupNeverNestsDeeperThanFound) {
  const char* const kPieces[] = {
      "<!--", "-->", "<!-->", "<!--->", "<!-- x -->", "--", "->", "<![CDATA[", "]]>", "<![CDATA[]]>", "]]",
      "<![CDATA[>", "<?pi x?>", "<?", "?>", "<?xml version='1.0'?>", "<?xml ", "<!DOCTYPE r [<!ELEMENT a ANY>]>",
      "<!DOCTYPE r>", "<!", "<!>", "]>", "<a b=\">\">", "<a b='\"'>", "<a b=\"'\">", "<a b='>'>", "<a b=\"x\"/>",
      " c='", "\"", "'", "=", ">", "/>", "<a>", "</a>", "<b/>", "<", "/", "</b>", "< a>", "<_x>", "&#x41;", "&#65;",
      "&#x", ";", "&amp;", "x", " ", "\n", "\xE4\xB8\xAD", "\xEF\xBB\xBF"};
  std::mt19937 random(0x3C21);
  int accepted = 0;
  constexpr int kRuns = 40000;
  for (int run = 0; run < kRuns; ++run) {
    std::string text = random() % 2 ? "<v>" : "";
    for (int pieces = 1 + static_cast<int>(random() % 10); pieces > 0; --pieces)
      text += kPieces[random() % std::size(kPieces)];
    text += Repeat("<a>", 1 + static_cast<int>(random() % 8));
    if (random() % 2) text += kPieces[random() % std::size(kPieces)];
    const int found = XmlNestingDepth(text.data(), text.size());
    if (found < 0) continue;
    ++accepted;
    ASSERT_LE(TinyXmlDepth(text), found) << "run " << run << ": " << text;
  }
  // A guard that refused nearly everything would pass the comparison unread.
  EXPECT_GT(accepted, kRuns / 4);
}

TEST(ReadGuardedXmlFileTest, RefusesLargeOrDeepFilesAndNormalisesTheRest) {
  tavtest::CTempDir dir(L"xml");
  const std::wstring path = JoinPath(dir.Path(), L"file.xml");
  const XML_FILE_LIMITS limits = {4096, 3};
  const struct {
    const char* name;
    std::string bytes;
    bool read;
    std::string text;
  } kCases[] = {
      {"flat", "<r>\r\n<a/>\r<b/></r>", true, "<r>\n<a/>\n<b/></r>"},
      {"at the depth limit", "<a><b><c/></b></a>", true, "<a><b><c/></b></a>"},
      {"deeper", "<a><b><c><d/></c></b></a>", false, ""},
      {"at the size limit", "<r>" + std::string(4096 - 7, ' ') + "</r>", true, "<r>" + std::string(4096 - 7, ' ') + "</r>"},
      {"larger", "<r>" + std::string(4096 - 6, ' ') + "</r>", false, ""},
      {"30,000 levels", Repeat("<a>", 30000), false, ""},
      {"cut at a zero byte", std::string("<r/>\0<a><b><c><d>", 17), true, "<r/>"},
      {"empty", "", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    std::string text = "stale";
    EXPECT_EQ(ReadGuardedXmlFile(path.c_str(), limits, text), c.read ? TRUE : FALSE);
    EXPECT_EQ(text, c.text);
  }
  std::string text = "stale";
  EXPECT_FALSE(ReadGuardedXmlFile(JoinPath(dir.Path(), L"missing.xml").c_str(), limits, text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
