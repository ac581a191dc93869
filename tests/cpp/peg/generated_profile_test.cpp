// The parser generated from profile/profile.peg against the interpreted profile grammar, both
// with recording actions on every rule: the same answer, value and reports on the example and
// seed profiles, on hand-made faults, on nesting past the depth limit, and on thousands of
// mutants of those.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "differential.h"
#include "profile/grammar.h"
#include "profile/profile_parser.h"
#include "recording_actions.h"

namespace {

namespace gen = Profile::generated;
using peg_test::ProfileRecording;

// The interpreter is built once, from the profile grammar with the recording actions attached to
// every rule, and every later call returns that same parser. peg_test::interpreted copies it
// before setting a logger, so the shared parser never gains one.
const peg::parser& interpreter() {
  static const peg::parser p = [] {
    peg::parser p(Profile::profile_grammar);
    gen::attach_actions<ProfileRecording>(p);
    return p;
  }();
  return p;
}

// Read in place, as Profile::parse reads: `t` is `text`, a std::string, ended by a 0.
peg_test::Outcome generated(gen::Rule rule, bool logged, const std::string& text) {
  // Adapts the generated parse of one rule to the call peg_test::generated makes, which supplies
  // its own context, value and log for each run.
  auto run = [&](std::string_view t, peg_test::RecordingContext& c, std::string& v,
                 const peg::Log* log) {
    return gen::parse<ProfileRecording>(rule, peg::gen::Source(t, true), c, v, log);
  };
  return peg_test::generated(run, logged, text);
}

// Compares the Document rule, run with a logger, on both back ends. The trace keeps only the first
// 80 bytes plus "..." so deep nesting and whole profiles stay readable. ASSERT_EQ returns only
// from this helper, so a loop that calls it goes on to its next text.
void expect_same_document(const std::string& text) {
  SCOPED_TRACE(text.size() > 80 ? text.substr(0, 80) + "..." : text);
  ASSERT_EQ(generated(gen::Rule::Document, true, text),
            peg_test::interpreted(interpreter(), "Document", true, text));
}

// Every .profile file under examples and fuzz/seeds is read whole and in binary, so bytes such as
// \r\n reach both parsers unchanged. directory_iterator lists entries in no set order, so the
// order of the texts can differ from one system to another.
std::vector<std::string> profiles() {
  std::vector<std::string> out;
  const std::filesystem::path root(PROFILEPARSER_SOURCE_DIR);
  for (const char* dir : {"examples", "fuzz/seeds"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      if (entry.path().extension() != ".profile") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
  }
  return out;
}

// Concatenates n copies of s; n of 0 gives the empty string.
std::string times(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The emptiness check keeps the test from passing with nothing compared.
TEST(GeneratedProfile, ExampleAndSeedProfiles) {
  const std::vector<std::string> texts = profiles();
  ASSERT_FALSE(texts.empty());
  for (const std::string& text : texts) expect_same_document(text);
}

TEST(GeneratedProfile, Faults) {
  // Each text is a whole document that is either well formed or broken at one place: an empty
  // text, trailing text, an unclosed string, list, map or bracket, bad interpolation, stray bytes,
  // and lone \r line ends.
  for (const char* text : {"",
                           "A {}",
                           "A {} B {}",
                           "A {}.",
                           "A {}\n# done",
                           "A { # }\n",
                           "A { x: trueish }",
                           "A { x: 1y: 2 }",
                           "A { x: \"open\n}",
                           "A { x: \"open",
                           "A { x: \"${}\" }",
                           "A { x: \"${a b}\" }",
                           "A { x: \"${a\" }",
                           "A { l: [1, 2 }",
                           "A { d: {a: 1 }",
                           "A { d: {a 1} }",
                           "A { x: (1 }",
                           "A { x: 1e }",
                           "A { 1x: 1 }",
                           "A { x: \xC3\xA9 }",
                           "A { x: \"\xFF\" }",
                           "A {\r\n  x: 1\r  y: 2\r\n}",
                           "A { x: \"a\" \"b\" }",
                           "A { x: [\"a\n, \"b\n] }",
                           "A { x: 1 + }",
                           "A { x: -(2 * y) / +3 }",
                           "A { b: B { c: C { d: [1, {e: \"f\n}] } } }",
                           "A { x: \"\t\" }",
                           "a.b.C id { }",
                           "A { x: .5 y: 1. z: -1.5e-3 w: 1e2.5 }"})
    expect_same_document(text);
}

TEST(GeneratedProfile, NestingPastTheDepthLimit) {
  // Each depth builds six shapes. For example, at 1000 there are 250 unclosed "[B {x: " openers,
  // then 125 nested objects closed by 126 "}\n", the extra one closing A. At 100 the objects are
  // 12 deep with 13 closers.
  for (size_t depth : {100, 250, 300, 400, 1000}) {
    expect_same_document("A { x: " + times("[", depth) + times("]", depth) + " }");
    expect_same_document("A { x: " + times("[", depth) + " }");
    expect_same_document("A { x: " + times("(", depth) + "1" + times(")", depth) + " }");
    expect_same_document("A { x: " + times("{a: ", depth) + "1" + times("}", depth) + " }");
    expect_same_document("A { x: " + times("[B {x: ", depth / 4) + " }");
    expect_same_document("A {\n" + times("v: B x {\n", depth / 8) + times("}\n", depth / 8 + 1));
  }
}

// An expression alone, the way single values are parsed: no logger.
TEST(GeneratedProfile, ExpressionsAlone) {
  // Single expressions through the Expr rule alone. The empty text, "x y" with input left over,
  // and unclosed or dangling operators must fail the same way on both back ends.
  for (const char* text : {"1", "-2.5e3", "a * (b + 3) / -c", "(1", "1 +", "x y", "", "((a))",
                           "1 + + 2", "\"s\"", "a.b"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(generated(gen::Rule::Expr, false, text),
              peg_test::interpreted(interpreter(), "Expr", false, text));
  }
}

// Deleted, inserted, duplicated and swapped bytes: every mutant of every profile gives the
// same outcome.
TEST(GeneratedProfile, Mutants) {
  // The mutants start from the same profiles as ExampleAndSeedProfiles.
  const std::vector<std::string> texts = profiles();
  // Inserted bytes come from this set: the grammar's punctuation, blanks and line ends, letters
  // and digits, and the bytes \xC3 and \xFF.
  const std::string alphabet = "{}[]()\":,.#/\n\r\t $+-*eE01xA_\\\xC3\xFF";
  // A fixed seed gives the same 3000 mutants on every run, because the standard fixes
  // std::mt19937's sequence; this holds as long as the profiles are listed in the same order.
  std::mt19937 rng(20261215);
  for (size_t round = 0; round < 3000; ++round) {
    std::string text = texts[rng() % texts.size()];
    // One to three edits per mutant; an edit that empties the text ends the edits early, since
    // `at` needs a byte to point at.
    const size_t edits = 1 + rng() % 3;
    for (size_t e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0:
          // Deletes one to four bytes; erase stops at the end of the text.
          text.erase(at, 1 + rng() % 4);
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          // Duplicates up to 16 bytes starting at `at`; substr takes fewer near the end.
          text.insert(at, text.substr(at, 1 + rng() % 16));
          break;
        default:
          // Swaps two bytes, which may be the same byte, leaving the text unchanged.
          std::swap(text[at], text[rng() % text.size()]);
          break;
      }
    }
    expect_same_document(text);
  }
}

}  // namespace
