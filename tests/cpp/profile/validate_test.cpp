/*
 * Checks validate_profile by parsing a text, validating it with a reference predicate and turning
 * the ProfileError it throws into "line:column message" lines, which stay empty when nothing is
 * thrown. Tables of cases cover the rules for Profile and Include objects, repeated attribute
 * names, where references must resolve and where they may not stand, and how lines and columns are
 * counted. Further tests fix the order of the reported lines and how the predicate is used: it is
 * consulted before the declarations and once per occurrence, and an empty or throwing predicate
 * ends validation with its own exception.
 */
#include "profile/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "profile/diagnostics.h"
#include "profile/parse.h"

namespace Profile {
namespace {

using Lines = std::vector<std::string>;

// The problems validation reports, each as "line:column message"; empty when it passes.
Lines problems(const std::string& text, const RefPredicate& is_allowed_ref = default_ref_callback) {
  ParsedProfile profile = parse(text);
  try {
    // A clean profile returns normally; otherwise a single ProfileError carries every problem
    // found, in the order validation meets them.
    validate_profile(profile, is_allowed_ref);
  } catch (const ProfileError& e) {
    // The message's first line is a fixed heading, and the details live in errors, which is
    // expected to hold at least one line whenever the error is thrown.
    EXPECT_EQ(std::string(e.what()).substr(0, std::string(e.what()).find('\n')),
              "Failed semantic validation");
    EXPECT_FALSE(e.errors.empty());
    Lines lines;
    for (const ErrorLine& line : e.errors) {
      lines.push_back(std::to_string(line.where.line) + ":" + std::to_string(line.where.column) +
                      " " + line.message);
    }
    return lines;
  }
  return {};
}

struct Case {
  const char* name;
  std::string text;
  Lines expected;
};

void check_cases(const std::vector<Case>& cases,
                 const RefPredicate& is_allowed_ref = default_ref_callback) {
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case name to any failure inside the loop body.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problems(c.text, is_allowed_ref), c.expected);
  }
}

// A Profile object needs a description that is a plain string and an application that is an
// object. Missing attributes and a wrong description are reported at the object, while a wrong
// application is reported at the attribute. A second description counts only as a repeated name.
// Any object whose class is exactly Profile is checked, wherever it stands.
TEST(ValidateProfileRules, EachRuleAtItsPosition) {
  check_cases({
      {"complete Profile root", "Profile {\n  description: \"d\"\n  application: App {}\n}\n", {}},
      {"root of another class", "Thing t {\n  a: 1\n}\n", {}},
      {"lacks both attributes",
       "Profile {\n}\n",
       {"1:1 Profile object is missing description attribute",
        "1:1 Profile object is missing application attribute"}},
      {"description as template string",
       "Profile {\n  description: \"v${x}\"\n  application: App x {}\n}\n",
       {"1:1 Profile description must be a (plain) string"}},
      {"description as integer",
       "Profile {\n  description: 1\n  application: App {}\n}\n",
       {"1:1 Profile description must be a (plain) string"}},
      {"description as object",
       "Profile {\n  description: D {}\n  application: App {}\n}\n",
       {"1:1 Profile description must be a (plain) string"}},
      {"only the first description counts",
       "Profile {\n  description: \"d\"\n  description: 2\n  application: App {}\n}\n",
       {"3:3 Attribute 'description' was declared multiple times"}},
      {"application as list",
       "Profile {\n  description: \"d\"\n  application: [1]\n}\n",
       {"3:3 Application must be an object"}},
      {"application as dictionary",
       "Profile {\n  description: \"d\"\n  application: {}\n}\n",
       {"3:3 Application must be an object"}},
      {"application as string, description missing",
       "Profile {\n  application: \"a\"\n}\n",
       {"1:1 Profile object is missing description attribute",
        "2:3 Application must be an object"}},
      {"Profile nested deep",
       "Root {\n  Outer {\n    x: [Inner {\n      Profile p {\n        application: A {}\n      }\n"
       "    }]\n  }\n}\n",
       {"4:7 Profile object is missing description attribute"}},
      {"Profile as attribute value",
       "Root {\n  p: Profile {}\n}\n",
       {"2:6 Profile object is missing description attribute",
        "2:6 Profile object is missing application attribute"}},
      {"class names compared exactly",
       "Root {\n  profile {}\n  a.Profile {}\n  PROFILE {}\n}\n",
       {}},
  });
}

