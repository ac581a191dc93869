/*
 * Walks the syntax tree's nodes in index order from 1 and turns each node whose kind and parent
 * kind match into a highlight over its source range. Each node reads its parent's in_dict entry,
 * which is already set only when parents come before their children. node.next is the index just
 * past a node's subtree, so a number operand, a boolean or a comment is taken whole and its inner
 * nodes are skipped. Collector gathers the spans and joins adjacent string pieces; names repeats
 * the walk but keeps only ids and references.
 */
#include "highlight.h"

namespace Profile {

namespace {

using K = SyntaxKind;

struct Collector {
  const SyntaxTree& tree;
  std::vector<Highlight> out;

  // A string piece joins the previous highlight when that one is a string ending exactly where
  // this piece begins: pieces over 3..5 and 5..9 become one span 3..9 that keeps the first node. A
  // gap, such as a placeholder between them, starts a new span.
  void add(uint32_t index, HighlightKind kind) {
    const SyntaxNode& node = tree.nodes[index];
    // The pieces of a string around its placeholders' names come as several leaves.
    if (kind == HighlightKind::String && !out.empty() && out.back().kind == kind &&
        out.back().end == node.begin) {
      out.back().end = node.end;
      return;
    }
    out.push_back({node.begin, node.end, kind, index});
  }
};

bool is_number(K kind) {
  return kind == K::Integer || kind == K::Float;
}

}  // namespace

std::vector<Highlight> highlights(const SyntaxTree& tree) {
  Collector c{tree, {}};
  // Room for one highlight per eight nodes; the vector still grows past that if needed.
  c.out.reserve(tree.nodes.size() / 8);
  // Whether each node lies inside a dictionary: the library records no id there.
  std::vector<bool> in_dict(tree.nodes.size(), false);
  for (uint32_t i = 1; i < tree.nodes.size();) {
    const SyntaxNode& node = tree.nodes[i];
    const K parent = kind_of(tree, node.parent);
    // Node 0, the root, is never visited, so its entry stays false.
    in_dict[i] = in_dict[node.parent] || parent == K::Dict;
    const bool leaf = node.next == i + 1;
    switch (kind_of(tree, i)) {
      case K::Operand:
        // An operand whose first child is a number is highlighted whole and its subtree is
        // skipped; any other operand breaks, so its children are visited.
        if (!leaf && is_number(kind_of(tree, i + 1))) {
          c.add(i, HighlightKind::Number);
          i = node.next;
          continue;
        }
        break;
      case K::Boolean:
        c.add(i, HighlightKind::Keyword);
        i = node.next;
        continue;
      case K::Comment:
        c.add(i, parent == K::DocString ? HighlightKind::DocComment : HighlightKind::Comment);
        i = node.next;
        continue;
      case K::Identifier:
        if (parent == K::ClassName) {
          c.add(i, HighlightKind::ClassName);
        } else if (parent == K::ObjectHead) {
          c.add(i, in_dict[i] ? HighlightKind::DataId : HighlightKind::DeclaredId);
        } else if (parent == K::Attribute || parent == K::KeyVal) {
          c.add(i, HighlightKind::Property);
        } else if (parent == K::Reference) {
          c.add(i, HighlightKind::Reference);
        }
        break;
      case K::Token:
        if (parent == K::TemplateReference) {
          c.add(i, HighlightKind::PlaceholderMark);
        } else if (parent == K::String || parent == K::TemplateString) {
          c.add(i, HighlightKind::String);
        }
        break;
      case K::SCHAR:
        // An empty string character would give a zero-width span.
        if (node.end > node.begin) c.add(i, HighlightKind::String);
        break;
      case K::SumOp:
      case K::MulOp:
        c.add(i, HighlightKind::Operator);
        break;
      case K::Sign:
        if (parent == K::Factor) c.add(i, HighlightKind::Operator);
        break;
      default:
        break;
    }
    // Every case that breaks goes on to the node's first child, which comes next.
    ++i;
  }
  return c.out;
}

std::vector<Highlight> names(const SyntaxTree& tree) {
  std::vector<Highlight> out;
  std::vector<bool> in_dict(tree.nodes.size(), false);
  for (uint32_t i = 1; i < tree.nodes.size(); ++i) {
    const SyntaxNode& node = tree.nodes[i];
    const K parent = kind_of(tree, node.parent);
    in_dict[i] = in_dict[node.parent] || parent == K::Dict;
    if (kind_of(tree, i) != K::Identifier) continue;
    if (parent == K::Reference) {
      out.push_back({node.begin, node.end, HighlightKind::Reference, i});
    } else if (parent == K::ObjectHead && !in_dict[i]) {
      out.push_back({node.begin, node.end, HighlightKind::DeclaredId, i});
    }
  }
  return out;
}

}  // namespace Profile
