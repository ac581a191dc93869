/*
 * Checks that to_profile_source prints a parsed profile back as profile text in one fixed layout:
 * four spaces per level, child objects before attributes, dict keys quoted, constants folded and
 * numbers in a set form. print_value is also tested on its own, appending one value to a string at
 * a chosen depth.
 */
#include "profile/source_printer.h"

#include <gtest/gtest.h>

#include <limits>

#include "profile/parse.h"
#include "tree_access.h"

namespace {

using Profile::Value;

// Parses the text and prints the result, so every case is a full round trip through the parser.
std::string printed(std::string_view text) {
  return Profile::to_profile_source(Profile::parse(std::string(text)));
}

// Child Part comes before the attributes. The docstring line becomes "#  Main unit" followed by an
// indented empty line. 2.5 gets six significant digits, and no newline follows the last brace.
TEST(SourcePrinter, WorkedExampleIsPrintedExactly) {
  const char* source =
      "Machine m1 {\n"
      "  # Main unit\n"
      "  speed: 2.5\n"
      "  Part p {}\n"
      "  tags: [1, 2]\n"
      "  opts: {a: true, \"b c\": \"x\"}\n"
      "  area: w * h\n"
      "}\n";
  const char* expected =
      "Machine m1 {\n"
      "    #  Main unit\n"
      "    \n"
      "    Part p {\n"
      "    }\n"
      "    speed: 2.50000\n"
      "    tags: [1, 2]\n"
      "    opts: {\n"
      "        \"a\": true,\n"
      "        \"b c\": \"x\"\n"
      "    }\n"
      "    area: w * h\n"
      "}";
  EXPECT_EQ(printed(source), expected);
}

TEST(SourcePrinter, ObjectLayout) {
  const struct {
    const char* source;
    const char* text;
  } cases[] = {
      {"Machine {}", "Machine {\n}"},
      {"a.b.C id {}", "a.b.C id {\n}"},
      {"A {\n  # only doc\n}", "A {\n    #  only doc\n    \n}"},
      {"A { //one\n  #two\n x: 1 }", "A {\n    # one\n    # two\n    \n    x: 1\n}"},
      // Children first; comments outside the docstring are lost.
      {"A {\n x: 1 # gone\n B b { C {} }\n y: 2\n}",
       "A {\n    B b {\n        C {\n        }\n    }\n    x: 1\n    y: 2\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.source), c.text) << c.source;
}

// Each value sits as attribute x of object A, one level deep, so a dict or object inside it opens
// its items at eight spaces and closes at four. 2 * 3 is folded to 6, and the lowest int64, the
// infinities and NaN come out as expressions. Parentheses are dropped around w, kept around true_x
// and added to +false.
TEST(SourcePrinter, EveryValueAlternative) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"B b { y: 1 }", "B b {\n        y: 1\n    }"},
      {"w", "w"},
      {"(w)", "w"},
      {"(true_x)", "(true_x)"},
      {"+false", "(false)"},
      {"(falsehood)", "(falsehood)"},
      {"xtrue", "xtrue"},
      {"w *  # times\n    2", "w *  # times\n    2"},
      {"\"a${ w }b${h}\"", "\"a${w}b${h}\""},
      {"[1, [2, 3], [], \"s\",]", "[1, [2, 3], [], \"s\"]"},
      {"[B {}, 2]", "[B {\n        }, 2]"},
      {"{a: 1, \"b c\": {d: []}}",
       "{\n        \"a\": 1,\n        \"b c\": {\n            \"d\": []\n"
       "        }\n    }"},
      {"{}", "{\n    }"},
      {"true", "true"},
      {"false", "false"},
      {"-5", "-5"},
      {"2 * 3", "6"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775807 + 1", "-9223372036854775807 - 1"},
      {"2.5", "2.50000"},
      {"100.0", "100.000"},
      {"123456.0", "123456."},
      {"1234567.0", "1234567."},
      {"3.14159265", "3.14159265"},
      {"-0.0", "-0.00000"},
      {"1e300", "1.00000e+300"},
      {"1 / 0", "1 / 0"},
      {"-1 / 0", "-1 / 0"},
      {"0 / 0", "0 / 0"},
      {"\"tab\there \\ ok\"", "\"tab\there \\ ok\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(std::string("A { x: ") + c.value + " }"),
              std::string("A {\n    x: ") + c.text + "\n}")
        << c.value;
  }
}

// print_value appends to out rather than replacing it. A dict inside the list sits one level below
// the depth given: depth 0 puts its key at eight spaces and its closing brace at four, and depth 2
// at sixteen and twelve.
TEST(SourcePrinter, PrintValueIndentsToTheGivenDepth) {
  Profile::Arena arena;
  Profile::DictNode* dict = Profile::testing::make_dict(arena, {{"k", Value(int64_t{1})}});
  Profile::ListNode* list = Profile::testing::make_list(
      arena, {Value(dict), Value(std::numeric_limits<double>::quiet_NaN()),
              Value(std::numeric_limits<int64_t>::min())});
  const struct {
    uint64_t depth;
    const char* text;
  } cases[] = {
      {0, "[{\n        \"k\": 1\n    }, 0 / 0, -9223372036854775807 - 1]"},
      {2, "[{\n                \"k\": 1\n            }, 0 / 0, -9223372036854775807 - 1]"},
  };
  for (const auto& c : cases) {
    std::string out = "x: ";
    Profile::print_value(out, Value(list), c.depth);
    EXPECT_EQ(out, std::string("x: ") + c.text);
  }
}

}  // namespace