// An Include needs path, may add values and nothing else, and must have no children. The children
// line comes first and appears once however many children there are. A repeated path counts both
// as an unsupported attribute and as a repeated name, but the kinds of path and values are never
// looked at.
TEST(ValidateIncludeRules, EachRuleAtItsPosition) {
  check_cases({
      {"path alone", "Include { path: \"p\" }\n", {}},
      {"path and values", "Include { path: \"p\" values: { a: 1 } }\n", {}},
      {"kinds of path and values not examined", "Include { values: 1 path: [2] }\n", {}},
      {"path and another",
       "Include { path: \"p\" x: 1 }\n",
       {"1:1 Include object contains unsupported attributes"}},
      {"values alone",
       "Include { values: {} }\n",
       {"1:1 Include object is missing path attribute"}},
      {"no attributes", "Include {}\n", {"1:1 Include object is missing path attribute"}},
      {"another instead of path",
       "Include { x: 1 }\n",
       {"1:1 Include object is missing path attribute",
        "1:1 Include object contains unsupported attributes"}},
      {"path twice",
       "Include { path: \"p\" path: \"q\" }\n",
       {"1:1 Include object contains unsupported attributes",
        "1:21 Attribute 'path' was declared multiple times"}},
      {"children reported once",
       "Include {\n  path: \"p\"\n  A {}\n  B {}\n}\n",
       {"1:1 Include object does not support children"}},
      {"children and no path",
       "Include {\n  A {}\n}\n",
       {"1:1 Include object does not support children",
        "1:1 Include object is missing path attribute"}},
      {"Include nested in a list in a list",
       "Root {\n  a: [1, [Include {}]]\n}\n",
       {"2:11 Include object is missing path attribute"}},
      {"class names compared exactly", "Root {\n  include {}\n  x.Include {}\n}\n", {}},
  });
}

// Each repetition after the first gives its own line, at the repeated attribute. Names are tracked
// per object and start fresh in each one, and an object inside a dictionary is never examined.
TEST(ValidateRepeatedNames, LineAtEachRepetition) {
  check_cases({
      {"a, b, a, a",
       "T {\n  a: 1\n  b: 2\n  a: 3\n  a: 4\n}\n",
       {"4:3 Attribute 'a' was declared multiple times",
        "5:3 Attribute 'a' was declared multiple times"}},
      {"names are case-sensitive", "T {\n  a: 1\n  A: 2\n}\n", {}},
      {"fresh per object", "T {\n  a: 1\n  U { a: 2 }\n  v: V { a: 3 }\n}\n", {}},
      {"fresh after an object that repeats a name",
       "T {\n  a: 1\n  a: 2\n  U { a: 3 b: 4 }\n  V { b: 5 b: 6 }\n}\n",
       {"3:3 Attribute 'a' was declared multiple times",
        "5:12 Attribute 'b' was declared multiple times"}},
      {"object in a dictionary not examined", "T {\n  d: { k: O { a: 1 a: 2 } }\n}\n", {}},
  });
}

