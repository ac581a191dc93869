// The profile grammar run by the engine without actions: which texts it accepts.
#include <gtest/gtest.h>

#include <string>

#include "peg/peg.h"
#include "profile/grammar.h"
#include "test_support.h"

namespace {

// Built once, on the first call, from the profile grammar and shared by every test here. No
// actions are attached, so a parse tells only whether the text is accepted.
const peg::parser& grammar_only() {
  static const peg::parser p(Profile::profile_grammar);
  return p;
}

// The name becomes the gtest name through the lambda at the end of the instantiation, so each name
// must be unique and made only of letters, digits and underscores.
struct ProfileCase {
  const char* name;
  std::string text;
  bool accepted;
};

class ProfileTexts : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTexts, Accepted) {
  const ProfileCase& c = GetParam();
  // A parser whose grammar failed to compile tests false. Stopping here keeps a broken grammar
  // from showing up as a mismatch on every text.
  ASSERT_TRUE(grammar_only());
  std::any v;
  // The text is streamed on failure to show which case disagreed.
  EXPECT_EQ(grammar_only().parse(c.text, v), c.accepted) << c.text;
}

// Taken together, the cases show several rules. A document is exactly one object, with nothing
// after it. A comment must end in a line break, even on the last line. Identifiers are ASCII only.
// Strings and comments take valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ProfileTexts,
    testing::Values(
        ProfileCase{"Minimal", "A {}", true},
        ProfileCase{"EmptyBodyWithBlanks", "  A  {  \n }  \n", true},
        ProfileCase{"DottedClassAndId", "a.b.C my_id { }", true}, ProfileCase{"Empty", "", false},
        ProfileCase{"OnlyComments", "# one\n// two\n", false},
        ProfileCase{"SecondObject", "A {} B {}", false},
        ProfileCase{"PointAfterBrace", "A {}.", false},
        ProfileCase{"TrailingCommentWithLineBreak", "A {}\n# done\n", true},
        ProfileCase{"LastLineCommentWithoutLineBreak", "A {}\n# done", false},
        ProfileCase{"CrLfAndCrLineBreaks", "A {\r\n  x: 1\r  y: 2\r\n}", true},
        ProfileCase{"DocStringAndComments",
                    "A { # doc\n\n  // more doc\n  x: 1 # note\n  # inside\n  B {}\n}", true},
        ProfileCase{"CommentHidesBrace", "A { # }\n", false},
        ProfileCase{"AttributesOfEachKind",
                    "A {\n"
                    "  b: true c: false i: -12 f: 1.5 g: 1. h: .5 e: 1e3 E: -2.5E-3 x: 1e2.5\n"
                    "  s: \"text\" t: \"a${ x }b${y}\" r: other\n"
                    "  m: 2 * (x + -3) / y - +4\n"
                    "  l: [1, [2, 3], \"s\", true, {k: 1}, B {}]\n"
                    "  d: {a: 1, \"b c\": [], e: {}}\n"
                    "  o: B id { z: 1 }\n"
                    "}",
                    true},
        ProfileCase{"Trueish", "A { x: trueish }", false},
        ProfileCase{"TrailingCommas", "A { l: [1, 2,] d: {a: 1,} }", true},
        ProfileCase{"EmptyListAndDict", "A { l: [] d: {} e: [ ] f: { } }", true},
        ProfileCase{"TwoItemsWithoutSeparator", "A { x: 1y: 2 }", false},
        ProfileCase{"ObjectsWithoutSeparator", "A { B {}C {} }", false},
        ProfileCase{"ItemsSeparatedByComment", "A { x: 1 # c\ny: 2 }", true},
        ProfileCase{"ListWithoutComma", "A { l: [1 2] }", false},
        ProfileCase{"DoubleComma", "A { l: [1,,2] }", false},
        ProfileCase{"StringWithLineBreak", "A { s: \"ab\ncd\" }", false},
        ProfileCase{"UnclosedString", "A { s: \"ab }", false},
        ProfileCase{"PlaceholderWithoutName", "A { s: \"a${}\" }", false},
        ProfileCase{"UnclosedPlaceholder", "A { s: \"a${b\" }", false},
        ProfileCase{"UnclosedList", "A { l: [1, 2 }", false},
        ProfileCase{"UnclosedParenthesis", "A { x: (1 + 2 }", false},
        ProfileCase{"MultiLineExpression", "A { x: 1 +\n  # why\n  2 }", true},
        ProfileCase{"NonAsciiInStringAndComment", "A { # h\xC3\xA9\n s: \"\xE2\x82\xAC\" }", true},
        ProfileCase{"NonAsciiIdentifier", "A { \xC3\xA9: 1 }", false},
        ProfileCase{"InvalidUtf8InComment", "A { # \xFF\n }", false}),
    [](const auto& info) { return info.param.name; });

// These cases have no name, so gtest numbers them by their index.
struct ExprCase {
  std::string text;
  bool accepted;
};

class ExprAlone : public testing::TestWithParam<ExprCase> {};

TEST_P(ExprAlone, Accepted) {
  const ExprCase& c = GetParam();
  std::any data, v;
  // The Expr rule is used as the start rule, and the whole text must match. " 1" passes but "1 "
  // fails, so blanks are taken only before a token, never after the last one. The two std::any
  // arguments are left empty.
  EXPECT_EQ(grammar_only()["Expr"].parse(c.text, data, v), c.accepted) << c.text;
}

// A string literal is not an Expr on its own, and an empty text is rejected.
INSTANTIATE_TEST_SUITE_P(Grammar, ExprAlone,
                         testing::Values(ExprCase{"1 + 2", true}, ExprCase{"a*(b - 3)/4", true},
                                         ExprCase{" 1", true}, ExprCase{"- 1", true},
                                         ExprCase{"1 ", false}, ExprCase{"1 +", false},
                                         ExprCase{"", false}, ExprCase{"\"s\"", false}));

}  // namespace
