/*
 * Checks the JSON text that to_json_ast and to_json_data write for parsed profiles: four-space
 * indentation, each object as _type_, _class_, an optional _id_ and _children_ followed by its
 * attributes, and fixed forms for references, expressions, numbers and strings. Most cases parse a
 * source with json_of and compare either the whole output or its tail after the Value
 * declarations. with_member builds the whole expected text for a root A whose only attribute is x.
 * profile_holding builds a tree by hand, to set values directly. With evaluation on, names that
 * the table of Value objects resolves are replaced, cycles and unknown names stay references, and
 * runaway expansion is refused; to_json_data gives the evaluated form with floats as JSON numbers.
 */
#include "profile/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "profile/parse.h"
#include "tree_access.h"

namespace {

using Profile::ParsedProfile;
using Profile::Value;

// Parses and writes in one step; parse throws on a rejected text, so every source below must be a
// valid profile.
std::string json_of(std::string_view text, bool eval = false) {
  return Profile::to_json_ast(Profile::parse(std::string(text)), eval);
}

// The whole output for a root `A` whose only attribute is `x`, written as `value_json`.
std::string with_member(const std::string& value_json) {
  // Root members are indented four spaces, and x comes right after _class_ because the root has no
  // id and no children.
  return "{\n    \"_type_\": \"object\",\n    \"_class_\": \"A\",\n    \"x\": " + value_json +
         "\n}";
}

// A profile whose root `A` holds the attribute `x: value`, for values no text can produce.
ParsedProfile profile_holding(Value value) {
  // Allocates the root in the arena held by the profile's own storage, so the tree built by hand
  // goes with the returned profile.
  ParsedProfile profile;
  profile.storage = std::make_shared<Profile::TreeStorage>();
  Profile::Arena& arena = profile.storage->arena;
  Profile::AttributeNode x;
  x.name = "x";
  x.value = value;
  profile.root = Profile::testing::make_object(arena, {}, "A", "", {}, {x});
  return profile;
}

// Floats are written as strings, here 2.5 as "2.50000". The source holds no names, so evaluation
// changes nothing and both calls must give the same text.
TEST(JsonWriter, WorkedExampleIsWrittenExactly) {
  const char* source =
      "Machine m1 {\n"
      "  Part p { }\n"
      "  speed: 2.5\n"
      "  tags: [1, 2]\n"
      "  opts: {a: true}\n"
      "}\n";
  const char* expected =
      "{\n"
      "    \"_type_\": \"object\",\n"
      "    \"_class_\": \"Machine\",\n"
      "    \"_id_\": \"m1\",\n"
      "    \"_children_\": [\n"
      "        {\n"
      "            \"_type_\": \"object\",\n"
      "            \"_class_\": \"Part\",\n"
      "            \"_id_\": \"p\"\n"
      "        }\n"
      "    ],\n"
      "    \"speed\": \"2.50000\",\n"
      "    \"tags\": [1, 2],\n"
      "    \"opts\": {\n"
      "        \"a\": true\n"
      "    }\n"
      "}";
  EXPECT_EQ(json_of(source, false), expected);
  EXPECT_EQ(json_of(source, true), expected);
}

// A dotted class name is written whole as _class_.
TEST(JsonWriter, ObjectMembersAndTheirOrder) {
  const struct {
    const char* source;
    const char* json;
  } cases[] = {
      {"A {}", "{\n    \"_type_\": \"object\",\n    \"_class_\": \"A\"\n}"},
      {"a.b.C {}", "{\n    \"_type_\": \"object\",\n    \"_class_\": \"a.b.C\"\n}"},
      // The docstring is not written; attributes follow the children whatever the source order.
      {"A { # doc\n x: 1\n B {}\n y: 2 }",
       "{\n    \"_type_\": \"object\",\n    \"_class_\": \"A\",\n    \"_children_\": [\n"
       "        {\n            \"_type_\": \"object\",\n            \"_class_\": \"B\"\n        }\n"
       "    ],\n    \"x\": 1,\n    \"y\": 2\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_of(c.source), c.json) << c.source;
}

// Without evaluation, parentheses around a name are dropped, and an expression keeps its source
// text with its spacing. Placeholders lose their inner blanks, and dictionaries keep repeated keys
// in order. Arithmetic on integers only is folded with wrap-around: the largest int64 plus 1 gives
// the smallest. Division gives a float written as a string, and inf for 1 / 0.
TEST(JsonWriter, EveryValueAlternative) {
  const struct {
    const char* value;
    const char* json;
  } cases[] = {
      {"B b { y: 1 }",
       "{\n        \"_type_\": \"object\",\n        \"_class_\": \"B\",\n        \"_id_\": \"b\",\n"
       "        \"y\": 1\n    }"},
      {"w", "{\n        \"_type_\": \"reference\",\n        \"reference\": \"w\"\n    }"},
      {"(w)", "{\n        \"_type_\": \"reference\",\n        \"reference\": \"w\"\n    }"},
      {"w  *  2", "{\n        \"_type_\": \"expression\",\n        \"value\": \"w  *  2\"\n    }"},
      {"\"a${ w }b${h}\"", "\"a${w}b${h}\""},
      {"[1, [2, 3], [], \"s\"]", "[1, [2, 3], [], \"s\"]"},
      {"[]", "[]"},
      {"[B {}, C {}]",
       "[{\n            \"_type_\": \"object\",\n            \"_class_\": \"B\"\n        }, {\n"
       "            \"_type_\": \"object\",\n            \"_class_\": \"C\"\n        }]"},
      {"{a: 1, \"b c\": \"x\", a: [true]}",
       "{\n        \"a\": 1,\n        \"b c\": \"x\",\n        \"a\": [true]\n    }"},
      {"{}", "{\n    }"},
      {"{d: {}}", "{\n        \"d\": {\n        }\n    }"},
      {"true", "true"},
      {"false", "false"},
      {"5", "5"},
      {"-5", "-5"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775807 + 1", "-9223372036854775808"},
      {"2 * 3", "6"},
      {"0.5", "\"0.500000\""},
      {"6 / 3", "\"2.00000\""},
      {"123456.0", "\"123456.0\""},
      {"1234567.0", "\"1234567.0\""},
      {"0.123456789", "\"0.123456789\""},
      {"1e-5", "\"1.00000e-05\""},
      {"1 / 0", "\"inf\""},
      {"-1 / 0", "\"-inf\""},
      {"\"hi there\"", "\"hi there\""},
      {"\"\"", "\"\""},
  };
  for (const auto& c : cases) {
    // Each value becomes the root's only attribute x, so the whole output can be compared.
    EXPECT_EQ(json_of(std::string("A { x: ") + c.value + " }"), with_member(c.json)) << c.value;
  }
}

// These values are set directly in the tree through profile_holding; NaN keeps its sign as "-nan".
TEST(JsonWriter, NumbersNoTextCanHold) {
  const struct {
    Value value;
    const char* json;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "\"nan\""},
      {-std::numeric_limits<double>::quiet_NaN(), "\"-nan\""},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {5e-324, "\"4.94066e-324\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Profile::to_json_ast(profile_holding(c.value), false), with_member(c.json));
  }
}

// Strings are escaped as JSON requires; text without such bytes is written as it is.
TEST(JsonWriter, EscapesWhatJsonDoesNotAdmitInStrings) {
  const struct {
    const char* value;
    const char* json;
  } cases[] = {
      {"\"back\\slash\"", "\"back\\\\slash\""},
      {"\"tab\there\"", "\"tab\\there\""},
      {"\"bell\x07 and \x1f\"", "\"bell\\u0007 and \\u001f\""},
      {"\"caf\xc3\xa9 / ok\"", "\"caf\xc3\xa9 / ok\""},
      {"\"a\\${w}\\\"", "\"a\\\\${w}\\\\\""},
      {"{\"k\\\t\": 1}", "{\n        \"k\\\\\\t\": 1\n    }"},
      {"w * # say \"hi\"\n  2",
       "{\n        \"_type_\": \"expression\",\n        \"value\": \"w * # say \\\"hi\\\"\\n  2\"\n"
       "    }"},
      {"w\r\n* 2",
       "{\n        \"_type_\": \"expression\",\n        \"value\": \"w\\r\\n* 2\"\n    }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_of(std::string("A { x: ") + c.value + " }"), with_member(c.json)) << c.value;
  }
  auto tricky = profile_holding(std::string_view("\b\f\"\\\x01"));
  EXPECT_EQ(Profile::to_json_ast(tricky, false), with_member("\"\\b\\f\\\"\\\\\\u0001\""));
}

// Declarations shared by the evaluation tests; the root is left open so that each case can append
// its x attribute and the closing brace.
constexpr const char* kValues =
    "A {\n"
    "  Value w { value: 10 }\n"
    "  Value h { value: 2.5 }\n"
    "  Value s { value: \"text\" }\n"
    "  Value e { value: w * 2 }\n"
    "  Value r { value: w }\n"
    "  Value l { value: [w, 1] }\n";

// Worked results: w * h is 10 * 2.5, a float written "25.0000", and w / 4 also gives a float. e
// evaluates its own expression w * 2. A name that no Value declares stays a reference, and one
// such name keeps the whole expression as text. Placeholders in strings are never filled.
TEST(JsonWriter, EvaluationReplacesWhatTheValueTableResolves) {
  const struct {
    const char* value;
    const char* evaluated;
  } cases[] = {
      {"w", "10"},
      {"(w)", "10"},
      {"w * 2", "20"},
      {"w * h", "\"25.0000\""},
      {"-w", "-10"},
      {"w / 4", "\"2.50000\""},
      {"r", "10"},  // a value that is itself a reference is followed in turn
      {"l", "[10, 1]"},
      {"s", "\"text\""},
      {"e", "20"},
      {"q", "{\n        \"_type_\": \"reference\",\n        \"reference\": \"q\"\n    }"},
      {"w + q", "{\n        \"_type_\": \"expression\",\n        \"value\": \"w + q\"\n    }"},
      {"\"${w} wide\"", "\"${w} wide\""},
      {"[w, q * 0]",
       "[10, {\n            \"_type_\": \"expression\",\n            \"value\": \"q * 0\"\n"
       "        }]"},
  };
  for (const auto& c : cases) {
    const std::string json = json_of(std::string(kValues) + "  x: " + c.value + "\n}", true);
    const std::string member = std::string("\n    \"x\": ") + c.evaluated + "\n}";
    // Only the tail after the Value children is compared; the guard keeps substr within the text.
    ASSERT_GE(json.size(), member.size());
    EXPECT_EQ(json.substr(json.size() - member.size()), member) << c.value;
  }
}

TEST(JsonWriter, EvaluationRefusesNamesThatAreNotNumbers) {
  // Inside an expression only names whose value is a plain number are accepted. e holds an
  // expression and r holds a reference to w, and both are refused even though each evaluates on
  // its own.
  const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {"s + 1", "Cannot use 's' within expression"},
      {"e * 2", "Cannot use 'e' within expression"},
      {"2 - r", "Cannot use 'r' within expression"},
      {"l * 2", "Cannot use 'l' within expression"},
  };
  for (const auto& c : cases) {
    const auto profile = Profile::parse(std::string(kValues) + "  x: " + c.value + "\n}");
    // Without evaluation the same profiles write without error; only the evaluated call checks
    // names.
    EXPECT_NO_THROW(Profile::to_json_ast(profile, false));
    try {
      Profile::to_json_ast(profile, true);
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// Value-IDs that refer to each other: the reference met again is written as a reference.
TEST(JsonWriter, EvaluationStopsAtReferenceCycles) {
  // The name met a second time on the path, or the name that nothing declares, is the one left. a
  // → b → a leaves a, d → a → b → a also leaves a, and a → b → q leaves q. An object holding its
  // own name writes that name as a reference inside it.
  const struct {
    const char* source;
    const char* tail;
  } cases[] = {
      {"A {\n Value a { value: b }\n Value b { value: a }\n x: a\n}",
       "\"x\": {\n        \"_type_\": \"reference\",\n        \"reference\": \"a\"\n    }\n}"},
      {"A {\n Value d { value: a }\n Value a { value: b }\n Value b { value: a }\n x: d\n}",
       "\"x\": {\n        \"_type_\": \"reference\",\n        \"reference\": \"a\"\n    }\n}"},
      {"A {\n Value a { value: b }\n Value b { value: q }\n x: a\n}",
       "\"x\": {\n        \"_type_\": \"reference\",\n        \"reference\": \"q\"\n    }\n}"},
      {"A {\n Value s { value: s }\n x: [s]\n}",
       "\"x\": [{\n            \"_type_\": \"reference\",\n            \"reference\": \"s\"\n"
       "        }]\n}"},
      {"A {\n Value o { value: B { me: o } }\n x: o\n}",
       "\"x\": {\n        \"_type_\": \"object\",\n        \"_class_\": \"B\",\n"
       "        \"me\": {\n            \"_type_\": \"reference\",\n"
       "            \"reference\": \"o\"\n        }\n    }\n}"},
  };
  for (const auto& c : cases) {
    const std::string json = json_of(c.source, true);
    const std::string tail = c.tail;
    ASSERT_GE(json.size(), tail.size());
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail) << c.source;
  }
}

// Long runs of value-IDs naming each other are walked without deep recursion and once each.
TEST(JsonWriter, EvaluationOfLongRunsEnds) {
  // v0 names v1, and so on up to v100000, which holds 7. No "reference" anywhere in the output
  // means the Value children's own values are resolved too.
  constexpr int kLinks = 100000;
  std::string chain = "A {\n";
  for (int i = 0; i < kLinks; ++i) {
    chain.append(" Value v").append(std::to_string(i)).append(" { value: v");
    chain.append(std::to_string(i + 1)).append(" }\n");
  }
  chain.append(" Value v").append(std::to_string(kLinks)).append(" { value: 7 }\n x: v0\n}");
  const std::string json = json_of(chain, true);
  EXPECT_TRUE(json.ends_with("\n    \"x\": 7\n}"));
  EXPECT_EQ(json.find("reference"), std::string::npos);

  // Containers that refer on, a thousand levels deep: every level is expanded, down to the
  // one name no value declares.
  constexpr int kLevels = 1000;
  // l0 to l999 each wrap the next name in a list. l1000 is declared nowhere, so the output shows
  // 1000 opening brackets before the reference object for l1000.
  std::string nested = "A {\n";
  for (int i = 0; i < kLevels; ++i) {
    nested.append(" Value l").append(std::to_string(i)).append(" { value: [l");
    nested.append(std::to_string(i + 1)).append("] }\n");
  }
  nested.append(" x: l0\n}");
  const std::string deep = json_of(nested, true);
  EXPECT_NE(deep.find(std::string(kLevels, '[') + "{\n"), std::string::npos);
  EXPECT_NE(deep.find("\"reference\": \"l1000\""), std::string::npos);
  EXPECT_EQ(deep.find("\"reference\": \"l999\""), std::string::npos);
}

// References are replaced however deep they stand in the tree.
TEST(JsonWriter, EvaluationReplacesReferencesAtAnyDepth) {
  // x sits inside 1, 128 and 250 nested B objects; w, declared at the root, must still replace it.
  for (int levels : {1, 128, 250}) {
    std::string text = "A {\n Value w { value: 7 }\n";
    for (int i = 0; i < levels; ++i) text.append(" B {\n");
    text.append(" x: w\n");
    for (int i = 0; i < levels; ++i) text.append(" }\n");
    text.append("}\n");
    const std::string json = json_of(text, true);
    EXPECT_NE(json.find("\"x\": 7"), std::string::npos) << levels;
    EXPECT_EQ(json.find("\"reference\""), std::string::npos) << levels;
  }
}

// A few hundred bytes that name each other twice per line would expand to gigabytes: past the
// floor and ten times the unevaluated JSON the call fails, naming the reference. Real fan-out
// is written out in full.
TEST(JsonWriter, EvaluationBoundsTheExpansionOfReferences) {
  struct Case {
    const char* what;
    std::string text;
    bool refused;
  };
  // a0 holds two numbers and each next level lists the previous one twice. So x expands to 2 to
  // the power levels numbers: 65536 for 16 levels, about a billion for 30.
  auto doubling = [](int levels) {
    std::string text = "A {\n Value a0 { value: [1, 2] }\n";
    for (int i = 1; i < levels; ++i) {
      const std::string prev = "a" + std::to_string(i - 1);
      text.append(" Value a").append(std::to_string(i)).append(" { value: [");
      text.append(prev).append(", ").append(prev).append("] }\n");
    }
    return text + " x: a" + std::to_string(levels - 1) + "\n}\n";
  };
  // big is a list of items + 1 numbers, named uses times: 1000 × 50 gives about 50,000 numbers,
  // and 30,000 × 16,000 gives about 480 million.
  auto fan_out = [](int items, int uses) {
    std::string text = "A {\n Value big { value: [";
    for (int i = 0; i < items; ++i) text.append(std::to_string(i)).append(", ");
    text.append("0] }\n");
    for (int i = 0; i < uses; ++i) text.append(" u").append(std::to_string(i)).append(": big\n");
    return text + "}\n";
  };
  const Case cases[] = {
      {"doubling, 16 levels", doubling(16), false},
      {"doubling, 30 levels", doubling(30), true},
      {"doubling, 40 levels", doubling(40), true},
      {"fan-out, 1,000 items named 50 times", fan_out(1000, 50), false},
      {"fan-out, 30,000 items named 16,000 times", fan_out(30000, 16000), true},
  };
  for (const Case& c : cases) {
    const ParsedProfile profile = Profile::parse(c.text);
    try {
      const std::string json = Profile::to_json_ast(profile, true);
      EXPECT_FALSE(c.refused) << c.what << ": " << json.size() << " bytes";
      // An accepted case must still resolve every reference.
      EXPECT_EQ(json.find("\"reference\""), std::string::npos) << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(c.refused) << c.what << ": " << e.what();
      // A refusal must name the reference at which it stopped.
      EXPECT_NE(std::string(e.what()).find("expands reference '"), std::string::npos) << c.what;
    }
  }
}

// An expression text that no longer parses cannot come from a parse; built by hand it is
// written as the expression it is.
TEST(JsonWriter, EvaluationKeepsAnExpressionThatDoesNotParse) {
  // The node's text "w +" is incomplete. The callback hands make the address of reference, which
  // lives on the stack for the whole test.
  Profile::ReferenceNode reference{{}, "w"};
  Profile::Arena arena;
  Profile::NumericExpressionNode* node =
      Profile::NumericExpressionNode::make(arena, {}, "w +", 1, [&] { return &reference; });
  EXPECT_EQ(
      Profile::to_json_ast(profile_holding(node), true),
      with_member("{\n        \"_type_\": \"expression\",\n        \"value\": \"w +\"\n    }"));
}

// The data form is the evaluated JSON with floats as numbers: the shortest text that reads
// back as the same double, always with a point or an exponent so that it reads as a float.
// JSON has no number for infinities: they stay the strings of the evaluated JSON.
TEST(JsonWriter, DataWritesFloatsAsNumbers) {
  // Worked cases: 100.0 keeps its point and -0.0 keeps its sign. 123456789012345678.0 comes back
  // as 123456789012345680.0, the shortest text for that double. w / 4 is 7.0 / 4, that is 1.75.
  // The integer 7 stays an integer, and the undeclared u keeps its expression.
  const struct {
    const char* value;
    const char* json;
  } cases[] = {
      {"2.5", "2.5"},
      {"100.0", "100.0"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"1e22", "1e+22"},
      {"1e-5", "1e-05"},
      {"5e-324", "5e-324"},
      {"123456789012345678.0", "123456789012345680.0"},
      {"w / 4", "1.75"},
      {"[0.5, {k: 3.0}]", "[0.5, {\n            \"k\": 3.0\n        }]"},
      {"1 / 0", "\"inf\""},
      {"-1 / 0", "\"-inf\""},
      {"7", "7"},
      {"u / 2", "{\n        \"_type_\": \"expression\",\n        \"value\": \"u / 2\"\n    }"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("A { Value w { value: 7.0 } x: ") + c.value + " }";
    // The Value w child, whose own value is already written as the number 7.0, comes before x in
    // every output.
    const std::string head =
        "{\n    \"_type_\": \"object\",\n    \"_class_\": \"A\",\n    \"_children_\": [\n"
        "        {\n            \"_type_\": \"object\",\n            \"_class_\": \"Value\",\n"
        "            \"_id_\": \"w\",\n            \"value\": 7.0\n        }\n    ],\n    \"x\": ";
    EXPECT_EQ(Profile::to_json_data(Profile::parse(text)), head + c.json + "\n}") << c.value;
  }
}

// Apart from floats, the data form is the evaluated JSON, written by the same walk.
TEST(JsonWriter, DataIsTheEvaluatedJsonWhereNoFloatStands) {
  const char* source =
      "Machine m1 {\n"
      "  Value n { value: 3 }\n"
      "  Value t { value: \"a\\tb\" }\n"
      "  Part p { size: n * 2 }\n"
      "  tags: [n, t, \"s${n}\", missing, true]\n"
      "  opts: {a: n + 1, \"b c\": [Part {}]}\n"
      "}\n";
  const ParsedProfile profile = Profile::parse(source);
  // The source has integers, a string holding a backslash, placeholders, an undeclared name and
  // nested objects but no float, so both forms must match byte for byte.
  EXPECT_EQ(Profile::to_json_data(profile), Profile::to_json_ast(profile, true));
}

}  // namespace
