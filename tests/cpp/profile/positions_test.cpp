// Byte offsets to lines and columns, one at a time and through the line index.
#include "profile/positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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
  const AttributeNode& x = *p.root->attributes().at(0);
  LineRange r = get_source_range(p, x.source_info);
  EXPECT_EQ(r.begin.line, 2u);
  EXPECT_EQ(r.begin.column, 3u);
  EXPECT_EQ(r.end.line, 2u);  // ends just before the line feed: one column past the value
  EXPECT_EQ(r.end.column, 8u);
  LineRange empty = get_source_range(p, SourceInfo{4, 0});
  EXPECT_EQ(empty.begin.line, empty.end.line);
  EXPECT_EQ(empty.begin.column, empty.end.column);
  LineRange y = get_source_range(p, value_source_info(*p.root->attributes().at(1)));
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
    // Every offset in order, then random offsets, then runs of nearby offsets going back and
    // forth on one line.
    const LineIndex index = index_lines(text);
    for (uint64_t offset = 0; offset <= text.size() + 2; ++offset) {
      LineInfo a = line_info_at(index, text, offset);
      LineInfo b = get_line_info(text, offset);
      ASSERT_EQ(a.line, b.line) << "round " << round << " offset " << offset;
      ASSERT_EQ(a.column, b.column) << "round " << round << " offset " << offset;
    }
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
      LineInfo a = line_info_at(index, text, offset);
      LineInfo b = get_line_info(text, offset);
      ASSERT_EQ(a.line, b.line) << "round " << round << " offset " << offset;
      ASSERT_EQ(a.column, b.column) << "round " << round << " offset " << offset;
    }
  }
}

// Both ends of spans of every length up to a few bytes past the longest shortcut, from every
// offset: the end counted on from the begin must be where it is counted from the line start,
// also after cut-short and multi-byte characters and across line feeds.
TEST(LineIndex, RangesAgreeWithTwoLookUps) {
  std::mt19937 random(31);
  for (int round = 0; round < 12; ++round) {
    const std::string text = tricky_text(random, 1 + round * 5) +
                             std::string(kColumnMarkSpacing + 3, round % 2 ? 'x' : '\n');
    const LineIndex index = index_lines(text);
    for (uint64_t begin = 0; begin <= text.size(); begin += 1 + begin / 64) {
      for (uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{40},
                              kColumnMarkSpacing, kColumnMarkSpacing + 2}) {
        const LineRange got = line_range_at(index, text, begin, begin + length);
        const LineInfo first = line_info_at(index, text, begin);
        const LineInfo last = line_info_at(index, text, begin + length);
        ASSERT_EQ(std::tie(got.begin.line, got.begin.column, got.end.line, got.end.column),
                  std::tie(first.line, first.column, last.line, last.column))
            << "round " << round << ", " << begin << "+" << length;
      }
    }
  }
}

// Lines longer than the spacing of column marks: queries start from a mark, which must give the
// same column as counting from the line's start, also when a character straddles the mark.
TEST(LineIndex, LongLinesAgreeWithGetLineInfo) {
  std::mt19937 random(7);
  std::string no_feeds;
  while (no_feeds.size() < 5000) {
    std::string piece = tricky_text(random, 1);
    if (piece.find('\n') == std::string::npos) no_feeds += piece;
  }
  const std::string a(kColumnMarkSpacing - 1, 'a');
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"one long ASCII line", std::string(3 * kColumnMarkSpacing + 5, 'x')},
      {"one line of mixed characters", no_feeds},
      {"long, short and long lines", no_feeds + "\nab\n" + no_feeds + "\n"},
      {"a character across the spacing", a + "\xE2\x82\xAC" + a + "\xF0\x9F\x98\x80" + a},
      {"a cut-short lead byte across the spacing", a + "\xE2" + a + "\xF0\x9F" + a},
      {"a line exactly as long as the spacing", "\n" + a + "b\n" + a + "bc"},
  };
  for (const auto& row : rows) {
    const LineIndex index = index_lines(row.text);
    for (uint64_t offset = 0; offset <= row.text.size() + 1; ++offset) {
      LineInfo got = line_info_at(index, row.text, offset);
      LineInfo want = get_line_info(row.text, offset);
      ASSERT_EQ(got.line, want.line) << row.what << ", offset " << offset;
      ASSERT_EQ(got.column, want.column) << row.what << ", offset " << offset;
    }
  }
}

