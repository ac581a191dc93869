// What the tools colour: each piece of the text with the kind the grammar gives it, and the
// shape the semantic tokens rely on (in order, never empty, never across a line break).
#include "profile/highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corpus.h"

namespace Profile {
namespace {

using Piece = std::pair<std::string, std::string>;

// Turns each highlight into its source slice and the kind's name, looked up in kHighlightKindNames
// by the kind's numeric value, so that tests compare plain strings.
std::vector<Piece> pieces(const SyntaxTree& tree) {
  std::vector<Piece> out;
  for (const Highlight& h : highlights(tree)) {
    out.emplace_back(tree.source.substr(h.begin, h.end - h.begin),
                     std::string(kHighlightKindNames[static_cast<size_t>(h.kind)]));
  }
  return out;
}

TEST(Highlights, EachPieceHasTheKindTheGrammarGivesIt) {
  // The expected list shows several rules. A comment after the opening brace is a doc-comment, and
  // // is an ordinary comment. A unary minus is an operator, while the sign in 2.5e-3 stays in the
  // number. A string is split around each ${ } placeholder, and the blanks inside the placeholder
  // fall in no piece. The id after a class inside a dictionary is a data-id, not a declared-id.
  const SyntaxTree tree = syntax_tree(
      "M.N m { # doc\n  a: -w * 2.5e-3 // c\n  s: \"x ${ y } z\"\n"
      "  d: {k: T t { }, \"q\": true}\n}\n");
  // The expected pieces assume a tree read without errors, so the test stops here if any came.
  ASSERT_TRUE(tree.errors.empty());
  EXPECT_EQ(pieces(tree),
            (std::vector<Piece>{
                {"M", "class-name"},        {"N", "class-name"}, {"m", "declared-id"},
                {"# doc", "doc-comment"},   {"a", "property"},   {"-", "operator"},
                {"w", "reference"},         {"*", "operator"},   {"2.5e-3", "number"},
                {"// c", "comment"},        {"s", "property"},   {"\"x ", "string"},
                {"${", "placeholder-mark"}, {"y", "reference"},  {"}", "placeholder-mark"},
                {" z\"", "string"},         {"d", "property"},   {"k", "property"},
                {"T", "class-name"},        {"t", "data-id"},    {"\"q\"", "string"},
                {"true", "keyword"},
            }));
}

TEST(Highlights, TextTheGrammarCannotReadIsLeftOut) {
  // Pieces before and after the unreadable line still come; nothing from that line is coloured.
  const SyntaxTree tree = syntax_tree("M m {\n  a: 1\n  ?? %% ]\n  b: v\n}\n");
  ASSERT_FALSE(tree.errors.empty());
  EXPECT_EQ(pieces(tree), (std::vector<Piece>{{"M", "class-name"},
                                              {"m", "declared-id"},
                                              {"a", "property"},
                                              {"1", "number"},
                                              {"b", "property"},
                                              {"v", "reference"}}));
}

TEST(Highlights, ComeInOrderWithinLinesOnTheCorpusAndTheEdges) {
  std::vector<std::string> texts = profile_test::corpus();
  for (const std::string& edge : profile_test::edge_texts()) texts.push_back(edge);
  for (const std::string& text : texts) {
    const SyntaxTree tree = syntax_tree(text);
    // Starting at zero lets the first highlight begin at offset 0; each later one must begin at or
    // after the previous end, so highlights never overlap.
    uint32_t last = 0;
    for (const Highlight& h : highlights(tree)) {
      EXPECT_LE(last, h.begin) << text;
      EXPECT_LT(h.begin, h.end) << text;
      EXPECT_EQ(text.substr(h.begin, h.end - h.begin).find_first_of("\r\n"), std::string::npos)
          << text;
      last = h.end;
    }
  }
}

TEST(Highlights, NamesAreTheDeclaredIdsAndReferences) {
  // names keeps only declared-ids and references, including the one inside a placeholder;
  // properties, class names and the data-id t are left out.
  const SyntaxTree tree = syntax_tree("M m {\n  a: x + y\n  d: {k: T t { }}\n  s: \"${z}\"\n}\n");
  std::vector<Piece> found;
  for (const Highlight& h : names(tree)) {
    found.emplace_back(tree.source.substr(h.begin, h.end - h.begin),
                       std::string(kHighlightKindNames[static_cast<size_t>(h.kind)]));
  }
  EXPECT_EQ(found,
            (std::vector<Piece>{
                {"m", "declared-id"}, {"x", "reference"}, {"y", "reference"}, {"z", "reference"}}));
}

}  // namespace
}  // namespace Profile
