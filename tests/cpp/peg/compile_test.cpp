// Compiling grammar texts: what compiles, and the problems that stop a compile.
#include <gtest/gtest.h>

#include <stdexcept>

#include "peg/peg.h"
#include "profile/grammar.h"
#include "test_support.h"

namespace {

using peg_test::Recorder;

// The real profile grammar must compile without logging a single report.
TEST(Compile, ProfileGrammarCompiles) {
  Recorder rec;
  peg::parser p(Profile::profile_grammar, rec.log());
  EXPECT_TRUE(p);
  EXPECT_TRUE(rec.reports.empty());
  // Looking up a rule by name gives it back with that name.
  EXPECT_EQ(p["Document"].name, "Document");
  // `S` is the ignored rule; NotationForms shows that a `~` prefix sets `ignored`.
  EXPECT_TRUE(p["S"].ignored);
  EXPECT_FALSE(p["Object"].ignored);
}

TEST(Compile, NotationForms) {
  // Comments, both quote styles, escapes, classes with ranges and escapes, captures,
  // predicates, suffixes, recovery and an instruction block all in one grammar.
  const char* grammar = R"(
    # leading comment
    ~Top <- A / B   # trailing comment
    A    <- < 'a\'' "\"\n" > [\]\-\^a-c]* &'x' !'y' .? 'q'+ ('r' 's')*
    B    <- 'b' 'c'^lab
    lab  <- '' { error_message "missing %t" }
  )";
  Recorder rec;
  peg::parser p(grammar, rec.log());
  // On failure the first report's message is printed, to show why the grammar did not compile.
  EXPECT_TRUE(p) << (rec.reports.empty() ? "" : rec.reports[0].message);
  EXPECT_TRUE(p["Top"].ignored);
}

// `name` becomes the test name, and `message_part` must appear in the single report.
struct BadGrammar {
  const char* name;
  const char* text;
  const char* message_part;
};

class CompileFails : public testing::TestWithParam<BadGrammar> {};

// Each bad grammar gives exactly one report, a false parser, throwing rule lookups and failing
// parses.
TEST_P(CompileFails, LogsAndHoldsNoGrammar) {
  const BadGrammar& c = GetParam();
  Recorder rec;
  peg::parser p(c.text, rec.log());
  EXPECT_FALSE(p);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_NE(rec.reports[0].message.find(c.message_part), std::string::npos)
      << rec.reports[0].message;
  // This throws even when the text defined A, because a failed compile keeps no rules.
  EXPECT_THROW(p["A"], std::out_of_range);
  std::any v;
  EXPECT_FALSE(p.parse("a", v));
}

// Test names come from `name`, for example Grammars/CompileFails.LogsAndHoldsNoGrammar/Empty.
INSTANTIATE_TEST_SUITE_P(
    Grammars, CompileFails,
    testing::Values(
        BadGrammar{"Empty", "  # nothing\n", "no rules"},
        BadGrammar{"UnterminatedLiteral", "A <- 'a", "unterminated literal"},
        BadGrammar{"UnclosedGroup", "A <- ('a' 'b'", "expected ')'"},
        BadGrammar{"MissingArrow", "A 'a'", "'<-'"},
        BadGrammar{"UnknownEscape", "A <- '\\q'", "unknown escape"},
        BadGrammar{"UnterminatedClass", "A <- [a-", "character class"},
        BadGrammar{"UnknownInstruction", "A <- 'a' { message \"x\" }", "error_message"},
        BadGrammar{"UndefinedRule", "A <- B 'x'", "undefined rule 'B'"},
        BadGrammar{"DefinedTwice", "A <- 'x'\nA <- 'y'", "defined twice"},
        BadGrammar{"LabelNotARule", "A <- 'x'^nolabel", "label 'nolabel'"},
        BadGrammar{"DirectLeftRecursion", "A <- A 'x' / 'y'", "left recursion"},
        BadGrammar{"IndirectLeftRecursion", "A <- B / 'x'\nB <- 'y'? C\nC <- A", "left recursion"},
        BadGrammar{"LeftRecursionAfterPredicate", "A <- !'z' A 'x' / 'y'", "left recursion"}),
    [](const auto& info) { return info.param.name; });

TEST(Compile, PositionOfTheProblem) {
  Recorder rec;
  peg::parser p("A <- 'x'\n\nB <- C", rec.log());
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].line, 3u);
  EXPECT_EQ(rec.reports[0].column, 6u);
}

// A failed reload clears the old grammar instead of keeping "A <- 'a'", and a later good load
// works again.
TEST(Compile, FailedLoadDropsTheOldGrammar) {
  peg::parser p("A <- 'a'");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p.load_grammar("A <- B"));
  EXPECT_FALSE(p);
  EXPECT_TRUE(p.load_grammar("A <- 'b'"));
  std::any v;
  EXPECT_TRUE(p.parse("b", v));
}

}  // namespace
