/*
 * Checks to_updated_source, which writes a parsed profile's source back with only the value text
 * of chosen entries replaced. Entries are either Value objects picked by value-ID or attributes
 * picked by their node. Everything outside each replaced span stays byte for byte, and
 * replacements land in source order. An unknown value-ID throws std::runtime_error, and a value
 * the language cannot hold at that spot throws std::invalid_argument naming the entry.
 */
#include "profile/source_update.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "profile/parse.h"
#include "tree_access.h"

namespace {

using Profile::Value;
using ById = std::unordered_map<std::string, Value>;
using ByAttribute = std::unordered_map<const Profile::AttributeNode*, Value>;

// Parses source and rewrites it with the values keyed by value-ID.
std::string updated(std::string_view source, const ById& values) {
  return Profile::to_updated_source(Profile::parse(std::string(source)), values);
}

// With nothing to replace, the output equals the input, including comments and the trailing blank
// line.
TEST(SourceUpdate, EmptyMapGivesTheSourceUnchanged) {
  const std::string source = "A {\n  # doc\n  Value v { value: 1 } // note\n}\n\n";
  EXPECT_EQ(updated(source, {}), source);
}

// The replaced span runs from the first character of the value to its last, so the whitespace
// before it and the comments after it survive. A float is padded to six significant digits, as
// 12.5 to 12.5000 and 100000.0 to "100000.", while 0.123456789 keeps all its digits.
TEST(SourceUpdate, ReplacesOnlyTheValueText) {
  const struct {
    const char* source;
    Value value;
    const char* result;
  } cases[] = {
      {"A { Value v { value: 10 # wide\n} }", 12.5, "A { Value v { value: 12.5000 # wide\n} }"},
      {"A { Value v { value :\n  a +  1 } }", int64_t{3}, "A { Value v { value :\n  3 } }"},
      {"A { Value v { value: 1 } }", std::string_view("hi"), "A { Value v { value: \"hi\" } }"},
      {"A { Value v { value: \"x\" } }", false, "A { Value v { value: false } }"},
      {"A { Value v { value: 1 } }", int64_t{-42}, "A { Value v { value: -42 } }"},
      {"A { Value v { value: 1 } }", 100000.0, "A { Value v { value: 100000. } }"},
      {"A { Value v { value: 1 } }", 1234567.0, "A { Value v { value: 1234567. } }"},
      {"A { Value v { value: 1 } }", 0.123456789, "A { Value v { value: 0.123456789 } }"},
      {"A { Value v { value: 1 } }", std::numeric_limits<int64_t>::min(),
       "A { Value v { value: -9223372036854775807 - 1 } }"},
      {"A { Value v { value: 1 } }", std::numeric_limits<double>::infinity(),
       "A { Value v { value: 1 / 0 } }"},
      {"A { Value v { value: 1 } }", -std::numeric_limits<double>::infinity(),
       "A { Value v { value: -1 / 0 } }"},
      {"A { Value v { value: 1 } }", std::numeric_limits<double>::quiet_NaN(),
       "A { Value v { value: 0 / 0 } }"},
      // A value over several lines is one span.
      {"A {\n  Value v {\n    value: [1,\n      2, # two\n      3]  # after\n  }\n}", true,
       "A {\n  Value v {\n    value: true  # after\n  }\n}"},
      {"A { Value v { value: B {\n  c: 1\n} } }", int64_t{0}, "A { Value v { value: 0 } }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updated(c.source, {{"v", c.value}}), c.result) << c.source;
  }
}

// Forty value-IDs in an unordered_map come out in hash order, not source order. Each vi gets i *
// 7, so v3 reads 21, and every trailing comment must stay where it was.
TEST(SourceUpdate, AppliesReplacementsInSourceOrderWhateverTheMapOrder) {
  std::string source = "A {\n";
  std::string expected = "A {\n";
  ById values;
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::string("v").append(std::to_string(i));
    source.append("  Value ").append(id).append(" { value: 0 }  # keep ").append(id).append("\n");
    expected.append("  Value ").append(id).append(" { value: ").append(std::to_string(i * 7));
    expected.append(" }  # keep ").append(id).append("\n");
    values.emplace(id, int64_t{i * 7});
  }
  source += "}\n";
  expected += "}\n";
  EXPECT_EQ(updated(source, values), expected);
}

// The second map holds the real value-ID v next to x, an attribute name, and A, a class name.
// Neither of those counts as a value-ID, so the whole call throws. std::invalid_argument is caught
// separately to tell a wrong exception type from the expected std::runtime_error.
TEST(SourceUpdate, UnknownValueIdFailsBeforeAnyOutput) {
  const auto profile = Profile::parse("A { Value v { value: 1 } x: 2 }");
  for (const ById& values : {ById{{"nope", int64_t{1}}},
                             ById{{"v", int64_t{2}}, {"x", int64_t{3}}, {"A", int64_t{4}}}}) {
    try {
      Profile::to_updated_source(profile, values);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument&) {
      ADD_FAILURE() << "wrong error type";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Invalid value-ID given for updating source");
    }
  }
}

// A value object inside another chosen value: the outer replacement wins.
TEST(SourceUpdate, OverlappingReplacementsKeepTheOuter) {
  // inner lies inside the value text of outer. With both chosen, only outer's span is written;
  // with inner alone, it is replaced inside the kept outer text.
  const char* source = "A { Value outer { value: B { Value inner { value: 1 } } } }";
  const struct {
    ById values;
    const char* result;
  } cases[] = {
      {{{"outer", int64_t{5}}, {"inner", int64_t{7}}}, "A { Value outer { value: 5 } }"},
      {{{"inner", int64_t{7}}}, "A { Value outer { value: B { Value inner { value: 7 } } } }"},
  };
  for (const auto& c : cases) EXPECT_EQ(updated(source, c.values), c.result);
}

// Strings the profile language cannot hold are refused, naming the value-ID and the reason.
TEST(SourceUpdate, RefusesStringsThatCannotBeWrittenBack) {
  const auto profile = Profile::parse("A { Value v { value: \"old\" } Value w { value: 1 } }");
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"say \"hi\"", "a double quote"},
      {"two\nlines", "a line break"},
      {"cr\rhere", "a line break"},
      {"a ${b} c", "'${'"},
  };
  // Each string is refused for v even though the replacement for w is valid. The message must hold
  // both the value-ID and the named reason, and a carriage return counts as a line break just as a
  // newline does.
  for (const auto& c : cases) {
    try {
      Profile::to_updated_source(profile, ById{{"w", int64_t{2}}, {"v", std::string_view(c.text)}});
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::invalid_argument& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("value-ID 'v'"), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  // Plain look-alikes are fine.
  EXPECT_EQ(Profile::to_updated_source(profile, ById{{"v", std::string_view("$ {} \\ '\t")}}),
            "A { Value v { value: \"$ {} \\ '\t\" } Value w { value: 1 } }");
}

// A word written where the text after it continues an object head (a child object with no
// separator the language knows) would read as that object: a name goes in parentheses, a
// boolean is refused. Elsewhere both are written bare.
TEST(SourceUpdate, WordsBeforeAnObjectHeadStayValues) {
  Profile::Arena arena;
  // Builds a bare ReferenceNode in arena with an empty SourceInfo, to serve as a replacement value
  // naming other.
  auto ref = [&arena](const char* name) {
    return Value(arena.make<Profile::ReferenceNode>(Profile::SourceInfo{}, std::string_view(name)));
  };
  const struct {
    const char* source;
    bool joins;
  } cases[] = {
      {"A {\n  Value v { value: a - b\n  Child { } }\n  x: 1\n}", true},
      {"A {\n  Value v { value: a - b # note\n  // more\n  Child\n  { } }\n}", true},
      // The head `other Child` needs `{` next: a child with an id or a dotted class is safe.
      {"A {\n  Value v { value: a - b\n  Child c { } }\n  x: 1\n}", false},
      {"A {\n  Value v { value: a - b\n  Child.Kind { } }\n}", false},
      {"A {\n  Value v { value: a - b\n  x: 1 }\n}", false},
      {"A {\n  Value v { value: a - b }\n  Child { }\n}", false},
      {"A {\n  Value v { value: a - b\n  x: 1\n  Child { } }\n}", false},
      // Wherever the Value stands, whatever ends the lines.
      {"A {\n  O { l: [1, Value v { value: a - b\n  Child { } }] }\n}", true},
      {"A {\r  Value v { value: a - b # note\r  Child { } }\r}", true},
      {"A {\r\n  O { o: O { Value v { value: a - b\r\n  Child.Kind { } } } }\r\n}", false},
  };
  // For each case the name is written, parsed again and checked. v must still hold a reference to
  // other, and the root's first child must keep its number of children, so no following head was
  // taken into the value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto profile = Profile::parse(c.source);
    const std::string named = Profile::to_updated_source(profile, ById{{"v", ref("other")}});
    EXPECT_NE(named.find(c.joins ? "value: (other)" : "value: other"), std::string::npos) << named;
    const auto again = Profile::parse(named);
    const Value& read = again.id_info.values.at("v")->value;
    ASSERT_EQ(read.index(), 1u) << named;
    EXPECT_EQ(get<1>(read)->reference, "other");
    EXPECT_EQ(again.root->children()[0]->children().size(),
              profile.root->children()[0]->children().size());
    // When the text after the value joins it, true is refused with an invalid_argument naming v.
    // Otherwise it is written bare and parses back as true.
    if (c.joins) {
      try {
        Profile::to_updated_source(profile, ById{{"v", true}});
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("value-ID 'v'"), std::string::npos);
      }
    } else {
      const auto flag = Profile::parse(Profile::to_updated_source(profile, ById{{"v", true}}));
      EXPECT_EQ(flag.id_info.values.at("v")->value, Value(true));
    }
  }
}

