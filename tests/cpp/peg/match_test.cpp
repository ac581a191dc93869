// Matching semantics and semantic values.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "peg/peg.h"
#include "test_support.h"

namespace {

// One case: a grammar, an input, and whether the whole input must match.
struct MatchCase {
  const char* grammar;
  std::string input;
  bool matches;
};

class Matching : public testing::TestWithParam<MatchCase> {};

// The parse counts only when it consumes the whole input, so a grammar that matches just a prefix
// must give false.
TEST_P(Matching, WholeInput) {
  const MatchCase& c = GetParam();
  peg::parser p(c.grammar);
  ASSERT_TRUE(p) << c.grammar;
  std::any v;
  EXPECT_EQ(p.parse(c.input, v), c.matches) << c.grammar << " on '" << c.input << "'";
}

// Traced examples: "A <- 'a' / 'ab'" on "ab" takes 'a', commits, and leaves "b" over, so it fails.
// In "'a'* 'a'" on "aaa", the star takes all three bytes and the last 'a' finds none. "('a'?)*
// 'b'" ends its loop once 'a'? matches empty before 'b'.
INSTANTIATE_TEST_SUITE_P(
    Semantics, Matching,
    testing::Values(
        // Ordered choice commits to the first alternative that matches.
        MatchCase{"A <- 'a' / 'ab'", "ab", false}, MatchCase{"A <- 'ab' / 'a'", "ab", true},
        MatchCase{"A <- ('a' / 'ab') 'c'", "abc", false},
        // Repetition is greedy and never gives back.
        MatchCase{"A <- 'a'* 'a'", "aaa", false}, MatchCase{"A <- 'a'* 'b'", "aaab", true},
        MatchCase{"A <- 'a'+", "", false}, MatchCase{"A <- 'a'?  'b'", "b", true},
        MatchCase{"A <- ('a' 'b')* 'a'", "ababa", true},
        // A repeated expression that can match empty stops instead of looping.
        MatchCase{"A <- ('a'?)* 'b'", "aab", true},
        // Predicates consume nothing.
        MatchCase{"A <- &'a' 'ab'", "ab", true}, MatchCase{"A <- !'a' .", "a", false},
        MatchCase{"A <- !'a' .", "b", true}, MatchCase{"A <- &'b' .", "a", false},
        // Classes: ranges, escapes, negation; literals with escapes.
        MatchCase{"A <- [a-c0-9_]+", "ab9_c", true}, MatchCase{"A <- [a-c]", "d", false},
        MatchCase{"A <- [\\]\\-\\^]+", "]-^", true}, MatchCase{"A <- [^a]", "b", true},
        MatchCase{"A <- [^a]", "a", false}, MatchCase{"A <- '\\n\\t\\r\\\\'", "\n\t\r\\", true},
        MatchCase{"A <- \"it's\"", "it's", true}, MatchCase{"A <- ''", "", true},
        // `.` takes one well-formed UTF-8 sequence and nothing else.
        MatchCase{"A <- .", "a", true}, MatchCase{"A <- .", "\xC3\xA9", true},
        MatchCase{"A <- .", "\xE2\x82\xAC", true}, MatchCase{"A <- .", "\xF0\x9F\x98\x80", true},
        MatchCase{"A <- .", "", false}, MatchCase{"A <- .", "\x80", false},
        MatchCase{"A <- .", "\xC3", false}, MatchCase{"A <- .", "\xC0\x80", false},
        MatchCase{"A <- .", "\xE0\x80\x80", false}, MatchCase{"A <- .", "\xED\xA0\x80", false},
        MatchCase{"A <- .", "\xF4\x90\x80\x80", false},
        MatchCase{"A <- .", "\xF5\x80\x80\x80", false}, MatchCase{"A <- .*", "ok\xFFno", false},
        // Literals and classes compare bytes.
        MatchCase{"A <- '\xC3\xA9' [\x80-\xFF]", "\xC3\xA9\xFF", true}));

// The view of length 1 holds only "a", so 'ab' fails even though a 'b' follows in memory. Length 3
// ends after the lead byte \xC3, so `.` has no second byte and fails. Length 4 holds the whole
// sequence.
TEST(Matching, NeverReadsPastTheRange) {
  // The view ends before the second byte of the literal and of the UTF-8 sequence.
  const std::string buffer = "ab\xC3\xA9";
  std::any v;
  peg::parser lit("A <- 'ab'");
  EXPECT_FALSE(lit.parse(std::string_view(buffer.data(), 1), v));
  peg::parser any("A <- 'ab' .");
  EXPECT_FALSE(any.parse(std::string_view(buffer.data(), 3), v));
  EXPECT_TRUE(any.parse(std::string_view(buffer.data(), 4), v));
}

// std::any_cast throws std::bad_any_cast when the value is not an int, which fails the test.
int as_int(const std::any& a) {
  return std::any_cast<int>(a);
}

// Sp's action returns -1, so any Sp value that reached Sum would show up in `seen`. Plus is
// ignored with ~, which drops it. The first input fails: after "2", Plus takes the blank, then
// finds '3' where it needs '+', so " 3+4;" is left over.
TEST(Values, OnePerNonIgnoredRuleMatchInOrder) {
  peg::parser p(R"(
    Sum   <- Num (Plus Num)* ';'?
    Num   <- [0-9]+
    ~Plus <- Sp '+' Sp
    Sp    <- ' '*
  )");
  ASSERT_TRUE(p);
  p["Num"].action = [](peg::SemanticValues& vs, std::any&) {
    return std::any(std::stoi(std::string(vs.sv())));
  };
  p["Sp"].action = [](peg::SemanticValues&, std::any&) { return std::any(-1); };
  std::vector<int> seen;
  p["Sum"].action = [&](peg::SemanticValues& vs, std::any&) {
    for (auto& v : vs) seen.push_back(as_int(v));
    return std::any(static_cast<int>(vs.size()));
  };
  std::any v;
  EXPECT_FALSE(p.parse("1+2 3+4;", v));
  // Cleared so only the values of the next, successful parse are checked.
  seen.clear();
  // The values of `Sp` inside the ignored rule never reach Sum.
  ASSERT_TRUE(p.parse("12 + 3+45;", v));
  EXPECT_EQ(seen, (std::vector<int>{12, 3, 45}));
  EXPECT_EQ(as_int(v), 3);
}

// On "12", the first alternative runs N on '1' (one call), then 'x' fails on '2' and that value is
// dropped. The second alternative runs N twice and A sees two values with choice 1. On "123" the
// same three calls happen: the choice commits to "12", the third alternative is never tried, and
// the leftover '3' fails the parse.
TEST(Values, AbandonedAttemptsAreDiscardedButTheirActionsRan) {
  peg::parser p(R"(
    A <- N 'x' / N N / &N N N N
    N <- [0-9]
  )");
  ASSERT_TRUE(p);
  int calls = 0;
  p["N"].action = [&](peg::SemanticValues& vs, std::any&) {
    ++calls;
    return std::any(vs.sv()[0] - '0');
  };
  // The starting values 0 and 9 would show that A's action never ran.
  size_t values = 0, alternative = 9;
  p["A"].action = [&](peg::SemanticValues& vs, std::any&) {
    values = vs.size();
    alternative = vs.choice();
    return std::any();
  };
  std::any v;
  ASSERT_TRUE(p.parse("12", v));
  // N matched once in the abandoned first alternative, twice in the second.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(alternative, 1u);
  // The choice commits to "12"; the end-of-input check then fails the parse.
  calls = 0;
  EXPECT_FALSE(p.parse("123", v));
  EXPECT_EQ(calls, 3);
}

// On "7", the action of N under &N runs (calls becomes 1), but its value is dropped. The consuming
// N returns 2, and !N at the end finds no digit, so N's action does not run there. A thus sees one
// value, 2.
TEST(Values, PredicateValuesAreDiscarded) {
  peg::parser p("A <- &N N !N\nN <- [0-9]");
  ASSERT_TRUE(p);
  int calls = 0;
  p["N"].action = [&](peg::SemanticValues&, std::any&) { return std::any(++calls); };
  size_t values = 0;
  p["A"].action = [&](peg::SemanticValues& vs, std::any&) {
    values = vs.size();
    return std::any(as_int(vs[0]));
  };
  std::any v;
  ASSERT_TRUE(p.parse("7", v));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(as_int(v), 2);
}

// Pass has no action, so it yields its first value, 4, and drops 7. Empty has no action and no
// values, so Top's second value is an empty std::any.
TEST(Values, RuleWithoutActionYieldsItsFirstValueOrNothing) {
  peg::parser p(R"(
    Top   <- Pass Empty
    Pass  <- 'a' Inner Inner
    Inner <- [0-9]
    Empty <- 'z'
  )");
  ASSERT_TRUE(p);
  p["Inner"].action = [](peg::SemanticValues& vs, std::any&) { return std::any(vs.sv()[0] - '0'); };
  std::vector<std::any> got;
  p["Top"].action = [&](peg::SemanticValues& vs, std::any&) {
    got.assign(vs.begin(), vs.end());
    return std::any();
  };
  std::any v;
  ASSERT_TRUE(p.parse("a47z", v));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(as_int(got[0]), 4);
  EXPECT_FALSE(got[1].has_value());
}

// The expected offsets: Doc's two leading blanks put the first Item at 2, and "  xabc12y," is 10
// bytes, so "k42" starts at 10. token() is the first capture, "abc", not "12".
TEST(Values, MatchedTextTokenChoiceAndStart) {
  peg::parser p(R"(
    Doc  <- ' '* Item (',' Item)*
    Item <- 'x' < [a-z]+ > < [0-9]* > 'y' / 'k' [0-9]+
  )");
  ASSERT_TRUE(p);
  struct Seen {
    std::string sv, token;
    size_t choice, offset;
  };
  std::vector<Seen> seen;
  p["Item"].action = [&](peg::SemanticValues& vs, std::any&) {
    seen.push_back({std::string(vs.sv()), std::string(vs.token()), vs.choice(),
                    static_cast<size_t>(vs.sv().data() - vs.ss)});
    return std::any();
  };
  std::any v;
  ASSERT_TRUE(p.parse("  xabc12y,k42", v));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].sv, "xabc12y");
  EXPECT_EQ(seen[0].token, "abc");  // the first capture only
  EXPECT_EQ(seen[0].choice, 0u);
  EXPECT_EQ(seen[0].offset, 2u);
  EXPECT_EQ(seen[1].sv, "k42");
  EXPECT_EQ(seen[1].token, "k42");  // no capture: the whole match
  EXPECT_EQ(seen[1].choice, 1u);
  EXPECT_EQ(seen[1].offset, 10u);
}

