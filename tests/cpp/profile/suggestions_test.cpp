// The edit distance behind "did you mean" and the bounded search among candidate names.
#include "profile/suggestions.h"

#include <gtest/gtest.h>

#include <string>

namespace Profile {
namespace {

NameText text(const std::string& s) {
  return name_text(s, true);
}

TEST(EditDistance, ExactUpToTheLimitAndBothWays) {
  struct Row {
    std::string a, b;
    int limit, edits;
  };
  const std::string x70(70, 'x');
  const Row rows[] = {
      {"", "", 3, 0},
      {"", "abc", 3, 3},
      {"workers", "wrokers", 3, 1},
      {"ab", "ba", 3, 1},   // a swap of neighbours is one edit
      {"ca", "abc", 3, 3},  // but a swapped pair is not edited again
      {"kitten", "sitting", 3, 3},
      {"kitten", "sitting", 2, 3},  // above the limit: limit + 1
      {"flaw", "lawn", 3, 2},
      {"abc", "abcdefg", 3, 4},                                        // lengths too far apart
      {x70, std::string(35, 'x') + "y" + std::string(34, 'x'), 3, 1},  // longer than a word
      {x70, "y" + std::string(68, 'x') + "y", 1, 2},
      {std::string(64, 'a'), std::string(63, 'a') + "b", 2, 1},  // exactly a word
      {"caf\xc3\xa9", "cafe", 2, 1},                             // a character past ASCII is one
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    EXPECT_EQ(edit_distance(text(row.a), text(row.b), row.limit), row.edits);
    EXPECT_EQ(edit_distance(text(row.b), text(row.a), row.limit), row.edits);
  }
}

TEST(NameText, CodePointsWithInvalidBytesKept) {
  EXPECT_EQ(name_text("Ab_1", true), U"ab_1");
  EXPECT_EQ(name_text("Ab", false), U"Ab");
  EXPECT_EQ(name_text("\xc3\xa9\xe2\x82\xac", false), U"\u00e9\u20ac");
  EXPECT_EQ(name_text("a\xc3", false), (NameText{U'a', 0xC3}));  // cut short
  EXPECT_EQ(name_text("\x80z", false), (NameText{0x80, U'z'}));  // no lead byte
}

TEST(ClosestName, FewestEditsThenEarliest) {
  struct Row {
    const char* what;
    std::vector<std::string> names;
    std::string name;
    std::optional<size_t> found;
  };
  const Row rows[] = {
      {"a closer name of another length beats an earlier one", {"abcxyf", "abcdf"}, "abcdef", 1},
      {"of equally close names the earliest", {"abcdefg", "abcdeg"}, "abcdef", 0},
      {"nothing within the limit", {"zzzzzz"}, "abcdef", std::nullopt},
      {"case does not count", {"workers"}, "WORKERS", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    NameCandidates candidates;
    for (size_t i = 0; i < row.names.size(); ++i) add_candidate(candidates, i, row.names[i], true);
    const NameText name = text(row.name);
    EXPECT_EQ(closest_name(candidates, name, std::max<int>(1, name.size() / 3)), row.found);
  }
}

TEST(ClosestName, ComparisonsBoundedPerName) {
  // Every unknown name as long as every id: comparing each with all made the work grow with
  // the square of the profile; twice the names must be about twice the comparisons, and a
  // misspelt id is still found among them.
  const auto comparisons_for = [](int count) {
    NameCandidates candidates;
    add_candidate(candidates, 0, "workers", true);
    char buffer[32];
    for (int i = 0; i < count; ++i) {
      std::snprintf(buffer, sizeof buffer, "object_%05d", i);
      add_candidate(candidates, i + 1, buffer, true);
    }
    size_t comparisons = 0;
    for (int i = 0; i < count; ++i) {
      std::snprintf(buffer, sizeof buffer, "missing_%05d", i);
      closest_name(candidates, text(buffer), 4, &comparisons);
    }
    EXPECT_EQ(closest_name(candidates, text("wrokers"), 2, &comparisons), 0u);
    return comparisons;
  };
  const size_t small = comparisons_for(500), large = comparisons_for(1000);
  EXPECT_LE(large, small * 22 / 10) << small << " then " << large;
}

}  // namespace
}  // namespace Profile