// Keys here are the AttributeNode pointers of B's attributes opts and name. A replacing dict
// prints as if at top level, with its key at four spaces and its closing brace at column zero, not
// at the attribute's eight-space indentation.
TEST(SourceUpdate, AttributeFormPrintsAnyValueAtTopLevelIndentation) {
  const auto profile =
      Profile::parse("A {\n    B {\n        opts: 1\n        name: \"n\"\n    }\n}");
  const Profile::AttributeNode* opts = profile.root->children()[0]->attributes()[0];
  const Profile::AttributeNode* name = profile.root->children()[0]->attributes()[1];
  Profile::Arena arena;
  Profile::DictNode* dict = Profile::testing::make_dict(arena, {{"k", Value(int64_t{1})}});
  EXPECT_EQ(Profile::to_updated_source(profile, ByAttribute{{opts, dict}, {name, true}}),
            "A {\n    B {\n        opts: {\n    \"k\": 1\n}\n        name: true\n    }\n}");

  // A list holding a string with a double quote is refused, and the message names the attribute by
  // its name.
  Profile::ListNode* list =
      Profile::testing::make_list(arena, {Value(std::string_view("bad \" quote"))});
  try {
    Profile::to_updated_source(profile, ByAttribute{{opts, list}});
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("attribute 'opts'"), std::string::npos);
  }

  // An attribute not taken from this profile, with offsets beyond the end of this short source, is
  // refused with std::invalid_argument.
  Profile::AttributeNode foreign;
  foreign.name = "far";
  foreign.source_info = {995, 8};  // "far: " and a value from 1000 to 1003
  foreign.value_offset = 1000;
  EXPECT_THROW(Profile::to_updated_source(profile, ByAttribute{{&foreign, int64_t{1}}}),
               std::invalid_argument);
}

}  // namespace
