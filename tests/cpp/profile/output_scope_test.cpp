/*
 * Checks how OutputScope writes a block into a caller's string: the opening text, a prefix before
 * each member (separator, line break and indentation) and the closing text. The depth counter
 * passed by reference is back at its start value once the scopes are closed, innermost first.
 */
#include "profile/output_scope.h"

#include <gtest/gtest.h>

namespace {

using Profile::OutputScope;

TEST(OutputScope, NewlineBlocksIndentMembersAndCloseOneLevelOut) {
  std::string out;
  uint64_t depth = 1;
  OutputScope outer(out, depth, "{", ",", "}", true);
  outer.key("a");
  out.append(": 1");
  outer.member_prefix();
  OutputScope inner(out, depth, "{", ",", "}", true);
  inner.close();
  outer.close();
  // Starting at depth 1, members sit eight spaces in (four per level), and each closing brace sits
  // four spaces less than its members; the empty inner block still puts its brace on its own line.
  EXPECT_EQ(out, "{\n        \"a\": 1,\n        {\n        }\n    }");
  EXPECT_EQ(depth, 1u);
}

TEST(OutputScope, InlineBlocksSeparateMembersWithSeparatorAndSpace) {
  const struct {
    int members;
    const char* text;
  } cases[] = {{0, "[]"}, {1, "[x]"}, {3, "[x, x, x]"}};
  for (const auto& c : cases) {
    std::string out;
    uint64_t depth = 0;
    // Inline scopes write no line breaks: the separator and a space go before every member but the
    // first, so zero members give just the brackets.
    OutputScope scope(out, depth, "[", ",", "]", false);
    for (int i = 0; i < c.members; ++i) {
      scope.member_prefix();
      out.push_back('x');
    }
    scope.close();
    EXPECT_EQ(out, c.text);
  }
}

TEST(OutputScope, EmptySeparatorPutsMembersOnTheirOwnLines) {
  std::string out;
  uint64_t depth = 0;
  // With an empty separator, members are set apart only by the line break and indentation.
  OutputScope scope(out, depth, "A {", "", "}", true);
  scope.member_prefix();
  out.append("x: 1");
  scope.member_prefix();
  out.append("y: 2");
  scope.close();
  EXPECT_EQ(out, "A {\n    x: 1\n    y: 2\n}");
}

}  // namespace
