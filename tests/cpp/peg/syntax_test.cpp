// Syntax passes generated from the engine's small grammars, against the interpreter on the
// same grammar files: the same answer, and on text that matches, the same rule matches (the
// tree without Tokens and ignored rules is what actions recording every match build). On any
// text, the leaves are the text. And the recovery declaration is refused when it names what
// the grammar does not hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "peg/emit_syntax.h"
#include "peg/grammar.h"
#include "peg/peg.h"
#include "tests/nesting_syntax.h"
#include "tests/operators_syntax.h"
#include "tests/recovery_syntax.h"
#include "tests/retries_syntax.h"
#include "tests/tokens_syntax.h"

namespace {

std::string read_grammar(const std::string& name) {
  std::ifstream in(std::string(PEG_TEST_GRAMMARS) + "/" + name + ".peg", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty when the leaves of `t`, in order, are `text` and every node spans its children and is
// their parent.
std::string lossless(const peg::syntax::Tree& t, std::string_view text) {
  if (t.nodes.empty() || t.nodes[0].end != text.size()) return "the root does not span the text";
  uint32_t at = 0;
  for (uint32_t i = 0; i < t.nodes.size(); ++i) {
    const peg::syntax::Node& n = t.nodes[i];
    for (uint32_t c = i + 1; c < n.next; c = t.nodes[c].next)
      if (t.nodes[c].parent != i) return "node " + std::to_string(c) + " names another parent";
    if (n.next == i + 1) {
      if (n.begin != at) return "a gap or overlap before leaf " + std::to_string(i);
      at = n.end;
    } else if (t.nodes[i + 1].begin != n.begin) {
      return "node " + std::to_string(i) + " starts before its first child";
    }
  }
  return at == text.size() ? "" : "the leaves stop short";
}

struct Case {
  const char* grammar;
  std::vector<std::string> texts;
};

// The rule matches an action on every rule records: name, span and the values inside.
std::string interpreted(const peg::parser& p, const std::vector<std::string_view>& rules,
                        std::string_view text, bool& matched) {
  peg::parser copy = p;
  for (std::string_view name : rules) {
    copy[name].action = [name](peg::SemanticValues& vs, std::any&) {
      std::string s(name);
      const size_t b = static_cast<size_t>(vs.sv().data() - vs.ss);
      s += "[" + std::to_string(b) + "," + std::to_string(b + vs.sv().size()) + "](";
      for (const std::any& v : vs) s += std::any_cast<const std::string&>(v) + " ";
      return std::any(s + ")");
    };
  }
  std::any value;
  matched = copy.parse(text, value);
  return matched ? std::any_cast<std::string>(value) : "";
}

// The same record from the tree: Tokens, Errors and ignored rules leave nothing.
std::string described(const peg::syntax::Tree& t, const std::vector<std::string_view>& rules,
                      const peg::parser& p, uint32_t i) {
  const peg::syntax::Node& n = t.nodes[i];
  if (n.kind >= rules.size() || p[rules[n.kind]].ignored) return "";
  std::string s(rules[n.kind]);
  s += "[" + std::to_string(n.begin) + "," + std::to_string(n.end) + "](";
  for (uint32_t c = i + 1; c < n.next; c = t.nodes[c].next) {
    const std::string inner = described(t, rules, p, c);
    if (!inner.empty()) s += inner + " ";
  }
  return s + ")";
}

template <class Names>
std::vector<std::string_view> rule_names(const Names& names) {
  return std::vector<std::string_view>(names.begin(), names.end() - 2);  // less Token, Error
}

void expect_agreement(const char* grammar, peg::syntax::Tree (*pass)(std::string_view),
                      const std::vector<std::string_view>& rules,
                      const std::vector<std::string>& texts) {
  const peg::parser p(read_grammar(grammar));
  ASSERT_TRUE(p);
  for (const std::string& text : texts) {
    SCOPED_TRACE(std::string(grammar) + ": " + text);
    const peg::syntax::Tree t = pass(text);
    EXPECT_EQ(lossless(t, text), "");
    bool matched = false;
    const std::string expected = interpreted(p, rules, text, matched);
    EXPECT_EQ(t.clean, matched);
    EXPECT_EQ(t.issues.empty(), matched);
    if (matched && t.clean) {
      EXPECT_EQ(described(t, rules, p, 0), expected);
    }
  }
}

TEST(SyntaxPass, AgreesWithTheInterpreterOnTheTestGrammars) {
  expect_agreement("tokens", peg_test::tokens::parse_syntax,
                   rule_names(peg_test::tokens::kSyntaxKindNames),
                   {"x=1", "ab = [1, \"s\", [c]]", "x = -1.5,y", "x = [ ]", "x = \"a\nb\"",
                    "x = [1,", "x = \"abc", "", "=", "x = 1 2", "x = [[[[[]]]]]]"});
  expect_agreement(
      "operators", peg_test::operators::parse_syntax,
      rule_names(peg_test::operators::kSyntaxKindNames),
      {"ab",       "a12",    "b*&", "xqh", "y-h", "zh2",  "d12", "%z", "e  k!", "e kmn",
       "e kn#c\n", "ab#x\n", "",    "a",   "e ",  "#abc", "%e",  "d",  "xq-",   "e kl"});
  expect_agreement(
      "recovery", peg_test::recovery::parse_syntax,
      rule_names(peg_test::recovery::kSyntaxKindNames),
      {"let a = b", "say \"x y\"", "? a", "let a = (b); say \"x\"", "? (a)", "let a b; say \"x\"",
       "say \"ab", "say \"ab\n", "let a = (b", "let a = ;", "? ;", "let a = b;"});
  expect_agreement("nesting", peg_test::nesting::parse_syntax,
                   rule_names(peg_test::nesting::kSyntaxKindNames),
                   {"((1))", "((1])", "[1 2]", "[(1)[]]", "H { 1: 2 }", "H K {1:2 3:H{}}", "((1]",
                    "H {", "H { 1: }", "[", ")"});
  expect_agreement("retries", peg_test::retries::parse_syntax,
                   rule_names(peg_test::retries::kSyntaxKindNames),
                   {"12", "12!", "1-", "12 + 3", "1 . 2 * 3 . ", "12 *3", "1-+2! 3", "1 2", "+",
                    "12 !", "", "1..", "1 +", "1-2", "12!*1- 34"});
}

// A label that matches in the strict pass sends the text to the recovering pass, where the
// missing part is a zero-width Error with a record naming the label.
TEST(SyntaxPass, LabelsBecomeZeroWidthErrors) {
  const std::string text = "let a = (b; say \"x\"";
  const peg::syntax::Tree t = peg_test::recovery::parse_syntax(text);
  ASSERT_EQ(lossless(t, text), "");
  EXPECT_FALSE(t.clean);
  ASSERT_FALSE(t.issues.empty());
  const peg::syntax::Issue& first = t.issues.front();
  EXPECT_EQ(first.kind, peg::syntax::IssueKind::Missing);
  EXPECT_EQ(peg_test::recovery::kSyntaxKindNames[first.rule], "close");
  EXPECT_EQ(first.begin, 10u);
  EXPECT_EQ(first.end, 10u);
  EXPECT_EQ(peg_test::recovery::kRuleMessages[first.rule], "unclosed (");
}

// Too deep for the depth guard: one Error under the start rule's node, over all the text.
TEST(SyntaxPass, NestingTooDeepIsAnErrorOverTheText) {
  const std::string text = std::string(100000, '(') + "1" + std::string(100000, ')');
  const peg::syntax::Tree t = peg_test::nesting::parse_syntax(text);
  EXPECT_EQ(lossless(t, text), "");
  ASSERT_EQ(t.issues.size(), 1u);
  EXPECT_EQ(t.issues[0].kind, peg::syntax::IssueKind::TooDeep);
}

TEST(SyntaxPass, RecoveryDeclarationsNamingWhatTheGrammarLacksAreRefused) {
  const auto g = peg::compile_grammar("A <- '{' B '}'\nB <- [a-z]*\n", nullptr);
  ASSERT_TRUE(g);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"item C \"}\"", "not a rule"},   {"trivia C", "not a rule"},
      {"item B \"}\" C", "not a rule"}, {"closer A \"]\"", "no literal"},
      {"closer B \"}\"", "no literal"}, {"item B", "recovery line 1"},
      {"closer A \"}", "unterminated"}, {"item B \"\\q\"", "unknown escape"},
      {"stop B", "recovery line 1"},
  };
  for (const auto& [text, why] : refused) {
    SCOPED_TRACE(text);
    try {
      peg::emit_syntax(*g, peg::read_recovery(text), "ns", "g.peg");
      ADD_FAILURE() << "accepted";
    } catch (const peg::EmitError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(peg::emit_syntax(
      *g, peg::read_recovery("# all good\ntrivia B\nitem B \"}\\n\" A\ncloser A \"}\"\n"), "ns",
      "g.peg"));
  const auto clash = peg::compile_grammar("A <- Token\nToken <- 'x'\n", nullptr);
  ASSERT_TRUE(clash);
  EXPECT_THROW(peg::emit_syntax(*clash, {}, "ns", "g.peg"), peg::EmitError);
}

}  // namespace
