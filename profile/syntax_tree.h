// The lossless syntax tree of a profile text, for the tools above the library: built by the
// syntax pass generated from profile.peg, for any text, broken or not. Its nodes are the
// grammar's rules (trivia included) plus Token and Error; the leaves in order are the text,
// byte for byte. Syntax errors travel with it as records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "positions.h"
#include "profile/profile_syntax.h"

namespace Profile {

using SyntaxKind = generated::SyntaxKind;
// A node: kind, byte span, parent, and `next`, the index just past its subtree (the tree is
// a vector in preorder, the root at 0).
using SyntaxNode = peg::syntax::Node;

inline constexpr uint32_t kNoNode = peg::syntax::kNoNode;

// A syntax error. `code` is one of kSyntaxErrorCodes; `message` is the text the library's
// ProfileError line carries for it.
struct SyntaxError {
  uint32_t begin = 0;
  uint32_t end = 0;
  std::string_view code;
  std::string message;
};

// Every code a SyntaxError may carry.
inline constexpr std::string_view kSyntaxErrorCodes[] = {
    "unexpected-token", "missing-closing-quote", "missing-closing-bracket", "missing-reference",
    "nesting-too-deep", "integer-out-of-range",  "expected-end-of-input",   "profile-too-large",
};

struct SyntaxTree {
  std::string source;
  peg::syntax::Nodes nodes;
  std::vector<SyntaxError> errors;  // by position; none when the text parses
  LineIndex lines;                  // of `source`, with index_units
  // The lines of the ProfileError that Profile::parse raises as "Failed parsing profile" for
  // `source`, when the pass met an error and the parse fails so (the first is errors[0]).
  std::vector<ErrorLine> parse_failure;
};

// The syntax tree of `source`. Its first error is the first line of the ProfileError that
// Profile::parse raises as "Failed parsing profile", in position and text.
SyntaxTree syntax_tree(std::string source);

std::string_view kind_name(SyntaxKind kind);
inline SyntaxKind kind_of(const SyntaxTree& tree, uint32_t node) {
  return static_cast<SyntaxKind>(tree.nodes[node].kind);
}
std::string_view node_text(const SyntaxTree& tree, uint32_t node);

// The children of `node`, in order.
std::vector<uint32_t> children(const SyntaxTree& tree, uint32_t node);

// The first child of `node` of `kind`, or kNoNode.
uint32_t child_of_kind(const SyntaxTree& tree, uint32_t node, SyntaxKind kind);

// Every node of `kind` in the tree (under `node`, itself included), in text order: all
// comments with their spans, all attributes, all object heads...
std::vector<uint32_t> nodes_of_kind(const SyntaxTree& tree, SyntaxKind kind, uint32_t node = 0);

// The lines of a DocString node as the library keeps an object's docstring: each comment's
// text after its marker, read by the grammar's own DocString rule.
std::vector<std::string_view> docstring_lines(const SyntaxTree& tree, uint32_t node);

// Whether `name`, written where a value stands, reads back as a reference to that very name:
// not so for a non-identifier, nor for a name that starts with `true` or `false`.
bool reads_as_reference(std::string_view name);

// The innermost node whose span holds the byte at `offset` (an offset at or past the end: the
// innermost node that ends there). Zero-width nodes hold nothing.
uint32_t node_at(const SyntaxTree& tree, uint64_t offset);

}  // namespace Profile