// The first alternative captures 'a' and then fails on 'x'; only the second alternative's capture,
// "b", counts.
TEST(Values, CaptureOfAnAbandonedAlternativeDoesNotCount) {
  peg::parser p("A <- <'a'> 'x' / 'a' <'b'>");
  ASSERT_TRUE(p);
  std::string token;
  p["A"].action = [&](peg::SemanticValues& vs, std::any&) {
    token = vs.token();
    return std::any();
  };
  std::any v;
  ASSERT_TRUE(p.parse("ab", v));
  EXPECT_EQ(token, "b");
}

// The user data holds an int*; each of the three B matches increments it through any_cast, which
// would throw if the data held another type.
TEST(Actions, UserDataReachesEveryAction) {
  peg::parser p("A <- B+\nB <- 'b'");
  ASSERT_TRUE(p);
  p["B"].action = [](peg::SemanticValues&, std::any& dt) {
    ++*std::any_cast<int*>(dt);
    return std::any();
  };
  int count = 0;
  std::any data = &count;
  std::any v;
  ASSERT_TRUE(p.parse("bbb", data, v));
  EXPECT_EQ(count, 3);
}

// A thrown type not derived from std::exception, carrying a code the catch can check.
struct ActionFailure {
  int code;
};

TEST(Actions, ExceptionsPassThroughUnchanged) {
  peg::parser p("A <- B 'c'\nB <- 'b'");
  ASSERT_TRUE(p);
  p["B"].action = [](peg::SemanticValues&, std::any&) -> std::any { throw ActionFailure{42}; };
  std::any v;
  try {
    p.parse("bc", v);
    FAIL() << "no exception";
  } catch (const ActionFailure& e) {
    EXPECT_EQ(e.code, 42);
  }
  // The parser is unharmed.
  p["B"].action = nullptr;
  EXPECT_TRUE(p.parse("bc", v));
}

