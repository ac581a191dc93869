// Error reporting: recovery labels, pending messages, generic messages and positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peg/peg.h"
#include "peg/text.h"
#include "test_support.h"

namespace {

using peg_test::Recorder;
using peg_test::Report;

struct ReportCase {
  const char* name;
  const char* grammar;
  std::string input;
  std::vector<Report> reports;
};

class Reporting : public testing::TestWithParam<ReportCase> {};

TEST_P(Reporting, Lines) {
  const ReportCase& c = GetParam();
  peg::parser p(c.grammar);
  ASSERT_TRUE(p);
  Recorder rec;
  p.set_logger(rec.log());
  std::any v;
  EXPECT_FALSE(p.parse(c.input, v));
  EXPECT_EQ(rec.reports, c.reports);
}

// A label that matches empty: report and carry on at once.
const char* kSkip = R"(
  Doc <- 'a' B^lb ';' .*
  B   <- 'b'
  lb  <- '' { error_message "unexpected %t, missing b" }
)";

// A label that skips to the next ';'.
const char* kResync = R"(
  Doc  <- Stmt+
  Stmt <- 'v' ('=' [0-9]+)^eq ';'
  eq   <- (!';' .)* { error_message "bad statement at %t" }
)";

// Two labels whose expressions never match: messages stay pending.
const char* kPending = R"(
  Doc <- 'a' X / 'a' Y
  X   <- 'b'^l1
  Y   <- 'c' 'd'^l2
  l1  <- 'zz' { error_message "one" }
  l2  <- 'qq' { error_message "two" }
)";

INSTANTIATE_TEST_SUITE_P(
    Recovery, Reporting,
    testing::Values(
        // The recovery reports; the later failure at the same position adds nothing.
        ReportCase{"LabelAtPosition", kSkip, "ac", {{1, 2, "unexpected c, missing b", "lb"}}},
        // A failure past the reported position is reported too.
        ReportCase{
            "LaterFailureAfterRecovery",
            R"(
                     Doc <- 'a' B^lb 'c'
                     B   <- 'b'
                     lb  <- 'x' { error_message "bad" }
                   )",
            "axd",
            {{1, 2, "bad", "lb"}, {1, 3, "syntax error, unexpected 'd', expecting 'c'.", "Doc"}}},
        // Each recovery reports once, in text order; the parse still fails.
        ReportCase{"SeveralRecoveries",
                   kResync,
                   "v=1;v2;v=3;v?4;",
                   {{1, 6, "bad statement at 2", "eq"}, {1, 13, "bad statement at ?", "eq"}}},
        // A later pending message replaces an earlier one.
        ReportCase{"PendingReplaced", kPending, "ace", {{1, 3, "two", "l2"}}},
        ReportCase{"PendingKept", kPending, "ax", {{1, 2, "one", "l1"}}},
        // The start rule matched a prefix and every failure lies before its end.
        ReportCase{"ExpectedEndOfInput",
                   "Doc <- 'ab' / 'a'",
                   "ac",
                   {{1, 2, "expected end of input", "Doc"}}},
        // A failure at or beyond the end of the match gives the generic message instead.
        ReportCase{"FailureAtTheEndOfTheMatch",
                   "Doc <- 'a'+",
                   "aab",
                   {{1, 3, "syntax error, unexpected 'b', expecting <Doc>.", "Doc"}}},
        ReportCase{"FarthestBeyondTheMatch",
                   "Doc <- A ('bc')?\nA <- 'a'",
                   "abd",
                   {{1, 2, "syntax error, unexpected 'bd', expecting 'bc'.", "Doc"}}},
        // Expected items: literals quoted and escaped, classes as written, terminal-only
        // rules by name; the unexpected token escaped.
        ReportCase{
            "GenericMessage",
            R"(
                     Doc  <- 'a' ('b\n' / [0-9] / Word / Call)
                     Word <- [a-z]+
                     Call <- Word '('
                   )",
            "a\n",
            {{1, 2, "syntax error, unexpected '\\n', expecting 'b\\n', [0-9], <Word>.", "Doc"}}},
        ReportCase{"GenericAtEnd",
                   "Doc <- A 'it\\'s'\nA <- 'a'",
                   "a",
                   {{1, 2, "syntax error, unexpected end of input, expecting 'it\\'s'.", "Doc"}}},
        ReportCase{"EmptyInput",
                   "Doc <- [a-z]",
                   "",
                   {{1, 1, "syntax error, unexpected end of input, expecting <Doc>.", "Doc"}}},
        // Lines end at line feeds; columns count code points.
        ReportCase{"LineAndColumn",
                   "Doc <- (!'!' .)* 'x'",
                   "\xC3\xA9\n\xC3\xA9\xE2\x82\xAC!",
                   {{2, 3, "syntax error, unexpected '!', expecting <Doc>.", "Doc"}}}),
    [](const auto& info) { return info.param.name; });

