// Warnings over parsed profiles, the Include paths and the declared ids, with their spans.
#include "profile/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "profile/parse.h"
#include "profile/positions.h"

namespace Profile {
namespace {

using Lines = std::vector<std::string>;

// "line:column+length code message" for each finding.
Lines findings(const std::string& text) {
  // Each finding of check_profile becomes one string, in the order check_profile returns them, so
  // a row compares its whole list of warnings with a single EXPECT_EQ.
  const ParsedProfile profile = parse(text);
  Lines lines;
  for (const CheckFinding& f : check_profile(profile)) {
    // A span carries only a byte offset, and get_line_info maps it to a line and a column over the
    // parsed source. In the second row, '3:31' is the bare 'k' after the closing ']': columns
    // count from 1, and the 'k' inside [1, {k: 2}] belongs to a dictionary of its own.
    const LineInfo at = get_line_info(profile.source, f.span.offset);
    lines.push_back(std::to_string(at.line) + ":" + std::to_string(at.column) + "+" +
                    std::to_string(f.span.length) + " " + f.code + " " + f.message);
  }
  return lines;
}

TEST(CheckProfile, EachWarningAtItsSpan) {
  // Each row names its case, gives a whole profile, and lists the strings findings must return, or
  // none.
  struct Row {
    const char* what;
    std::string text;
    Lines expected;
  };
  // A key given three times yields two findings, one per repeat. One float literal can raise two
  // codes at the same span, out-of-range before exponent-fraction.
  const Row rows[] = {
      {"clean", "M m {\n Value a { value: 2 }\n x: a * 2\n d: {a: 1, b: 2}\n}\n", {}},
      {"repeated key after a comment, quoted, beside braces and commas in strings and values",
       "M m {\n d: { # {,\n  \"k\": \"},{\", j: [1, {k: 2}], k: O { a: 1 } }\n}\n",
       {"3:31+1 duplicate-key Dictionary key 'k' is given more than once"}},
      {"repeated key in a dictionary held by an object in a dictionary",
       "M m {\n d: {o: O { e: {x: 1, x: 2} }}\n}\n",
       {"2:23+1 duplicate-key Dictionary key 'x' is given more than once"}},
      {"three times gives two",
       "M m {\n d: {a: 1, a: 2, a: 3}\n}\n",
       {"2:12+1 duplicate-key Dictionary key 'a' is given more than once",
        "2:18+1 duplicate-key Dictionary key 'a' is given more than once"}},
      {"JSON tags, in an object of a list too",
       "M m {\n _type_: 1\n _id_: 2\n l: [O { _children_: 3 }]\n}\n",
       {"2:2+6 json-tag-attribute Attribute '_type_' is named like a JSON tag",
        "3:2+4 json-tag-attribute Attribute '_id_' is named like a JSON tag",
        "4:10+10 json-tag-attribute Attribute '_children_' is named like a JSON tag"}},
      {"Value extras; a repeated value is validation's business",
       "M m {\n Value v { value: 1  min: 0  value: 2 }\n}\n",
       {"2:22+3 value-extra-attribute Value 'v' has an attribute 'min' besides 'value'"}},
      {"non-numeric values of every kind",
       "M m {\n Value s { value: \"x\" }\n Value t { value: \"${s}\" }\n Value b { value: false }\n"
       " Value l { value: [] }\n Value d { value: {} }\n Value o { value: O {} }\n"
       " x: s + t + b + l + d + o\n}\n",
       {"8:5+1 non-numeric-value Value 's' is used in arithmetic but holds a string",
        "8:9+1 non-numeric-value Value 't' is used in arithmetic but holds a template string",
        "8:13+1 non-numeric-value Value 'b' is used in arithmetic but holds a boolean",
        "8:17+1 non-numeric-value Value 'l' is used in arithmetic but holds a list",
        "8:21+1 non-numeric-value Value 'd' is used in arithmetic but holds a dictionary",
        "8:25+1 non-numeric-value Value 'o' is used in arithmetic but holds an object"}},
      {"a bare reference to a string is no arithmetic",
       "M m {\n Value s { value: \"x\" }\n x: s\n l: [s]\n}\n",
       {}},
      {"cycle through an object and a template string, reported once",
       "M m {\n Value a { value: O { x: b } }\n Value b { value: \"${a}-${a}\" }\n}\n",
       {"2:26+1 reference-cycle Reference cycle: a -> b -> a"}},
      {"two cycles",
       "M m {\n Value a { value: a }\n Value b { value: [c] }\n Value c { value: b }\n}\n",
       {"2:19+1 reference-cycle Reference cycle: a -> a",
        "3:20+1 reference-cycle Reference cycle: b -> c -> b"}},
      {"float literals: too large, too small, with a sign and a point in the exponent",
       "M m {\n a: -1.5e999\n b: [.5E-999]\n c: 1e400.5\n}\n",
       {"2:6+7 float-out-of-range Float literal 1.5e999 is out of range: it reads as "
        "1.7976931348623157e+308",
        "3:6+7 float-out-of-range Float literal .5E-999 is out of range: it reads as 0",
        "4:5+7 float-out-of-range Float literal 1e400.5 is out of range: it reads as "
        "1.7976931348623157e+308",
        "4:5+7 float-exponent-fraction Float literal 1e400.5 reads as 1.7976931348623157e+308: "
        "an exponent has no fraction, and '.5' is dropped"}},
      {"exponents with a point, in a list, a dictionary and arithmetic",
       "M m {\n a: 1e2.5\n l: [-2.5E1.]\n d: {k: 1e.5}\n x: 2 * 1e-.5 + 1\n}\n",
       {"2:5+5 float-exponent-fraction Float literal 1e2.5 reads as 100.0: an exponent has no "
        "fraction, and '.5' is dropped",
        "3:7+6 float-exponent-fraction Float literal 2.5E1. reads as 25.0: an exponent has no "
        "fraction, and '.' is dropped",
        "4:9+4 float-exponent-fraction Float literal 1e.5 reads as 1.0: an exponent has no "
        "fraction, and 'e.5' is dropped",
        "5:9+5 float-exponent-fraction Float literal 1e-.5 reads as 1.0: an exponent has no "
        "fraction, and 'e-.5' is dropped"}},
      {"whole exponents, points in the mantissa",
       "M m {\n a: [1.5e2, .5e-2, 1.e+3, 2E0, 1.25]\n}\n",
       {}},
      {"arithmetic over a Value holding arithmetic or a reference, the first refused name",
       "M m {\n Value v { value: 2 }\n Value w { value: v * 3 }\n Value r { value: v }\n"
       " a: w + 1\n b: [2 * r - w]\n}\n",
       {"5:5+1 unevaluable-expression w + 1 cannot be computed: w holds v * 3, which is "
        "arithmetic",
        "6:10+1 unevaluable-expression 2 * r - w cannot be computed: r holds v, which is a "
        "reference"}},
      {"evaluable: numbers, names outside the table, bare references, Values holding arithmetic",
       "M m {\n Value v { value: 2.5 }\n Value w { value: v * 3 }\n a: v + rpm\n b: w\n}\n",
       {}},
      {"left to the other warnings: no number behind the reference, a cycle",
       "M m {\n Value s { value: \"x\" }\n Value r { value: s }\n Value c { value: c + 1 }\n"
       " a: r + 1\n}\n",
       {"4:19+1 reference-cycle Reference cycle: c -> c",
        "5:5+1 non-numeric-value Value 'r' is used in arithmetic but holds a string"}},
      {"ids starting with true or false, of objects and Values",
       "M m {\n Value true_north { value: 3 }\n O falsey { }\n Value false { value: 1 }\n"
       " Value truth_ { value: 1 }\n Value untrue { value: 1 }\n Value True1 { value: 1 }\n}\n",
       {"2:8+10 keyword-prefix-id Id 'true_north' starts with 'true', so no bare reference can "
        "name it",
        "3:4+6 keyword-prefix-id Id 'falsey' starts with 'false', so no bare reference can name it",
        "4:8+5 keyword-prefix-id Id 'false' starts with 'false', so no bare reference can name "
        "it"}},
      {"not float literals: names, strings, comments, docstrings, subnormals, zeros, the "
       "largest double",
       "M m {\n # 1e999\n x1e999: v1e999\n s: \"1e999\" // 1e999\n t: 1e-310\n z: 0e-999\n"
       " u: 0.000e999\n w: 1.7976931348623157e308\n Value v1e999 { value: 1 }\n}\n",
       {}},
  };
  for (const Row& row : rows) {
    // All rows share one test, so the trace labels a failing comparison with the row's case.
    SCOPED_TRACE(row.what);
    EXPECT_EQ(findings(row.text), row.expected);
  }
}

// Every line end the grammar knows ends comments and separates keys: a text with carriage
// returns finds what its line-feed twin finds, at the same offsets (the line index counts line
// feeds only, so a lone carriage return stays on line 1), and CR LF at the same lines and
// columns.
TEST(CheckProfile, EveryLineEndGivesTheSameFindings) {
  struct Row {
    const char* what;
    // The text uses line feeds only; the lambdas below derive its carriage-return twins from it.
    std::string text;  // with line feeds
    // The message is left out, because only places and codes are compared here.
    Lines expected;    // "line:column+length code"
  };
  const Row rows[] = {
      {"float after a comment", "Machine m { # c\n    x: 1e999\n}\n", {"2:8+5 float-out-of-range"}},
      {"repeated key on its own line",
       "S s {\n    d: {k: 1,\n        k: 2}\n}\n",
       {"3:9+1 duplicate-key"}},
      {"repeated key after a comment",
       "S s {\n    d: {k: 1, # c, k\n        k: 2}\n}\n",
       {"3:9+1 duplicate-key"}},
      {"float after a comment holding a quote",
       "M m {\n    s: \"a\" // \"\n    l: [1e-999]\n}\n",
       {"3:9+6 float-out-of-range"}},
  };
  // Each line feed is replaced by the given line end, and every other character is copied as it
  // is.
  auto replaced = [](std::string text, const std::string& line_end) {
    std::string out;
    for (const char c : text) out += c == '\n' ? line_end : std::string(1, c);
    return out;
  };
  auto located = [](const std::string& text, bool by_offset) {
    const ParsedProfile profile = parse(text);
    Lines lines;
    for (const CheckFinding& f : check_profile(profile)) {
      const LineInfo at = get_line_info(profile.source, f.span.offset);
      lines.push_back((by_offset ? std::to_string(f.span.offset)
                                 : std::to_string(at.line) + ":" + std::to_string(at.column)) +
                      "+" + std::to_string(f.span.length) + " " + f.code);
    }
    return lines;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(located(row.text, false), row.expected);
    // CR LF keeps every line feed, and each carriage return sits at the end of the line before, so
    // lines and columns match even though offsets shift.
    EXPECT_EQ(located(replaced(row.text, "\r\n"), false), row.expected);
    // A lone CR replaces one character with one character, so the offsets must equal those of the
    // line-feed text.
    EXPECT_EQ(located(replaced(row.text, "\r"), true), located(row.text, true));
  }
}

// A repeated key points at where the key was first given, arithmetic over a Value holding no
// number at where that Value is declared.
TEST(CheckProfile, RelatedPlaces) {
  struct Row {
    const char* what;
    std::string text;
    // The expected strings are built from the related span and its note, not from the finding's
    // own span.
    Lines expected;  // "code: line:column+length note"
  };
  // The last row raises two findings, json-tag-attribute and float-out-of-range; neither has a
  // related place, so each yields an empty string.
  const Row rows[] = {
      {"key given again on another line",
       "M m {\n d: {\"k\": 1,\n  x: 2, k: 3}\n}\n",
       {"duplicate-key: 2:6+3 'k' is first given here"}},
      {"key given three times",
       "M m {\n d: {a: 1, a: 2, a: 3}\n}\n",
       {"duplicate-key: 2:6+1 'a' is first given here",
        "duplicate-key: 2:6+1 'a' is first given here"}},
      {"value holding a string",
       "M m {\n Value s { value: \"x\" }\n x: s * 2\n}\n",
       {"non-numeric-value: 2:2+22 's' is declared here"}},
      {"value naming an object",
       "M m {\n Value r { value: o }\n O o { }\n x: r * 2\n}\n",
       {"non-numeric-value: 2:2+20 'r' is declared here"}},
      {"none for the other warnings", "M m {\n _id_: 1e999\n}\n", {"", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ParsedProfile profile = parse(row.text);
    Lines seen;
    for (const CheckFinding& f : check_profile(profile)) {
      // An empty string keeps the count and order of findings under test even when there is no
      // related place.
      if (!f.related) {
        seen.emplace_back();
        continue;
      }
      // The related span covers the first key with its quotes, '2:6+3' for "k". For a declared
      // Value it covers the whole declaration: 'Value s { value: "x" }' is 22 characters from
      // column 2.
      const LineInfo at = get_line_info(profile.source, f.related->span.offset);
      seen.push_back(f.code + ": " + std::to_string(at.line) + ":" + std::to_string(at.column) +
                     "+" + std::to_string(f.related->span.length) + " " + f.related->message);
    }
    EXPECT_EQ(seen, row.expected);
  }
}

TEST(CheckProfile, EveryCodeFoundIsRegistered) {
  // The profile holds at least one case of each code check_profile can raise: tag name, duplicate
  // key, extra attribute, non-numeric value, cycle, unevaluable arithmetic, both float codes and a
  // keyword prefix.
  const std::string text =
      "M m {\n _id_: 1\n d: {a: 1, a: 2}\n Value v { value: \"s\"  min: 1 }\n x: v * 2\n"
      " Value c { value: c }\n Value w { value: c2 * 2 }\n Value c2 { value: 1 }\n y: w + 1\n"
      " f: [1e999, 1e2.5]\n Value true_north { value: 1 }\n}\n";
  const ParsedProfile profile = parse(text);
  std::vector<std::string> found;
  for (const CheckFinding& f : check_profile(profile)) {
    found.push_back(f.code);
    // Every code found must appear in the warning_codes registry.
    EXPECT_TRUE(std::any_of(warning_codes().begin(), warning_codes().end(),
                            [&](const WarningCode& w) { return w.code == f.code; }))
        << f.code;
  }
  // The registered codes that check_profile finds: all but those of the Python tools (the
  // Include checks and suppressions).
  std::vector<std::string> native;
  for (const WarningCode& w : warning_codes()) {
    // Codes starting with 'include-' and 'unused-suppression' are dropped, since check_profile
    // never raises them.
    if (!w.code.starts_with("include-") && w.code != "unused-suppression") {
      native.emplace_back(w.code);
    }
  }
  // Found is sorted and de-duplicated, so the comparison checks sets. Every remaining registered
  // code must be found at least once, and no other code may be found.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::sort(native.begin(), native.end());
  EXPECT_EQ(found, native);
}

TEST(CheckProfile, HintsNameTheFix) {
  const ParsedProfile profile = parse(
      "M m {\n Value v { value: 2 }\n Value w { value: v * 3 }\n a: w + 1\n b: 1e2.5\n"
      " O true_north { }\n O false { }\n}\n");
  std::vector<std::string> hints;
  for (const CheckFinding& f : check_profile(profile)) hints.push_back(f.code + ": " + f.hint);
  // The hint for 'false' has no "followed by" part, because the whole id is the keyword.
  EXPECT_EQ(hints,
            (Lines{"unevaluable-expression: the JSON output evaluates arithmetic only with Values "
                   "that hold a number; give 'w' a number, or write its arithmetic here",
                   "float-exponent-fraction: write the exponent as a whole number",
                   "keyword-prefix-id: as a value, 'true_north' reads as the boolean true "
                   "followed by '_north'; write it in parentheses, (true_north), or rename it",
                   "keyword-prefix-id: as a value, 'false' reads as the boolean false; write it "
                   "in parentheses, (false), or rename it"}));
}

TEST(CheckProfile, RunsOfValuesAsLongAsTheProfileNeedNoDeepStack) {
  std::string text = "M m {\n";
  // The profile is a chain of 50,001 Values, each naming the next, so resolving v0 takes 50,000
  // steps. The test expects this to finish on an ordinary thread stack.
  constexpr int kValues = 50'000;
  for (int i = 0; i < kValues; ++i) {
    // Value v<i> stands on line i + 2, after the 'M m {' line.
    text += " Value v" + std::to_string(i) + " { value: v" + std::to_string(i + 1) + " }\n";
  }
  // The declaration of the last Value is left open so that two endings can be appended: a string
  // that ends the chain, or v0, which closes a cycle.
  const std::string end = " Value v" + std::to_string(kValues) + " { value: ";
  const std::string use = " x: 2 * v0\n}\n";
  EXPECT_EQ(findings(text + end + "\"s\" }\n" + use),
            Lines{"50003:9+2 non-numeric-value Value 'v0' is used in arithmetic but holds a "
                  "string"});
  const Lines cycle = findings(text + end + "v0 }\n" + use);
  ASSERT_EQ(cycle.size(), 1u);
  // The first 58 characters run through 'v2 -> '. Together with the check on the ending, this
  // shows the path starts at v0 and closes at v0, without comparing all 50,001 names.
  EXPECT_EQ(cycle[0].substr(0, 58), "2:20+2 reference-cycle Reference cycle: v0 -> v1 -> v2 -> ");
  EXPECT_TRUE(cycle[0].ends_with(" -> v49999 -> v50000 -> v0"));
}

TEST(IncludePaths, PlainStringPathsWhereverIncludesStand) {
  // Only plain string literals count as paths, so b's template string and c's reference yield
  // nothing. Includes inside a list, an object and a dictionary are found.
  const ParsedProfile profile = parse(
      "M m {\n Value p { value: \"v\" }\n Include a { path: \"a.profile\" }\n"
      " Include b { path: \"${p}.profile\" }\n Include c { path: p }\n"
      " l: [Include d { path: \"d.profile\" }]\n o: O { Include e { path: \"e\" values: {} } }\n"
      " k: {i: Include f { path: \"f\" }}\n}\n");
  std::vector<std::string> seen;
  for (const IncludePath& include : include_paths(profile)) {
    // The span covers the literal with its quotes, while path holds the text between them.
    seen.push_back(include.path + "@" +
                   std::string(profile.source.substr(include.span.offset, include.span.length)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a.profile@\"a.profile\"", "d.profile@\"d.profile\"",
                                            "e@\"e\"", "f@\"f\""}));
}

TEST(DeclaredIds, InSourceOrderWithClassAndWhetherAValue) {
  // The top-level object m is listed first, and a Value with an extra attribute 'v' is still a
  // Value.
  const ParsedProfile profile =
      parse("M m {\n Value b { value: 1 }\n l: [A a {}]\n Value c { v: 1 value: 2 }\n}\n");
  std::vector<std::string> seen;
  for (const DeclaredId& id : declared_ids(profile)) {
    seen.push_back(std::string(id.id) + " " + std::string(id.classname) +
                   (id.is_value ? " value " : " ") + std::to_string(id.span.offset));
  }
  // Offsets point at the class name, not the id. Value b starts at 7, after the six characters of
  // 'M m {\n' and a space; A sits at 33 and the second Value at 42.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"m M 0", "b Value value 7", "a A 33", "c Value value 42"}));
}

}  // namespace
}  // namespace Profile