// The copy's logger is `second`, so only `second` hears of the failure on "b". The action set on
// the original after copying still runs in the copy, while the original's failure on "c" reports
// to `first` only.
TEST(Parser, CopiesShareGrammarAndActionsButNotTheLogger) {
  peg::parser original("A <- 'a'");
  ASSERT_TRUE(original);
  peg_test::Recorder first, second;
  original.set_logger(first.log());
  peg::parser copy = original;
  copy.set_logger(second.log());
  int calls = 0;
  original["A"].action = [&](peg::SemanticValues&, std::any&) { return std::any(++calls); };
  std::any v;
  EXPECT_FALSE(copy.parse("b", v));
  EXPECT_EQ(first.reports.size(), 0u);
  EXPECT_EQ(second.reports.size(), 1u);
  EXPECT_TRUE(copy.parse("a", v));
  EXPECT_EQ(calls, 1);  // the action set on the original runs in the copy
  EXPECT_FALSE(original.parse("c", v));
  EXPECT_EQ(first.reports.size(), 1u);
  EXPECT_EQ(second.reports.size(), 1u);
}

// Unknown rule names throw std::out_of_range through both the const and non-const lookup. A
// default-constructed parser tests false, has no rules, and fails to parse even the empty text.
TEST(Parser, RuleLookup) {
  peg::parser p("A <- B\nB <- 'b'");
  ASSERT_TRUE(p);
  EXPECT_EQ(p["B"].name, "B");
  EXPECT_THROW(p["C"], std::out_of_range);
  const peg::parser& cp = p;
  EXPECT_THROW(cp["C"], std::out_of_range);
  peg::parser empty;
  EXPECT_FALSE(empty);
  EXPECT_THROW(empty["A"], std::out_of_range);
  std::any v;
  EXPECT_FALSE(empty.parse("", v));
}

