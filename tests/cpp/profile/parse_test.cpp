// The parse entry: results, syntax errors with their label messages, and what never leaks
// from one parse into the next.
#include "profile/parse.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "profile/diagnostics.h"
#include "tree_access.h"

namespace Profile {
namespace {

using testing::describe;

// The exception text of a failed parse, or "parsed".
std::string outcome(const std::string& text) {
  try {
    parse(text);
  } catch (const ProfileError& e) {
    return e.what();
  }
  return "parsed";
}

TEST(Parse, ResultHoldsTheTextAndTheRoot) {
  const std::string text = "\r\n# lead\nA a {\n  x: \"\xC3\xA9\"\r\n}\n  // trail\n\t\n";
  ParsedProfile p = parse(text);
  EXPECT_EQ(p.source, text);
  ASSERT_NE(p.root, nullptr);
  EXPECT_EQ(p.root->classname, "A");
  EXPECT_EQ(p.root->source_info.offset, 9u);
  EXPECT_EQ(p.id_info.objects.at("a"), p.root);
}

TEST(Parse, MalformedTextFailsWithItsSyntaxErrors) {
  struct Row {
    const char* what;
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"empty text", "", nullptr},
      {"comments only", "# a\n\n// b\n", nullptr},
      {"string without closing quote", "A {\n  x: \"abc\n}\n",
       "Failed parsing profile\n2:10 missing closing parentheses (missing_par)"},
      {"two recoveries in text order", "A {\n  x: \"abc\n  y: \"def  \n}\n",
       "Failed parsing profile\n2:10 missing closing parentheses (missing_par)"
       "\n3:12 missing closing parentheses (missing_par)"},
      {"placeholder without name", "A {\n  x: \"a${}\"\n}\n",
       "Failed parsing profile\n2:10 unexpected }, missing reference (missing_id)"},
      {"placeholder without closing brace", "A {\n  x: \"a${b c\"\n}\n",
       "Failed parsing profile\n2:12 unexpected c, missing closing braces (missing_braces)"},
      {"list without closing bracket", "A {\n  x: [1, 2\n}\n",
       "Failed parsing profile\n3:1 unexpected }, missing closing braces for set "
       "(missing_set_braces)"},
  };
  for (const Row& row : rows) {
    std::string got = outcome(row.text);
    if (row.expected == nullptr) {
      EXPECT_EQ(got.rfind("Failed parsing profile", 0), 0u) << row.what << ": " << got;
    } else {
      EXPECT_EQ(got, row.expected) << row.what;
    }
  }
}

TEST(Parse, GenericSyntaxErrorsCarryTheirRuleInParentheses) {
  try {
    parse("A {\n  x: 1 y\n}\n");
    FAIL();
  } catch (const ProfileError& e) {
    ASSERT_EQ(e.errors.size(), 1u) << e.what();
    const std::string& message = e.errors[0].message;
    EXPECT_EQ(message.back(), ')') << message;
    EXPECT_NE(message.find(" ("), std::string::npos) << message;
  }
}

TEST(Parse, RepeatedIdsAreNotSyntaxErrors) {
  EXPECT_EQ(outcome("A {\n B x {}\n B x {}\n}\n"),
            "Error assembling object ID information\n3:2 Object id 'x' was declared multiple "
            "times");
}

TEST(Parse, AFailedParseLeavesNothingBehind) {
  const std::string bad = "A {\n  x: \"abc\n}\n";
  const std::string good = "A {\n  x: [1, \"s${a}\", B b { }]\n}\n";
  std::string first = describe(parse(good).root);
  EXPECT_NE(outcome(bad), "parsed");
  EXPECT_EQ(outcome(bad), outcome(bad));
  EXPECT_EQ(describe(parse(good).root), first);
  EXPECT_EQ(outcome("A {\n B x {}\n B x {}\n}\n"), outcome("A {\n B x {}\n B x {}\n}\n"));
}

TEST(Parse, SameTextSameTree) {
  const std::string text =
      "P p {\n  # doc\n  a: 1 + b * -c\n  t: \"${x} and ${ y }\"\n  d: {k: [1., .5e1], "
      "\"q\": Q q { }}\n  C c { z: (a) }\n}\n";
  ParsedProfile one = parse(text);
  ParsedProfile two = parse(text);
  EXPECT_EQ(describe(one.root), describe(two.root));
  EXPECT_NE(one.root, two.root);
}

// A text the caller keeps is read in place: the same tree, views into that text, and the
// caller's owner held as long as the profile or any copy of it, not longer. Failures too
// hold nothing.
TEST(Parse, TextReadInPlace) {
  const std::string text =
      "P p {\n  # doc\n  a: 1 + b * -c\n  t: \"${x} and ${ y }\"\n  Value v { value: 2 }\n}\n";
  auto kept = std::make_shared<const std::string>(text);
  {
    ParsedProfile p = parse(TerminatedText{*kept}, kept);
    EXPECT_EQ(describe(p.root), describe(parse(text).root));
    EXPECT_EQ(p.source.data(), kept->data());
    EXPECT_EQ(p.root->id.data(), kept->data() + 2);
    EXPECT_EQ(p.id_info.values.at("v"), p.root->children().at(0)->attributes().at(0));
    ParsedProfile copy = p;
    p = ParsedProfile{};
    EXPECT_EQ(kept.use_count(), 2);
    EXPECT_EQ(copy.root->attributes().at(0)->name, "a");
  }
  EXPECT_EQ(kept.use_count(), 1);
  auto broken = std::make_shared<const std::string>("A { x: }");
  EXPECT_THROW(parse(TerminatedText{*broken}, broken), ProfileError);
  EXPECT_EQ(broken.use_count(), 1);
  // An empty view that points nowhere has no 0 after it to read: it fails as "" does.
  EXPECT_THROW(parse(TerminatedText{}, nullptr), ProfileError);
}

TEST(Parse, MovedResultKeepsItsTables) {
  ParsedProfile p = parse("A {\n Value v { value: 3 }\n B b { }\n}\n");
  const ObjectNode* b = p.id_info.objects.at("b");
  const AttributeNode* v = p.id_info.values.at("v");
  ParsedProfile moved = std::move(p);
  ParsedProfile assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.id_info.objects.at("b"), b);
  EXPECT_EQ(assigned.id_info.objects.at("b"), assigned.root->children().at(1));
  EXPECT_EQ(assigned.id_info.values.at("v"), v);
  EXPECT_EQ(get<int64_t>(assigned.id_info.values.at("v")->value), 3);
}

