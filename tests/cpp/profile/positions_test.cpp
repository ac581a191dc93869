// Byte offsets to lines and columns, one at a time and through the line index.
#include "profile/positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "profile/parse.h"

namespace Profile {
namespace {

TEST(LineInfo, ByTheRules) {
  struct Row {
    const char* what;
    std::string text;
    uint64_t offset;
    uint64_t line;
    uint64_t column;
  };
  const Row rows[] = {
      {"start of empty text", "", 0, 1, 1},
      {"start", "abc", 0, 1, 1},
      {"after a line feed", "ab\ncd", 3, 2, 1},
      {"the line feed itself", "ab\ncd", 2, 1, 3},
      {"end of text", "ab\ncd", 5, 2, 3},
      {"end of text after a line feed", "ab\n", 3, 2, 1},
      {"two line feeds", "\n\n", 2, 3, 1},
      {"after a two-byte character", "x\n\xC3\xA9z", 4, 2, 2},
      {"after CR LF", "a\r\nb", 3, 2, 1},
      {"CR LF: the line feed", "a\r\nb", 2, 1, 3},
      {"CR alone does not end a line", "a\rb", 2, 1, 3},
      {"tab is one column", "\t\tx", 2, 1, 3},
      {"three-byte character", "\xE2\x82\xAC!", 3, 1, 2},
      {"four-byte character", "\xF0\x9F\x98\x80!", 4, 1, 2},
      {"stray continuation byte", "\x80x", 1, 1, 2},
      {"three-byte lead cut short by the offset", "\xE2\x82\xAC", 2, 1, 3},
      {"two-byte lead cut short by the offset", "\xC3\xA9", 1, 1, 2},
      {"byte from 0xF8 up", "\xF8\xFF!", 2, 1, 3},
      {"lead byte followed by ASCII", "\xC3x", 2, 1, 2},
      {"past the end is clamped", "ab\ncd", 99, 2, 3},
      {"past the end of empty text", "", 5, 1, 1},
  };
  for (const Row& row : rows) {
    LineInfo info = get_line_info(row.text, row.offset);
    EXPECT_EQ(info.line, row.line) << row.what;
    EXPECT_EQ(info.column, row.column) << row.what;
  }
}

TEST(SourceRange, BothEndsOfASpan) {
  ParsedProfile p = parse("A {\n  x: 12\n  y: \"\xC3\xA9\"\n}\n");
  const AttributeNode& x = *p.root->attributes.at(0);
  LineRange r = get_source_range(p, x.source_info);
  EXPECT_EQ(r.begin.line, 2u);
  EXPECT_EQ(r.begin.column, 3u);
  EXPECT_EQ(r.end.line, 2u);  // ends just before the line feed: one column past the value
  EXPECT_EQ(r.end.column, 8u);
  LineRange empty = get_source_range(p, SourceInfo{4, 0});
  EXPECT_EQ(empty.begin.line, empty.end.line);
  EXPECT_EQ(empty.begin.column, empty.end.column);
  LineRange y = get_source_range(p, p.root->attributes.at(1)->value_source_info);
  EXPECT_EQ(y.begin.column, 6u);
  EXPECT_EQ(y.end.column, 9u);  // quote, one two-byte character, quote
  LineRange past = get_source_range(p, SourceInfo{p.source.size() - 1, 50});
  EXPECT_EQ(past.end.line, 5u);
  EXPECT_EQ(past.end.column, 1u);
}

// Texts full of the cases the column rule distinguishes.
std::string tricky_text(std::mt19937& random, size_t size) {
  static const char* const pieces[] = {
      "a",    "\n",   "\r\n",     "\r",   "\t",   "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\x80", "\xC3", "\xE2\x82", "\xF8", "\xFF", " ",        "\n\n"};
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::string text;
  while (text.size() < size) text += pieces[pick(random)];
  return text;
}

TEST(LineIndex, AgreesWithGetLineInfoEverywhere) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 40; ++round) {
    std::string text = tricky_text(random, 1 + round * 7);
    // Every offset in order (the resume path), then random offsets (the look-up path),
    // then runs of nearby offsets going back and forth on one line.
    LineIndex forward{text, {}, 0, 1, 0};
    for (uint64_t offset = 0; offset <= text.size() + 2; ++offset) {
      LineInfo a = line_info_at(forward, offset);
      LineInfo b = get_line_info(text, offset);
      ASSERT_EQ(a.line, b.line) << "round " << round << " offset " << offset;
      ASSERT_EQ(a.column, b.column) << "round " << round << " offset " << offset;
    }
    LineIndex jumping{text, {}, 0, 1, 0};
    std::uniform_int_distribution<uint64_t> any_offset(0, text.size() + 1);
    std::uniform_int_distribution<int> step(-3, 3);
    uint64_t offset = 0;
    for (int query = 0; query < 200; ++query) {
      if (query % 4 == 0) {
        offset = any_offset(random);
      } else {
        int64_t next = static_cast<int64_t>(offset) + step(random);
        offset = static_cast<uint64_t>(std::clamp<int64_t>(next, 0, text.size() + 1));
      }
      LineInfo a = line_info_at(jumping, offset);
      LineInfo b = get_line_info(text, offset);
      ASSERT_EQ(a.line, b.line) << "round " << round << " offset " << offset;
      ASSERT_EQ(a.column, b.column) << "round " << round << " offset " << offset;
    }
  }
}

}  // namespace
}  // namespace Profile
