// The lossless syntax tree: agreement with the text and the parse on the corpus, its mutants
// and the edges; its shape on broken text; the questions the tools ask of it; the line index's
// conversions both ways.
#include "profile/syntax_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../peg/test_support.h"
#include "corpus.h"
#include "syntax_agreement.h"

namespace Profile {
namespace {

using profile_test::syntax_disagreement;

TEST(SyntaxTree, AgreesOnTheCorpus) {
  for (const std::string& text : profile_test::corpus())
    EXPECT_EQ(syntax_disagreement(text), "") << text;
}

// Every byte of every corpus text deleted, a byte inserted before it from a set that opens,
// closes or breaks constructs, and a stretch of it doubled, at a stride that keeps the run short.
TEST(SyntaxTree, AgreesOnMutantsOfTheCorpus) {
  const std::string inserted = "{}[]\"$:,#\n";
  size_t round = 0;
  for (const std::string& original : profile_test::corpus()) {
    const std::string text = original.substr(0, 1500);
    const size_t stride = 1 + text.size() / 150;
    for (size_t at = 0; at < text.size(); at += stride, ++round) {
      std::string deleted = text, grown = text, doubled = text;
      deleted.erase(at, 1);
      grown.insert(at, 1, inserted[round % inserted.size()]);
      doubled.insert(at, text.substr(at, 1 + round % 7));
      for (const std::string* mutant : {&deleted, &grown, &doubled})
        EXPECT_EQ(syntax_disagreement(*mutant), "") << *mutant;
    }
  }
}

TEST(SyntaxTree, AgreesOnTheEdges) {
  std::vector<std::string> texts = profile_test::edge_texts();
  texts.insert(texts.end(), {
                                "A { x: \"\xff\" }",
                                "A {\r\n x: 1\r y: 2\r\n}",
                                "A { x: [1, 2\n y: 99999999999999999999 }",
                                "A { x: 99999999999999999999 y: [1, 2\n }",
                                // Floats the parse notes for the checks, wherever they stand.
                                "A { x: [1e999, -1e-999, 4.9e-324, .5e-400] d: {k: 1e400} "
                                "e: 2 * 1e999 + 1e2.5 f: \"${a}\" Value a { value: 1e-400 } }",
                            });
  for (const std::string& text : texts) EXPECT_EQ(syntax_disagreement(text), "") << text;
  for (int depth : {150, 299, 300, 301, 2000, 100000}) {
    const std::string lists = "A { x: " + std::string(depth, '[') + std::string(depth, ']') + " }";
    std::string objects = "A {";
    for (int i = 0; i < depth; ++i) objects += " B {";
    objects += std::string(depth + 1, '}');
    EXPECT_EQ(syntax_disagreement(lists), "") << depth;
    EXPECT_EQ(syntax_disagreement(objects), "") << depth;
  }
}

// Too deep for the depth guard, on the main stack and on small thread stacks: one Error over
// the text, and a record.
TEST(SyntaxTree, TooDeepIsOneErrorOverTheText) {
  const std::string deep(200000, '[');
  std::string objects = "A {";
  for (int i = 0; i < 100000; ++i) objects += " B {";
  for (const std::string& text :
       {"A { x: " + std::string(100000, '(') + "1" + std::string(100000, ')') + " }",
        "A { x: " + deep + " }", objects}) {
    for (size_t stack : {size_t{0}, size_t{64} << 10, size_t{256} << 10}) {
      SCOPED_TRACE(stack);
      SyntaxTree tree;
      const auto build = [&] { tree = syntax_tree(text); };
      if (stack == 0) {
        build();
      } else {
        ASSERT_TRUE(peg_test::run_with_stack(stack, build));
      }
      ASSERT_EQ(tree.nodes.size(), 2u);
      EXPECT_EQ(kind_of(tree, 1), SyntaxKind::Error);
      EXPECT_EQ(node_text(tree, 1), text);
      ASSERT_FALSE(tree.errors.empty());
      EXPECT_EQ(tree.errors[0].code, "nesting-too-deep");
    }
  }
}

// The texts of the nodes of `kind`, in order.
std::vector<std::string> texts_of(const SyntaxTree& tree, SyntaxKind kind) {
  std::vector<std::string> out;
  for (uint32_t i : nodes_of_kind(tree, kind)) out.emplace_back(node_text(tree, i));
  return out;
}

struct Broken {
  const char* what;
  std::string text;
  std::string code;                     // of the first error
  std::vector<std::string> attributes;  // every Attribute node, intact
  std::vector<std::string> objects;     // every ObjectHead
  std::vector<std::string> errors;      // the text of every Error node
};

TEST(SyntaxTree, BrokenTextKeepsItsStructureAroundTheBreak) {
  const std::vector<Broken> cases = {
      {"unclosed list",
       "R {\n  a: [1, 2\n  b: 3\n}\n",
       "missing-closing-bracket",
       {"a: [1, 2", "b: 3"},
       {"R"},
       {""}},
      {"unclosed string",
       "R {\n  a: \"abc\n  b: 3\n}\n",
       "missing-closing-quote",
       {"a: \"abc", "b: 3"},
       {"R"},
       {""}},
      {"unclosed ${",
       "R {\n  a: \"x ${y\n  b: 3\n}\n",
       "missing-closing-bracket",
       {"a: \"x ${y", "b: 3"},
       {"R"},
       {"", ""}},
      // Taking `b` from the next line as the value would leave `: 3` over: `a:` is the Error.
      {"no value", "R {\n  a:\n  b: 3\n}\n", "unexpected-token", {"b: 3"}, {"R"}, {"a:"}},
      {"no colon", "R {\n  a 1\n  b: 3\n}\n", "unexpected-token", {"b: 3"}, {"R"}, {"a 1"}},
      {"stray brace",
       "R {\n  a: 1\n  }\n  b: 3\n}\n",
       "unexpected-token",
       {"a: 1", "b: 3"},
       {"R"},
       {"b: 3\n}\n"}},
      {"stray bracket",
       "R {\n  a: 1 ]\n  b: 3\n}\n",
       "unexpected-token",
       {"a: 1", "b: 3"},
       {"R"},
       {"]"}},
      {"missing final brace",
       "R {\n  a: 1\n  C c {\n    b: 3\n  }\n",
       "unexpected-token",
       {"a: 1", "b: 3"},
       {"R", "C c"},
       {""}},
      {"junk between attributes",
       "R {\n  a: 1\n  ?? ^^ 7\n  b: 3\n}\n",
       "unexpected-token",
       {"a: 1", "b: 3"},
       {"R"},
       {"?? ^^ 7"}},
      {"unfinished head at the end",
       "R {\n  a: 1\n  Foo {",
       "unexpected-token",
       {"a: 1"},
       {"R", "Foo"},
       {"", ""}},
      {"bad list entry",
       "R {\n  a: [1, ?, 3]\n  b: 3\n}\n",
       "missing-closing-bracket",
       {"a: [1, ?, 3]", "b: 3"},
       {"R"},
       {"?"}},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(syntax_disagreement(c.text), "");
    const SyntaxTree tree = syntax_tree(c.text);
    ASSERT_FALSE(tree.errors.empty());
    EXPECT_EQ(tree.errors[0].code, c.code);
    EXPECT_EQ(texts_of(tree, SyntaxKind::Attribute), c.attributes);
    EXPECT_EQ(texts_of(tree, SyntaxKind::ObjectHead), c.objects);
    EXPECT_EQ(texts_of(tree, SyntaxKind::Error), c.errors);
  }
}

TEST(SyntaxTree, ErrorRecordsComeInOrderFromTheRegistry) {
  const SyntaxTree tree =
      syntax_tree("R {\n  a: [1, 2\n  b: \"x\n  c: 99999999999999999999\n ]\n}\n");
  ASSERT_GE(tree.errors.size(), 2u);
  for (size_t i = 0; i < tree.errors.size(); ++i) {
    const SyntaxError& e = tree.errors[i];
    EXPECT_NE(std::find(std::begin(kSyntaxErrorCodes), std::end(kSyntaxErrorCodes), e.code),
              std::end(kSyntaxErrorCodes));
    EXPECT_FALSE(e.message.empty());
    if (i > 0) {
      EXPECT_LT(tree.errors[i - 1].begin, e.begin);
    }
  }
  EXPECT_EQ(tree.errors[1].code, "missing-closing-quote");
  EXPECT_EQ(tree.errors[1].message, "missing closing parentheses (missing_par)");
  EXPECT_TRUE(syntax_tree("R { a: 1 }").errors.empty());
  const SyntaxTree big = syntax_tree("R { a: -99999999999999999999 }");
  ASSERT_EQ(big.errors.size(), 1u);
  EXPECT_EQ(big.errors[0].code, "integer-out-of-range");
  EXPECT_EQ(big.errors[0].message, "integer literal out of range");
}

TEST(SyntaxTree, AnswersWhatTheToolsAsk) {
  const std::string text =
      "# head\nRoot r {\n  // doc\n  a: [1, \"s\"]  # after\n  Child c { b: x }\n}\n";
  const SyntaxTree tree = syntax_tree(text);
  ASSERT_TRUE(tree.errors.empty());
  EXPECT_EQ(texts_of(tree, SyntaxKind::Comment),
            (std::vector<std::string>{"# head", "// doc", "# after"}));
  std::vector<std::string> heads;
  for (uint32_t head : nodes_of_kind(tree, SyntaxKind::ObjectHead)) {
    const uint32_t cls = child_of_kind(tree, head, SyntaxKind::ClassName);
    const uint32_t id = child_of_kind(tree, head, SyntaxKind::Identifier);
    heads.push_back(std::string(node_text(tree, cls)) + "/" +
                    (id == kNoNode ? "" : std::string(node_text(tree, id))));
  }
  EXPECT_EQ(heads, (std::vector<std::string>{"Root/r", "Child/c"}));
  std::vector<std::string> keys;
  for (uint32_t a : nodes_of_kind(tree, SyntaxKind::Attribute))
    keys.emplace_back(node_text(tree, child_of_kind(tree, a, SyntaxKind::Identifier)));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));