TEST(ValidateOrder, ClassRulesNamesChildrenDepthFirstThenValues) {
  const std::string text =
      "Profile {\n"
      "  v: Inner {\n"
      "    z: 1\n"
      "    z: 2\n"
      "  }\n"
      "  x: 1\n"
      "  x: 2\n"
      "  First {\n"
      "    Deep {\n"
      "      d: 1\n"
      "      d: 2\n"
      "    }\n"
      "    f: first_ref\n"
      "  }\n"
      "  Second {\n"
      "    s: 1\n"
      "    s: 2\n"
      "  }\n"
      "  w: nowhere\n"
      "}\n";
  // Within an object the class rules come first, then its repeated names, then its children depth
  // first, then its attribute values. So Deep's d (11:7) precedes First's reference f (13:8),
  // Second's s (17:5) follows, and only then come the root's values: Inner under v (4:5) and the
  // reference w (19:6).
  EXPECT_EQ(problems(text), (Lines{
                                "1:1 Profile object is missing description attribute",
                                "1:1 Profile object is missing application attribute",
                                "7:3 Attribute 'x' was declared multiple times",
                                "11:7 Attribute 'd' was declared multiple times",
                                "13:8 Unresolved reference: first_ref",
                                "17:5 Attribute 's' was declared multiple times",
                                "4:5 Attribute 'z' was declared multiple times",
                                "19:6 Unresolved reference: nowhere",
                            }));
}

// Columns count code points from 1, and a carriage return ends a line without adding a column. In
// the second case é and € take columns 7 and 8, so nope starts at 11 rather than at its byte
// column 13. A parenthesised reference is reported at its name, not at the parenthesis.
TEST(ValidatePositions, ColumnsAndLinesOfTheWholeText) {
  check_cases({
      // The child is visited before the attribute value that stands earlier on the same line.
      {"later offset reported first on one line",
       "T { v: O { a: 1 a: 2 } C { b: 1 b: 2 } }\n",
       {"1:33 Attribute 'b' was declared multiple times",
        "1:17 Attribute 'a' was declared multiple times"}},
      {"columns count code points",
       "T {\n  a: \"\xc3\xa9\xe2\x82\xac${nope}\"\n}\n",
       {"2:11 Unresolved reference: nope"}},
      {"CR LF line ends",
       "T {\r\n  a: nope\r\n  b: 1 b: 2\r\n}\r\n",
       {"3:8 Attribute 'b' was declared multiple times", "2:6 Unresolved reference: nope"}},
      {"reference in parentheses", "T {\n  a: (nope)\n}\n", {"2:7 Unresolved reference: nope"}},
  });
}

// Declares a value y, an ordinary object app and nothing named nope or env; the attribute under
// test stands on line 4, its value from column 6.
std::string with_declarations(const std::string& attribute) {
  // The value follows "  a: ", so it begins at column 6; in 2 * y, the name y stands at column 10.
  return "Root {\n  Value y { value: 2 }\n  App app {}\n  a: " + attribute + "\n}\n";
}

// In an expression, a name must resolve to a Value object: an undeclared name gives two lines, an
// ordinary object id gives one. A bare reference or a placeholder only needs to resolve. Lists are
// searched at any depth, dictionaries never, and an id declared inside a dictionary is not known
// outside it.
TEST(ValidateReferences, GeneralAndExpressionRules) {
  check_cases({
      {"value id in expression", with_declarations("2 * y"), {}},
      {"object id in expression",
       with_declarations("2 * app"),
       {"4:10 Reference to 'app' not allowed in expression"}},
      {"undeclared name in expression",
       with_declarations("2 * nope"),
       {"4:10 Unresolved reference: nope", "4:10 Reference to 'nope' not allowed in expression"}},
      {"expression references in source order",
       with_declarations("nope - app * y"),
       {"4:6 Unresolved reference: nope", "4:6 Reference to 'nope' not allowed in expression",
        "4:13 Reference to 'app' not allowed in expression"}},
      {"bare object id", with_declarations("app"), {}},
      {"bare value id", with_declarations("y"), {}},
      {"bare undeclared name", with_declarations("nope"), {"4:6 Unresolved reference: nope"}},
      {"placeholder of object id", with_declarations("\"x${app}\""), {}},
      {"placeholder of undeclared name, each one",
       with_declarations("\"${nope} and ${ nope }\""),
       {"4:9 Unresolved reference: nope", "4:22 Unresolved reference: nope"}},
      {"lists at any depth",
       with_declarations("[nope, [1, [2 * app]]]"),
       {"4:7 Unresolved reference: nope", "4:22 Reference to 'app' not allowed in expression"}},
      {"dictionaries never",
       with_declarations("{ k: nope, l: [2 * app], m: O { b: \"${nope}\" } }"),
       {}},
      {"dictionary in a list still opaque", with_declarations("[{ k: nope }]"), {}},
      {"id declared only inside a dictionary does not resolve",
       with_declarations("[{ k: O hidden {} }, hidden]"),
       {"4:27 Unresolved reference: hidden"}},
  });
}

