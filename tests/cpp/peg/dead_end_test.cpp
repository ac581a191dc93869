// Failed attempts of recursive rules with effect-free actions may be remembered and replayed:
// the values, the success and the reports must be exactly those of a parse that matches
// everything again, and retried nesting must cost linear work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peg/peg.h"
#include "test_support.h"

namespace {

struct DeadEndCase {
  const char* name;
  const char* grammar;
  std::vector<std::string> inputs;
};

using Outcome = peg_test::Traced;

// Every rule's action is effect-free (or, for the parse that matches everything again, not
// marked so).
Outcome run(const char* grammar, const std::string& input, bool effect_free) {
  return peg_test::traced_parse(grammar, input, [&](peg::parser& p) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      try {
        p[std::string(1, letter)].effect_free = effect_free;
      } catch (const std::out_of_range&) {
      }
    }
  });
}

class DeadEnds : public testing::TestWithParam<DeadEndCase> {};

TEST_P(DeadEnds, SameResultsAsMatchingAgain) {
  const DeadEndCase& c = GetParam();
  size_t saved = 0;
  for (const std::string& input : c.inputs) {
    SCOPED_TRACE(input.size() > 40 ? input.substr(0, 40).append("...") : input);
    saved += peg_test::expect_same_as_matching_again(run(c.grammar, input, false),
                                                     run(c.grammar, input, true));
  }
  // Otherwise the case would not exercise the memo at all.
  EXPECT_GT(saved, 0u);
}

std::string times(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each level is tried by two alternatives that both fail when the nesting is left unclosed:
// 2^n attempts unless the failures are remembered (closed nesting matches at once).
constexpr const char* kRetried = "A <- B !.\nB <- '(' B ')' / '(' B ']' / N\nN <- [0-9]+";

std::string unclosed(size_t depth, const std::string& inner = "1") {
  return times("(", depth) + inner;
}

INSTANTIATE_TEST_SUITE_P(
    Grammars, DeadEnds,
    testing::Values(
        DeadEndCase{"Retried",
                    kRetried,
                    {unclosed(12), unclosed(12) + times(")", 11), unclosed(12, "x"),
                     unclosed(6) + times(")", 6), unclosed(6) + times("]", 6) + ")"}},
        // Objects whose bodies are tried as an item and again after a separator, as the
        // profile grammar has them, left unclosed.
        DeadEndCase{"UnclosedBodies",
                    "A <- S? O S? !.\nO <- H S? '{' S? I? (S I)* S? '}'\nI <- O / T\n"
                    "T <- N S? ':' S? V\nV <- O / N\nH <- N (S N)?\nN <- [a-zA-Z]+\n"
                    "~S <- [ \\n]+",
                    {"A {\n" + times("v: B x {\n", 10), "A {\n" + times("v: B x {\n", 10) + "}",
                     "A {\n" + times("v: B x {\n", 6) + times("}\n", 7)}},
        // The first attempts are made inside a predicate, where failures are not recorded.
        DeadEndCase{"InPredicates",
                    "A <- &B B !. / B '!' / B\nB <- '(' B ')' / '(' B ']' / N\nN <- [0-9]+",
                    {unclosed(10), unclosed(10) + "!", unclosed(10) + times(")", 9)}},
        // A recovery inside the remembered attempts: its report, the pending message and the
        // recovered state are replayed.
        DeadEndCase{"WithRecovery",
                    "A <- B !.\nB <- '(' B ')' / '(' B ']' / N ';'^semi\nN <- [0-9]+\n"
                    "semi <- ' '* { error_message \"missing semicolon\" }",
                    {unclosed(10, "1;"), unclosed(10, "1 "), unclosed(10, "1 ") + times(")", 10),
                     unclosed(10, "x")}},
        // Near the depth limit: a replayed failure must trip the guard where matching again
        // would. The outer brackets nest without retries; the inner nesting fails at `;`.
        DeadEndCase{"DepthLimit",
                    "A <- P !.\nP <- '[' P ']' / B\nB <- '(' B ')' / '(' B ']' / N\n"
                    "N <- [0-9]+",
                    {times("[", 575) + unclosed(8, "1;") + times("]", 575),
                     times("[", 585) + unclosed(8, "1;") + times("]", 585),
                     times("[", 588) + unclosed(8, "1;") + times("]", 588),
                     times("[", 589) + unclosed(8, "1;") + times("]", 589),
                     times("[", 590) + unclosed(8, "1;") + times("]", 590),
                     times("[", 592) + unclosed(8, "1;") + times("]", 592)}}),
    [](const auto& info) { return std::string(info.param.name); });

// With the failures remembered, retried nesting costs work in proportion to its depth: 2^40
// attempts would never finish.
TEST(DeadEnds, RetriedNestingIsLinear) {
  size_t previous = 0;
  for (size_t depth : {20, 40, 80}) {
    Outcome out = run(kRetried, unclosed(depth), true);
    EXPECT_FALSE(out.parsed);
    if (previous) {
      EXPECT_LE(out.actions, 3 * previous) << depth;
    }
    previous = out.actions;
  }
}

}  // namespace
