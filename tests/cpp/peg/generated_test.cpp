// Parsers generated from small grammars at build time, run beside the interpreter on the
// same grammar files with the same recording actions: the same answer, value, reports and
// exceptions, for the start rule with a logger and for every rule alone without one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "differential.h"
#include "peg/emit_cpp.h"
#include "peg/grammar.h"
#include "recording_actions.h"
#include "tests/failures_parser.h"
#include "tests/nesting_parser.h"
#include "tests/operators_parser.h"
#include "tests/recovery_parser.h"
#include "tests/rounds_parser.h"
#include "tests/tokens_parser.h"

namespace {

using peg_test::generated;
using peg_test::interpreted;
using peg_test::LetterActions;

std::string read_grammar(const std::string& name) {
  std::ifstream in(std::string(PEG_TEST_GRAMMARS) + "/" + name + ".peg", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string times(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// An action that records its match alone.
#define RECORD_MATCH(R)                                                         \
  static std::string on_##R(peg_test::RecordingContext& c, const peg::Match& m, \
                            std::span<std::string>) {                           \
    return peg_test::record(#R, c, m, {});                                      \
  }

// The recording actions, but rules H, I, K and N record their match alone and say so (K's
// action is also marked pure): the fast pass may match them, and H with the K inside, without
// making the values inside. B passes one value on after some of its alternatives, and says so.
struct LexemeActions : LetterActions {
  RECORD_MATCH(H)
  RECORD_MATCH(I)
  RECORD_MATCH(K)
  RECORD_MATCH(N)
  // B hands on its one value as it is after its last two alternatives (and records it
  // otherwise, or any other number of values).
  static std::string on_B(peg_test::RecordingContext& c, const peg::Match& m,
                          std::span<std::string> v) {
    return v.size() == 1 && m.choice >= 2 ? v[0] : peg_test::record("B", c, m, v);
  }
  static constexpr std::string_view match_only_rules[] = {"H", "I", "K", "N"};
  static constexpr std::string_view pure_rules[] = {"K"};
  static constexpr peg::PassThrough pass_through_rules[] = {{"B", 0b1100}};
};

// The same for the tokens grammar, whose one such rule is I.
struct TokenLexemeActions : LetterActions {
  RECORD_MATCH(I)
  static constexpr std::string_view match_only_rules[] = {"I"};
};

// The same with H's action declared pure too: the fast pass may first match an object's head
// and brace blind, and enter O only where they match.
struct PureHeadActions : LexemeActions {
  static constexpr std::string_view pure_rules[] = {"H", "K"};
};

// The same with K's action not pure (it may throw): H must then be matched with K's actions.
struct ImpureInsideActions : LexemeActions {
  static constexpr std::string_view pure_rules[] = {"N"};
};

// A generated parser with actions A, by the namespace it was generated into.
#define GENERATED_PARSER(Name, ns, A)                                               \
  struct Name {                                                                     \
    using Actions = A;                                                              \
    using Rule = ns::Rule;                                                          \
    using Tables = ns::detail::Parser<A, peg::gen::Mode::Fast>;                     \
    static bool parse(Rule r, std::string_view text, peg_test::RecordingContext& c, \
                      std::string& v, const peg::Log* log) {                        \
      return ns::parse<A>(r, text, c, v, log);                                      \
    }                                                                               \
  };

GENERATED_PARSER(Operators, peg_test::operators, LetterActions)
GENERATED_PARSER(Failures, peg_test::failures, LetterActions)
GENERATED_PARSER(Recovery, peg_test::recovery, LetterActions)
GENERATED_PARSER(Tokens, peg_test::tokens, LetterActions)
GENERATED_PARSER(Nesting, peg_test::nesting, LetterActions)
GENERATED_PARSER(Rounds, peg_test::rounds, LetterActions)
GENERATED_PARSER(TokenLexemes, peg_test::tokens, TokenLexemeActions)
GENERATED_PARSER(NestingLexemes, peg_test::nesting, LexemeActions)
GENERATED_PARSER(NestingImpure, peg_test::nesting, ImpureInsideActions)
GENERATED_PARSER(NestingPureHead, peg_test::nesting, PureHeadActions)

// Lists of rules that name no rule of the grammar are refused: the tokens grammar has no H, K,
// N nor B.
static_assert(peg::gen::lists_name_rules<NestingLexemes::Tables, LexemeActions>());
static_assert(!peg::gen::lists_name_rules<Tokens::Tables, LexemeActions>());
static_assert(!peg::gen::lists_name_rules<Tokens::Tables, ImpureInsideActions>());

// Compares the two back ends of grammar file `name` on each input; `refuse` makes an action
// throw on one match text.
template <class G>
void expect_same(const std::string& name, const std::vector<std::string>& inputs,
                 const std::string& refuse = "") {
  using Tables = typename G::Tables;
  using Rule = typename G::Rule;
  peg::parser p(read_grammar(name));
  ASSERT_TRUE(p) << name;
  peg::gen::attach_actions<Tables, typename G::Actions>(p);
  for (const std::string& input : inputs) {
    SCOPED_TRACE(name + ": " + (input.size() > 60 ? input.substr(0, 60) + "..." : input));
    for (uint32_t r = 0; r < std::size(Tables::kRules); ++r) {
      auto run = [&](std::string_view text, peg_test::RecordingContext& c, std::string& v,
                     const peg::Log* log) {
        return G::parse(static_cast<Rule>(r), text, c, v, log);
      };
      // The start rule with a logger, then every rule alone without one.
      if (r == 0) {
        EXPECT_EQ(generated(run, true, input, refuse),
                  interpreted(p, Tables::kRules[r].name, true, input, refuse));
      }
      EXPECT_EQ(generated(run, false, input, refuse),
                interpreted(p, Tables::kRules[r].name, false, input, refuse))
          << "rule " << Tables::kRules[r].name;
    }
  }
}

TEST(Generated, EveryOperator) {
  expect_same<Operators>("operators", {"",
                                       "ab",
                                       "a12",
                                       "a",
                                       "bXY",
                                       "b",
                                       "bx",
                                       "xh",
                                       "xq-h",
                                       "xqh2",
                                       "yh2",
                                       "x-",
                                       "d12",
                                       "d",
                                       "%\xC3\xA9",
                                       "%\xFF",
                                       "%",
                                       "e k ln",
                                       "e kln",
                                       "ek!",
                                       "e  kmn",
                                       "e kx",
                                       "#note\n",
                                       "#note",
                                       "# \xE2\x82\xAC\n",
                                       "aba1bQ xhd9%zeek!#\n",
                                       "abab!",
                                       "!",
                                       "ax",
                                       "e",
                                       "d1e"});
}

TEST(Generated, RecoveryLabels) {
  expect_same<Recovery>(
      "recovery",
      {"let x = y", "let x y", "let x = ", "let x = (y", "let x = (y; say \"a b\"", "say \"ab",
       "say \"ab\nlet x = 1", "let x y; let z w; say \"q", "? (a", "? (a)", "? ((a) ; let b = (c",
       "say ab", "let x = ;", "let x = y z", "let = y", "", "let x = y;\nlet y = z;\nsay \"ok\"",
       "let x = (y\n;say \"q\"", "let x = \xC3\xA9t\xC3\xA9"});
}

TEST(Generated, TokenRulesAndExpectedItems) {
  expect_same<Tokens>("tokens", {"a = 1", "a = -1.5, \"s\", b, [1, [2, x]]", "a =", "a = 1.",
                                 "a = \"open", "a = [1,", "a = [1 2]", "= 1", "a = 1,\n  b\n\t=",
                                 "a\n=\n\xC3\xA9", "a = [", "a = 1 ,, 2", "a = -", "A = 1"});
}

// Where the fast pass failed without trying a label, the message is made from where it saw a
// rule that nests fail: the same message where only a predicate failed there (past the
// farthest failure, or at it), where the start rule left input over, and where a failure lies
// past that input's start.
TEST(Generated, MessagesWithoutALabel) {
  expect_same<Failures>(
      "failures", {"xa", "x(a", "x((p)a", "x(p", "x(pa", "xb", "y[k]", "y[k]k", "z[k", "z[k]]",
                   "zk;", "z[[k]x", "w[k]!r", "w[k]!", "wk!q!", "", "q", "x((((p))))a", "[k]"});
}

TEST(Generated, ActionExceptionsPassThrough) {
  expect_same<Tokens>("tokens", {"a = x, [x], y", "x = 1"}, "x");
  expect_same<Recovery>("recovery", {"let y = y", "let x y; let y = y"}, "y");
}

std::vector<std::string> nesting_inputs() {
  std::vector<std::string> inputs;
  for (size_t depth : {10, 500, 598, 599, 600, 601, 700, 5000}) {
    inputs.push_back(times("(", depth) + "1" + times(")", depth));
    inputs.push_back(times("[", depth) + times("]", depth));
    inputs.push_back(times("(", depth) + "1");
  }
  // Retried nesting: failures are remembered (exponential time otherwise), matches are not.
  inputs.push_back(times("(", 10) + "1" + times("]", 9) + ")");
  for (size_t depth : {12, 40, 80, 400}) inputs.push_back(times("(", depth) + "x");
  inputs.push_back("A {\n" + times("v: B x {\n", 30));
  inputs.push_back("A {\n" + times("v: B x {\n", 6) + times("}\n", 7));
  inputs.push_back("A {\n" + times("v: B x {\n", 300) + times("}\n", 301));
  inputs.push_back(times("[", 590) + times("(", 8) + "1;" + times("]", 590));
  inputs.push_back("A {\n" + times("v: B x {\n", 199) + "k: C y {}" + times("}\n", 200));
  // Objects that match, four rule calls a level, below and past the depth limit.
  for (size_t depth : {140, 149, 150})
    inputs.push_back("A {\n" + times("1: B x {\n", depth) + times("}\n", depth + 1));
  return inputs;
}

TEST(Generated, NestingAndTheDepthGuard) {
  expect_same<Nesting>("nesting", nesting_inputs());
}

// The fast pass hands the parse over to the exact pass near the depth limit, where only the
// exact count of every rule call can tell whether the guard trips, and where failed attempts
// that it does not remember would be matched again without end (2^30 attempts here).
TEST(Generated, FastPassHandsOverWhereTheExactPassDecides) {
  using Fast = peg_test::nesting::detail::Parser<LetterActions, peg::gen::Mode::Fast>;
  struct Case {
    std::string input;
    bool handed_over;
  };
  const Case cases[] = {
      {times("(", 10) + "1" + times(")", 10), false},
      {times("(", 500) + "1" + times(")", 500), false},
      {"A {\n" + times("v: B x {\n", 4) + times("}\n", 5), false},
      {times("(", 590) + "1" + times(")", 590), true},
      // Each level of objects is four rule calls, one of them made out of line.
      {"A {\n" + times("1: B x {\n", 100) + times("}\n", 101), false},
      {"A {\n" + times("1: B x {\n", 150) + times("}\n", 151), true},
      {times("(", 30) + "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    peg_test::RecordingContext context;
    const peg::gen::Source source(c.input, true);
    Fast fast(source, &context);
    bool handed_over = false;
    try {
      fast.start(0);
    } catch (const peg::gen::Retry&) {
      handed_over = true;
    }
    EXPECT_EQ(handed_over, c.handed_over);
  }
}

// Rules matched in one piece by the fast pass (ignored, or with actions that read only their
// match): the same values, reports and exceptions as the interpreter, at the depth limit too;
// and a rule with an action inside that is not pure is matched with that action. Likewise a
// rule that passes one value on, given none, one or several.
TEST(Generated, LexemesAndPassedValues) {
  std::vector<std::string> inputs = nesting_inputs();
  for (const char* b : {"[]", "[1]", "[(1)(2)]", "[(1)[]([2])]", "[[[1]]]", "[(1]"})
    inputs.push_back(b);
  expect_same<NestingLexemes>("nesting", inputs);
  expect_same<TokenLexemes>(
      "tokens", {"a = 1", "a = -1.5, \"s\", b, [1, [2, x]]", "a = [1 2]", "a = 1.", "a =\n\t1"});
  expect_same<TokenLexemes>("tokens", {"a = x, [x], y", "x = 1"}, "x");
  expect_same<NestingImpure>("nesting", {"x y { k: 1 }", "A { v: B x { } }", "A { }"}, "x");
}

// O is tried before another alternative and starts with H S? '{': with H pure, the fast pass
// matches that start blind first and enters O only where it matches. The same values and
// reports as the interpreter where the start fails after the head, inside it, or matches.
TEST(Generated, StartsMatchedBlindFirst) {
  std::vector<std::string> inputs = nesting_inputs();
  for (const char* o :
       {"A { 1: B x { } }", "A { 1: B x }", "A { 1: B }", "A { B x 1 }", "A { B { } 2: C { } }",
        "A {\n B x\n {\n }\n}", "x y { k: 1 }", "A { 1: B x {", "A { 1: (((1 }"})
    inputs.push_back(o);
  expect_same<NestingPureHead>("nesting", inputs);
}

// Loops of blanks and line ends (a literal alternative covered by a later one) are taken as
// runs by the fast pass, and so are such rounds between comments; loops with an alternative
// that may fail after its first byte, or that starts with a blank, are not. The same values
// and reports as the interpreter either way, and the same nesting too deep.
TEST(Generated, LoopsOfRunsOfBytes) {
  std::vector<std::string> deep;
  for (size_t levels = 297; levels < 302; ++levels) {
    for (const char* open : {"(\n b=", "( \tb= ", "(\r\nb=\t", "(b= ", "(b="})
      deep.push_back("a=" + times(open, levels) + "1" + times("\n)", levels));
  }
  expect_same<Rounds>("rounds", deep);
  expect_same<Rounds>("rounds", {"a",
                                 "a b",
                                 "a\r\nb\n\r c",
                                 "a \t\r\r\n\n b",
                                 "a\rb",
                                 "a=1",
                                 "a=  \t 1 b=\"x y\"",
                                 "a=( \n b=(c) )",
                                 "a ;ab ;",
                                 "a ac",
                                 "a\r\n",
                                 "a=",
                                 "a= x",
                                 "a=(b\n",
                                 "a\n\n=1",
                                 "a ab b",
                                 "a ab",
                                 "a\t;ab;",
                                 "a #x\n b",
                                 "a\n# x\n\t#y\r\nb # z\n",
                                 "a #",
                                 "a#\n#\n\nb",
                                 "a=( = \n = b)",
                                 "a=( =b)",
                                 "a=(\t= = b #c\n)"});
}

// The text of a string is scanned eight bytes at a time while no byte ends it or starts a
// multi-byte character: the closing quote, a character of two to four bytes, a byte that
// starts none, and the end of the text, at every place within and across those eight bytes.
TEST(Generated, TextScannedByTheWord) {
  std::vector<std::string> inputs;
  for (const char* stop : {"\"", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\xc3"}) {
    for (size_t before = 0; before < 19; ++before) {
      const std::string text = "a = \"" + std::string(before, 'x') + stop;
      inputs.push_back(text + "yz\"");
      inputs.push_back(text);
    }
  }
  expect_same<Tokens>("tokens", inputs);
}

// A view of part of a text is read to its own end: the bytes after it, which would go on with
// a name, a number, a string, a list or the blanks, are not read. Every prefix of the text,
// as a view into it and as a string of its own, gives the same answer, value and reports.
TEST(Generated, ViewsEndWhereTheyEnd) {
  const std::string text = "ab = [cd, -12.5, \"e f\"] ,\t\n gh";
  for (size_t n = 0; n <= text.size(); ++n) {
    const std::string alone = text.substr(0, n);
    SCOPED_TRACE(alone);
    for (uint32_t r = 0; r < std::size(Tokens::Tables::kRules); ++r) {
      auto run = [r](std::string_view t, peg_test::RecordingContext& c, std::string& v,
                     const peg::Log* log) {
        return Tokens::parse(static_cast<Tokens::Rule>(r), t, c, v, log);
      };
      EXPECT_EQ(generated(run, r == 0, std::string_view(text).substr(0, n)),
                generated(run, r == 0, alone))
          << "rule " << Tokens::Tables::kRules[r].name;
    }
  }
}

// A 0 byte inside the text is a byte as any other, not its end: inside a string it is text,
// elsewhere it fails as any byte outside the grammar does, with the same reports.
TEST(Generated, ZeroBytesInsideTheText) {
  using namespace std::string_literals;
  const std::vector<std::string> inputs = {"a = \"x\0y\""s, "a = \"\0\""s, "a = x\0"s,
                                           "a\0 = 1"s,      "\0"s,         "a = [1,\0]"s,
                                           "a = 1\0"s,      "a = \"x\0"s};
  expect_same<Tokens>("tokens", inputs);
  expect_same<Rounds>("rounds", {"a=\"\0\""s, "a #\0\n b"s, "a\0"s, "a=(\0"s});
}

// A grammar the generator cannot write out is refused with a message, not written wrong.
TEST(Generated, KeywordRuleNamesAreRefused) {
  auto g = peg::compile_grammar("A <- new\nnew <- 'x'", nullptr);
  ASSERT_TRUE(g);
  EXPECT_THROW(peg::emit_cpp(*g, "x", "x.peg"), peg::EmitError);
}

TEST(Generated, ActionsOfNoRuleAreFound) {
  auto g = peg::compile_grammar("Sum <- Num ('+' Num)*\nNum <- [0-9]+", nullptr);
  ASSERT_TRUE(g);
  const char* actions = R"(struct Actions {
  static Value on_Sum(Context&, const Match&, Values);
  static Value on_Number(Context&, const Match&, Values);  // misspelt: the rule is Num
  static Value on_Num (Context&, const Match&, Values);
  void on_(), reason_Sum(), on_Nums;  // no action names: none is on_X followed by (
};
inline Value Actions::on_Sum(Context&, const Match&, Values) { return {}; }
inline Value Actions::on_Product(Context&, const Match&, Values) { return {}; }
)";
  const std::vector<peg::StrayAction> stray = peg::stray_actions(*g, actions);
  ASSERT_EQ(stray.size(), 2u);
  EXPECT_EQ(stray[0].line, 3u);
  EXPECT_EQ(stray[0].name, "Number");
  EXPECT_EQ(stray[1].line, 8u);
  EXPECT_EQ(stray[1].name, "Product");
}

}  // namespace