TEST(ValidateReferences, PredicateAcceptsExternalNames) {
  const RefPredicate env_only = [](const std::string& name) { return name == "env"; };
  const RefPredicate everything = [](const std::string&) { return true; };
  const std::vector<const char*> values = {"2 * env", "env", "\"${env}\"", "[[env]]"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    // With env accepted, each form passes; with the default predicate the same text must report
    // something, which shows the acceptance comes from the predicate.
    EXPECT_EQ(problems(with_declarations(value), env_only), Lines{});
    EXPECT_NE(problems(with_declarations(value)), Lines{});
  }
  // An accepted name skips the tables, so an object id in an expression is fine too.
  EXPECT_EQ(problems(with_declarations("2 * app + nope"), everything), Lines{});
}

// Children are walked before the root's attribute values, so the calls run y from Child and app
// from App (last in the text), then the references of a, b and c in order; d's dictionary adds
// none. Returning true only for app still lets y pass, since y is declared.
TEST(ValidateReferences, PredicateConsultedFirstOncePerOccurrenceInWalkOrder) {
  const std::string text =
      "Root {\n"
      "  Value y { value: 1 }\n"
      "  Child { c: y }\n"
      "  a: y + app * y\n"
      "  b: \"${app} ${y}\"\n"
      "  c: [y, [app]]\n"
      "  d: { k: y }\n"
      "  App app { e: app }\n"
      "}\n";
  std::vector<std::string> calls;
  const RefPredicate recording = [&calls](const std::string& name) {
    calls.push_back(name);
    return name == "app";
  };
  EXPECT_EQ(problems(text, recording), Lines{});
  EXPECT_EQ(calls, (Lines{"y", "app", "y", "app", "y", "app", "y", "y", "app"}));
}

TEST(ValidateReferences, EmptyPredicateFailsOnlyWhenAReferenceComesUp) {
  // An empty std::function throws std::bad_function_call when called, so it can pass only a text
  // in which no reference is ever consulted.
  const RefPredicate empty;
  const std::vector<std::string> without = {
      "Root {\n  a: 1\n  d: { k: nope }\n}\n",
      "Root {\n  a: [1, \"s\", O { b: 2.5 }]\n}\n",
  };
  for (const std::string& text : without) {
    SCOPED_TRACE(text);
    EXPECT_EQ(problems(text, empty), Lines{});
  }
  // A problem found before the first reference is dropped with the rest.
  const std::vector<std::string> with = {
      "Root {\n  a: 1\n  a: nope\n}\n",
      "Root {\n  a: [[\"${x}\"]]\n}\n",
      "Root {\n  Value x { value: 1 }\n  a: 1 + x\n}\n",
  };
  for (const std::string& text : with) {
    SCOPED_TRACE(text);
    ParsedProfile profile = parse(text);
    // Neither a declared x nor a repeated name found earlier keeps the call from failing, because
    // the predicate is asked before the tables.
    EXPECT_THROW(validate_profile(profile, empty), std::bad_function_call);
  }
}

TEST(ValidateReferences, PredicateExceptionPassesThrough) {
  struct Refused {};
  const RefPredicate throwing = [](const std::string& name) -> bool {
    if (name == "late") throw Refused{};
    return false;
  };
  ParsedProfile profile = parse("Root {\n  a: 1\n  a: early\n  b: [late]\n  c: nope\n}\n");
  // The predicate's exception leaves validate_profile unchanged rather than wrapped in a
  // ProfileError, and the repeated a and the unresolved early, both found before it, go
  // unreported.
  EXPECT_THROW(validate_profile(profile, throwing), Refused);
}

}  // namespace
}  // namespace Profile