  const size_t s = text.find("\"s\"") + 1;
  EXPECT_EQ(kind_of(tree, node_at(tree, s)), SyntaxKind::SCHAR);
  EXPECT_EQ(kind_of(tree, tree.nodes[node_at(tree, s)].parent), SyntaxKind::String);
  EXPECT_EQ(kind_of(tree, node_at(tree, text.find("# after") + 3)), SyntaxKind::Comment);
  EXPECT_EQ(kind_of(tree, node_at(tree, text.find('['))), SyntaxKind::Token);
  EXPECT_EQ(node_at(tree, text.size()), node_at(tree, text.size() + 10));
  EXPECT_EQ(tree.nodes[node_at(tree, text.size())].end, text.size());
  std::vector<std::string> root_children;
  for (uint32_t c : children(tree, 0)) root_children.emplace_back(kind_name(kind_of(tree, c)));
  EXPECT_EQ(root_children, (std::vector<std::string>{"S", "Object", "S", "EndOfFile"}));
}

// Every offset of a text of one-, two-, three- and four-byte characters, a lead byte that the
// column rule takes with the byte after it (offset 18 lies inside that step), a cut-short
// sequence and line breaks: to a position and back, in both units; code point columns as the line
// index counts them.
TEST(LineIndexUnits, ConvertBothWays) {
  const std::string text =
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\n\n\xf0\x9f\x98\x80\xc3x\r\nlast\xe2\x82";
  LineIndex index = index_lines(text);
  index_units(index, text);
  const std::vector<std::pair<size_t, std::pair<uint64_t, uint64_t>>> utf16 = {
      {0, {0, 0}},  {1, {0, 1}},  {3, {0, 2}},  {6, {0, 3}},  {10, {0, 5}}, {11, {0, 6}},
      {12, {1, 0}}, {13, {2, 0}}, {17, {2, 2}}, {18, {2, 3}}, {19, {2, 3}}, {27, {3, 6}}};
  for (const auto& [offset, expected] : utf16) {
    SCOPED_TRACE(offset);
    const Position p = position_of(index, text, offset, ColumnUnit::Utf16);
    EXPECT_EQ(p.line, expected.first);
    EXPECT_EQ(p.column, expected.second);
  }
  for (size_t offset = 0; offset <= text.size() + 2; ++offset) {
    SCOPED_TRACE(offset);
    const LineInfo info = get_line_info(text, offset);
    const Position p = position_of(index, text, offset, ColumnUnit::CodePoint);
    EXPECT_EQ(p.line + 1, info.line);
    EXPECT_EQ(p.column + 1, info.column);
  }
  // Back from the start of every code point, in both units.
  for (size_t offset : {0, 1, 3, 6, 10, 11, 12, 13, 17, 19, 20, 21, 25, 26, 27}) {
    for (ColumnUnit unit : {ColumnUnit::CodePoint, ColumnUnit::Utf16}) {
      SCOPED_TRACE(offset);
      EXPECT_EQ(offset_of(index, text, position_of(index, text, offset, unit), unit), offset);
    }
  }
  EXPECT_EQ(offset_of(index, text, {0, 99}, ColumnUnit::Utf16), 11u);
  EXPECT_EQ(offset_of(index, text, {2, 99}, ColumnUnit::CodePoint), 20u);
  EXPECT_EQ(offset_of(index, text, {9, 0}, ColumnUnit::CodePoint), text.size());
}

}  // namespace
}  // namespace Profile