TEST(Recovery, NoActionRunsAfterARecovery) {
  peg::parser p(kResync);
  ASSERT_TRUE(p);
  std::vector<std::string> stmts;
  p["Stmt"].action = [&](peg::SemanticValues& vs, std::any&) {
    stmts.emplace_back(vs.sv());
    return std::any();
  };
  std::any v;
  EXPECT_FALSE(p.parse("v=1;v 2;v=3;", v));
  EXPECT_EQ(stmts, (std::vector<std::string>{"v=1;"}));
}

TEST(Recovery, ACompleteMatchWithRecoveryFailsWithoutAFinalReport) {
  peg::parser p(kSkip);
  ASSERT_TRUE(p);
  Recorder rec;
  p.set_logger(rec.log());
  std::any v;
  EXPECT_FALSE(p.parse("a;rest", v));
  EXPECT_EQ(rec.reports, (std::vector<Report>{{1, 2, "unexpected ;, missing b", "lb"}}));
}

TEST(Recovery, NothingCarriesOverToTheNextParse) {
  peg::parser p(kResync);
  ASSERT_TRUE(p);
  Recorder rec;
  p.set_logger(rec.log());
  std::any v;
  EXPECT_FALSE(p.parse("v 1;", v));
  EXPECT_EQ(rec.reports.size(), 1u);
  rec.reports.clear();
  EXPECT_TRUE(p.parse("v=1;", v));
  EXPECT_TRUE(rec.reports.empty());
  // A report at an earlier position than the previous parse's is still made.
  EXPECT_FALSE(p.parse("", v));
  EXPECT_EQ(rec.reports.size(), 1u);
}

struct TokenCase {
  std::string tail;
  std::string shown;
};

class UnexpectedToken : public testing::TestWithParam<TokenCase> {};

TEST_P(UnexpectedToken, ReplacesPercentT) {
  peg::parser p(R"(
    Doc <- 'a' B^lb .*
    B   <- 'b'
    lb  <- '' { error_message "[%t] %%t" }
  )");
  ASSERT_TRUE(p);
  Recorder rec;
  p.set_logger(rec.log());
  std::any v;
  EXPECT_FALSE(p.parse("a" + GetParam().tail, v));
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].message, "[" + GetParam().shown + "] %" + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Tokens, UnexpectedToken,
                         testing::Values(TokenCase{"foo bar", "foo"}, TokenCase{"foo.bar", "foo"},
                                         TokenCase{"x_y", "x"}, TokenCase{"+1", "+"},
                                         TokenCase{"\n", "\\n"}, TokenCase{"\r\n", "\\r"},
                                         TokenCase{"\t", "\\t"}, TokenCase{"\f", "\\f"},
                                         TokenCase{"\v", "\\v"}, TokenCase{"", "end of input"},
                                         TokenCase{"\xC3\xA9t\xC3\xA9 x", "\xC3\xA9t\xC3\xA9"},
                                         TokenCase{std::string(40, 'z'), std::string(32, 'z')},
                                         TokenCase{"\xE2\x82\xAC" + std::string(40, 'z'),
                                                   "\xE2\x82\xAC" + std::string(31, 'z')}));

}  // namespace

namespace {

TEST(Positions, LinesAndColumns) {
  // Line feeds counted in stretches of 1 MiB: one lies on either side of a stretch's end.
  std::string long_text = std::string((1 << 20) - 1, 'a') + "\n\n" + std::string(5, 'b');
  const std::string text = "ab\ncd\n\nx\r\ny\xC3\xA9z";
  struct Case {
    const std::string* text;
    size_t pos;
    size_t line, column;
  };
  const Case cases[] = {{&text, 0, 1, 1},
                        {&text, 2, 1, 3},
                        {&text, 3, 2, 1},
                        {&text, 6, 3, 1},
                        {&text, 7, 4, 1},
                        {&text, 9, 4, 3},
                        {&text, 10, 5, 1},
                        {&text, 13, 5, 3},
                        {&text, 99, 5, 4},
                        {&long_text, (1 << 20) - 1, 1, 1 << 20},
                        {&long_text, 1 << 20, 2, 1},
                        {&long_text, (1 << 20) + 1, 3, 1},
                        {&long_text, (1 << 20) + 4, 3, 4}};
  for (const Case& c : cases) {
    const peg::LineColumn got = peg::line_column(*c.text, c.pos);
    EXPECT_EQ(got.line, c.line) << "pos " << c.pos;
    EXPECT_EQ(got.column, c.column) << "pos " << c.pos;
  }
}

TEST(Positions, CountingOnMatchesCountingFromTheStart) {
  // Multi-byte sequences, sequences cut short, stray continuation bytes, CR and LF.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\r\n\xF0\x9F\x98\x80x\x80\xE2\x82\n\n\xC3";
  for (size_t stride = 1; stride <= 3; ++stride) {
    peg::LineCounter counter(text);
    for (size_t pos = 0; pos <= text.size(); pos += stride) {
      peg::LineColumn want = peg::line_column(text, pos);
      peg::LineColumn got = counter.at(pos);
      EXPECT_EQ(got.line, want.line) << "pos " << pos;
      EXPECT_EQ(got.column, want.column) << "pos " << pos;
    }
  }
}

}  // namespace