// Pair is run alone: the user data reaches Word's action, and Pair, having no action, yields its
// first value, "key". A trailing blank fails the end-of-input check. The logger set on the parser
// receives no reports from these runs.
TEST(Definition, RunsOneRuleAloneWithUserDataAndNoLogger) {
  peg::parser p(R"(
    Doc  <- 'doc' Pair
    Pair <- Word '=' Word
    Word <- [a-z]+
  )");
  ASSERT_TRUE(p);
  peg_test::Recorder rec;
  p.set_logger(rec.log());
  p["Word"].action = [](peg::SemanticValues& vs, std::any& dt) {
    std::any_cast<std::vector<std::string>*>(dt)->push_back(std::string(vs.sv()));
    return std::any(std::string(vs.sv()));
  };
  std::vector<std::string> words;
  std::any data = &words;
  std::any v;
  EXPECT_TRUE(p["Pair"].parse("key=value", data, v));
  EXPECT_EQ(words, (std::vector<std::string>{"key", "value"}));
  EXPECT_EQ(std::any_cast<std::string>(v), "key");
  EXPECT_FALSE(p["Pair"].parse("key=value ", data, v));  // end-of-input check
  EXPECT_FALSE(p["Pair"].parse("key=", data, v));
  EXPECT_TRUE(rec.reports.empty());
}

}  // namespace
