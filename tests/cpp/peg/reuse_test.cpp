// Matches of rules with pure actions may be reused at the same position: the values, the
// success and the reports must be exactly those of a parse that matches everything again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peg/peg.h"
#include "test_support.h"

namespace {

struct ReuseCase {
  const char* name;
  const char* grammar;
  std::vector<const char*> pure;  // rules whose actions are marked pure
  std::vector<std::string> inputs;
};

using Outcome = peg_test::Traced;

Outcome run(const ReuseCase& c, const std::string& input, bool mark_pure) {
  return peg_test::traced_parse(c.grammar, input, [&](peg::parser& p) {
    if (mark_pure)
      for (const char* name : c.pure) p[name].pure = true;
  });
}

class Reuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(Reuse, SameResultsAsMatchingAgain) {
  const ReuseCase& c = GetParam();
  size_t saved = 0;
  for (const std::string& input : c.inputs) {
    SCOPED_TRACE(input.size() > 40 ? input.substr(0, 40).append("...") : input);
    saved += peg_test::expect_same_as_matching_again(run(c, input, false), run(c, input, true));
  }
  // Otherwise the case would not exercise reuse at all.
  EXPECT_GT(saved, 0u);
}

// "0,1,2,...": n numbers.
std::string numbers(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.append(i ? "," : "").append(std::to_string(i));
  return s;
}

std::string nested(size_t depth) {
  return std::string(depth, '(').append("12y").append(depth, ')');
}

INSTANTIATE_TEST_SUITE_P(
    Grammars, Reuse,
    testing::Values(
        ReuseCase{"Alternatives",
                  "A <- N 'x' / N 'y' / N\nN <- [0-9]+",
                  {"N"},
                  {"12y", "12", "12z", "", "z"}},
        // Numbers as the profile grammar has them: the same prefix matched many times over.
        ReuseCase{"Numbers",
                  "A <- F / I\nF <- E / D\nE <- (D / I) [eE] (D / I)\n"
                  "D <- I '.' I? / '.' I\nI <- [0-9]+",
                  {"F", "E", "D", "I"},
                  {"1.5", "1e5", "1.5e2.5", "1.e", "1x", ".5", "7", "1e", "."}},
        // The first match is made inside a predicate, where failures are not recorded.
        ReuseCase{"AfterPredicate",
                  "A <- &(N '!') N '!' / N '?' / N ':' N\nN <- [a-z]+ [0-9]?",
                  {"N"},
                  {"ab!", "ab?", "ab.", "ab:", "ab:c", "ab:c1x"}},
        // Ignored rules give no value; the rule calling them is reused too.
        ReuseCase{"Ignored",
                  "A <- B 'b' / B 'c' / S\nB <- S? 'a' S?\n~S <- ' '+",
                  {"B", "S"},
                  {"a  c", " a b", " a d", "  ", " a"}},
        // After a recovery no action runs: nothing may be reused from before it.
        ReuseCase{"Recovery",
                  "A <- P (',' P)* \nP <- N '.' / N ';'^semi\nN <- [0-9]+\n"
                  "semi <- ' '* { error_message \"missing semicolon\" }",
                  {"N"},
                  {"1;,2.", "1 ,2.", "2;,1 ,3;", "1;,x"}},
        // A rule seldom reused stops being kept after a trial of its first calls: the long
        // list reuses its numbers only at the end, and the second alternative matches them all
        // again after the switch.
        ReuseCase{"RarelyReused",
                  "A <- L '!' / L '?'\nL <- (N ',')* N\nN <- [0-9]+",
                  {"N"},
                  {"1?", "1,2!", numbers(1500).append("?"), numbers(3000).append("!"),
                   numbers(1100).append(";")}},
        // Near the depth limit a reused match must trip the guard where matching again would.
        ReuseCase{"DepthLimit",
                  "A <- '(' A ')' / N 'x' / N 'y'\nN <- D\nD <- I\nI <- [0-9]+",
                  {"N", "D", "I"},
                  {nested(590), nested(595), nested(597), nested(599), nested(600)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