// Mended: an integer literal no signed 64-bit integer can hold fails the parse at the literal
// instead of being stored as something else.
TEST(Parse, IntegerLiteralOutOfRange) {
  struct Row {
    const char* value;
    const char* expected;  // nullptr: parses
  };
  const Row rows[] = {
      {"9223372036854775808", "Failed parsing profile\n2:6 integer literal out of range"},
      {"-9223372036854775808", "Failed parsing profile\n2:7 integer literal out of range"},
      {"1 + 99999999999999999999", "Failed parsing profile\n2:10 integer literal out of range"},
      {"[1, 2, -+99999999999999999999]",
       "Failed parsing profile\n2:14 integer literal out of range"},
      {"9223372036854775807", nullptr},
      {"-9223372036854775807 - 1", nullptr},
      {"99999999999999999999.5", nullptr},
      {"99999999999999999999e2", nullptr},
      {"1e400", nullptr},
      {"1.99999999999999999999", nullptr},
  };
  for (const Row& row : rows) {
    std::string text = "A {\n  x: " + std::string(row.value) + "\n}\n";
    EXPECT_EQ(outcome(text), row.expected ? row.expected : "parsed") << row.value;
  }
}

// Unclosed objects with ids, each an attribute value and then a child at the same place: each
// level is tried twice, so without remembering failed attempts the time doubles per level.
TEST(Parse, RetriedFailingObjectsTakeLinearTime) {
  std::string text = "A {\n";
  for (int i = 0; i < 60; ++i) text += "v: B x {\n";
  try {
    parse(text);
    ADD_FAILURE() << "parsed";
  } catch (const ProfileError& e) {
    EXPECT_EQ(std::string_view(e.what()),
              "Failed parsing profile\n62:1 syntax error, unexpected end of input, expecting "
              "<Whitespace>, <EndOfLine>, '#', '//', <Identifier>, '}'. (Whitespace)");
  }
}

// The same with an unclosed dictionary in the middle: attempts that hold a recovery are
// remembered too, with what they leave behind (a reported error, a pending message).
TEST(Parse, RetriedFailingObjectsAroundARecoveryTakeLinearTime) {
  std::string text = "A {\n";
  for (int i = 0; i < 40; ++i) text += "v: B x {\n";
  text += "v: {\n";
  for (int i = 0; i < 40; ++i) text += "v: B x {\n";
  try {
    parse(text);
    ADD_FAILURE() << "parsed";
  } catch (const ProfileError& e) {
    EXPECT_EQ(std::string_view(e.what()),
              "Failed parsing profile\n43:6 unexpected x, missing closing braces for set "
              "(missing_set_braces)");
  }
}

// Mended: nesting deep enough to exhaust the stack ends in a parse error, not a crash.
TEST(Parse, DeepNestingFailsCleanly) {
  const size_t depth = 1000000;
  struct Row {
    const char* what;
    std::string text;
  };
  const Row rows[] = {
      {"lists", "A { x: " + std::string(depth, '[') + std::string(depth, ']') + " }"},
      {"parentheses", "A { x: " + std::string(depth, '(') + "1" + std::string(depth, ')') + " }"},
      {"dictionaries",
       [&] {
         std::string s = "A { x: ";
         for (size_t i = 0; i < depth / 4; ++i) s += "{a:";
         return s + "1" + std::string(depth / 4, '}') + " }";
       }()},
      {"objects",
       [&] {
         std::string s;
         for (size_t i = 0; i < depth / 4; ++i) s += "A{";
         return s + std::string(depth / 4, '}');
       }()},
  };
  for (const Row& row : rows) {
    try {
      parse(row.text);
      ADD_FAILURE() << row.what << " parsed";
    } catch (const ProfileError& e) {
      EXPECT_EQ(std::string_view(e.what()).substr(0, 22), "Failed parsing profile") << row.what;
      bool deep = false;
      for (const ErrorLine& line : e.errors) {
        deep = deep || line.message.rfind("nesting too deep", 0) == 0;
      }
      EXPECT_TRUE(deep) << row.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace Profile