// Position look-ups on a profile answer from the index parse built, so asking for every node
// of a long one-line profile costs no scan from the start each time.
TEST(SourceRange, ManyLookupsOnOneLongLine) {
  std::string text = "A {";
  for (int i = 0; i < 20000; ++i) text += " a" + std::to_string(i) + ": \"\xC3\xA9\"";
  text += " }";
  ParsedProfile p = parse(text);
  ASSERT_FALSE(line_index(p).line_starts.empty());
  for (size_t i = 0; i < p.root->attributes().size(); i += 997) {
    const SourceInfo at = p.root->attributes()[i]->source_info;
    EXPECT_EQ(get_source_range(p, at).begin.column, get_line_info(p.source, at.offset).column);
  }
  const auto start = std::chrono::steady_clock::now();
  uint64_t last = 0;
  for (const auto& attribute : p.root->attributes())
    last = get_source_range(p, attribute->source_info).end.column;
  EXPECT_EQ(last, get_line_info(p.source, p.source.size() - 2).column);
  // One scan from the start of the line per look-up takes far longer (about 4e9 steps).
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

// The index of a parsed profile is built when a position is first asked for; threads that
// ask at once all get the positions of the one index.
TEST(SourceRange, FirstLookupsFromSeveralThreads) {
  std::string text = "A {\n";
  for (int i = 0; i < 2000; ++i) text += "  a" + std::to_string(i) + ": \"\xC3\xA9\"\n";
  text += "}";
  const ParsedProfile p = parse(text);
  std::vector<std::vector<LineRange>> seen(4);
  std::vector<std::thread> threads;
  for (auto& ranges : seen) {
    threads.emplace_back([&p, &ranges] {
      for (const auto& attribute : p.root->attributes())
        ranges.push_back(get_source_range(p, attribute->source_info));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& ranges : seen) {
    ASSERT_EQ(ranges.size(), p.root->attributes().size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      const LineInfo want = get_line_info(p.source, p.root->attributes()[i]->source_info.offset);
      ASSERT_EQ(ranges[i].begin.line, want.line);
      ASSERT_EQ(ranges[i].begin.column, want.column);
    }
  }
}

constexpr Encoding kEncodings[] = {Encoding::Utf8, Encoding::Utf16, Encoding::Utf32};

// Columns of each row in UTF-8, UTF-16 and UTF-32, in that order.
struct ProtocolRow {
  const char* what;
  std::string text;
  uint64_t offset;
  uint64_t line;
  uint64_t columns[3];
};

TEST(ProtocolPositions, OfOffsets) {
  const ProtocolRow rows[] = {
      {"start of empty text", "", 0, 0, {0, 0, 0}},
      {"after CR LF", "a\r\nb", 3, 1, {0, 0, 0}},
      {"between CR and LF: end of the line", "a\r\nb", 2, 0, {1, 1, 1}},
      {"after CR alone", "a\rb", 2, 1, {0, 0, 0}},
      {"after LF", "a\nb", 2, 1, {0, 0, 0}},
      {"CR, CR LF, LF", "\r\r\n\nx", 4, 3, {0, 0, 0}},
      {"LF CR is two breaks", "\n\rx", 2, 2, {0, 0, 0}},
      {"two-byte character", "\xC3\xA9!", 2, 0, {2, 1, 1}},
      {"three-byte character", "\xE2\x82\xAC!", 3, 0, {3, 1, 1}},
      {"astral character", "\xF0\x9F\x98\x80!", 4, 0, {4, 2, 1}},
      {"wide characters on an earlier line", "\xF0\x9F\x98\x80\r\n\xC3\xA9x", 8, 1, {2, 1, 1}},
      {"byte that starts no character", "\xFFx", 1, 0, {1, 1, 1}},
      {"stray continuation byte", "\x80\x80x", 2, 0, {2, 2, 2}},
      {"lead byte cut short", "\xE2\x82x", 2, 0, {2, 2, 2}},
      {"lead byte at the end", "x\xF0\x9F", 3, 0, {3, 3, 3}},
      {"encoded surrogate", "\xED\xA0\x80", 3, 0, {3, 3, 3}},
      {"overlong form", "\xC0\xAF\xE0\x80\xAF", 5, 0, {5, 5, 5}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4, 0, {4, 4, 4}},
      {"past the end is clamped", "ab\r\ncd", 99, 1, {2, 2, 2}},
      {"inside a character: its start", "x\xF0\x9F\x98\x80", 3, 0, {1, 1, 1}},
  };
  for (const ProtocolRow& row : rows) {
    LineIndex index = index_lines(row.text);
    for (size_t e = 0; e < 3; ++e) {
      const Position p = protocol_position_of(index, row.text, row.offset, kEncodings[e]);
      EXPECT_EQ(p.line, row.line) << row.what << ", encoding " << e;
      EXPECT_EQ(p.column, row.columns[e]) << row.what << ", encoding " << e;
    }
  }
}

TEST(ProtocolPositions, OffsetsOfPositions) {
  const struct {
    const char* what;
    std::string text;
    Position position;
    Encoding encoding;
    uint64_t offset;
  } rows[] = {
      {"past the end of a line ended by CR LF", "ab\r\ncd", {0, 9}, Encoding::Utf16, 2},
      {"past the end of a line ended by CR", "ab\rcd", {0, 9}, Encoding::Utf16, 2},
      {"past the end of a line ended by LF", "ab\ncd", {0, 9}, Encoding::Utf16, 2},
      {"past the end of the last line", "ab\ncd", {1, 9}, Encoding::Utf16, 5},
      {"an empty line between CR LFs", "a\r\n\r\nb", {1, 3}, Encoding::Utf8, 3},
      {"a line after CR LF", "ab\r\ncd", {1, 1}, Encoding::Utf16, 5},
      {"a line past the last", "ab\ncd", {5, 0}, Encoding::Utf16, 5},
      {"the empty last line", "a\r\n", {1, 0}, Encoding::Utf16, 3},
      {"empty text", "", {0, 5}, Encoding::Utf32, 0},
      {"after an astral character in UTF-16", "\xF0\x9F\x98\x80x", {0, 2}, Encoding::Utf16, 4},
      {"inside an astral character in UTF-16", "\xF0\x9F\x98\x80x", {0, 1}, Encoding::Utf16, 0},
      {"after an astral character in UTF-32", "\xF0\x9F\x98\x80x", {0, 1}, Encoding::Utf32, 4},
      {"inside a character in UTF-8", "\xF0\x9F\x98\x80x", {0, 2}, Encoding::Utf8, 0},
      {"after a character in UTF-8", "\xF0\x9F\x98\x80x", {0, 4}, Encoding::Utf8, 4},
      {"wide characters on an earlier line", "\xC3\xA9\r\n\xC3\xA9!", {1, 1}, Encoding::Utf16, 6},
      {"after a byte that starts no character", "\xFF\xC3\xA9x", {0, 2}, Encoding::Utf32, 3},
      {"after a lead byte cut short", "\xE2\x82x", {0, 2}, Encoding::Utf16, 2},
  };
  for (const auto& row : rows) {
    LineIndex index = index_lines(row.text);
    EXPECT_EQ(protocol_offset_of(index, row.text, row.position, row.encoding), row.offset)
        << row.what;
  }
}

// Random mixes of line breaks and characters of every width: each character boundary (but the
// one between CR and LF) goes to a position and back, and to units and back, unchanged.
TEST(ProtocolPositions, RoundTripsEveryBoundary) {
  const std::string pieces[] = {
      "a",    "\r",       "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xFF", "\xE2\x82", " "};
  std::mt19937 random(3);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 30; ++round) {
    std::string text;
    std::vector<uint64_t> boundaries{0};
    for (int i = 0; i < 4 + round * 5; ++i) {
      const std::string& piece = pieces[pick(random)];
      // The cut-short lead byte is two characters of one byte.
      if (piece == "\xE2\x82") boundaries.push_back(text.size() + 1);
      text += piece;
      if (piece != "\r\n") boundaries.push_back(text.size());
    }
    // A CR followed by a LF from the next piece is one break too.
    std::erase_if(boundaries, [&](uint64_t b) {
      return b > 0 && b < text.size() && text[b - 1] == '\r' && text[b] == '\n';
    });
    LineIndex index = index_lines(text);
    for (Encoding encoding : kEncodings) {
      for (uint64_t offset : boundaries) {
        const Position p = protocol_position_of(index, text, offset, encoding);
        ASSERT_EQ(protocol_offset_of(index, text, p, encoding), offset)
            << "round " << round << ", offset " << offset;
        ASSERT_EQ(
            offset_after_units(index, text, units_before(index, text, offset, encoding), encoding),
            offset)
            << "round " << round << ", offset " << offset;
      }
    }
  }
}

// The protocol lines are built when first asked for; threads that ask at once get the same.
TEST(ProtocolPositions, FirstLookupsFromSeveralThreads) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "\xC3\xA9\r\n";
  const LineIndex index = index_lines(text);
  std::vector<std::vector<uint64_t>> seen(4);
  std::vector<std::thread> threads;
  for (auto& lines : seen) {
    threads.emplace_back([&] {
      for (uint64_t offset = 0; offset < text.size(); offset += 4)
        lines.push_back(protocol_position_of(index, text, offset, Encoding::Utf16).line);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& lines : seen) {
    ASSERT_EQ(lines.size(), 2000u);
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], i);
  }
}

}  // namespace
}  // namespace Profile
