// What the syntax tree of a text must agree on with the text and with the parse, shared by
// the differential test and the fuzzing harness: (a) its leaves are the text, byte for byte,
// and every node spans exactly its children; (b) when the parse matches, the tree has no
// errors and its Object, Attribute, AttrValue, List, Dict, Reference and TemplateString nodes
// are the spans of the parse's records, one to one; (c) when Profile::parse fails as a failed
// parse, the tree's first error is the first line of that failure, in position and text.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "profile/actions.h"
#include "profile/diagnostics.h"
#include "profile/parse.h"
#include "profile/positions.h"
#include "profile/syntax_tree.h"

namespace profile_test {

using Span = std::tuple<std::string, uint32_t, uint32_t>;  // kind, begin, end

inline void record_value(const Profile::Value& v, std::vector<Span>& out);

inline void record_reference(const Profile::ReferenceNode& r, std::vector<Span>& out) {
  out.emplace_back("Reference", r.source_info.offset, r.source_info.offset + r.source_info.length);
}

inline void record_object(const Profile::ObjectNode& o, std::vector<Span>& out) {
  out.emplace_back("Object", o.source_info.offset, o.source_info.offset + o.source_info.length);
  for (const Profile::AttributeNode* a : o.attributes()) {
    out.emplace_back("Attribute", a->source_info.offset,
                     a->source_info.offset + a->source_info.length);
    const Profile::SourceInfo value = value_source_info(*a);
    out.emplace_back("AttrValue", value.offset, value.offset + value.length);
    record_value(a->value, out);
  }
  for (const Profile::ObjectNode* c : o.children()) record_object(*c, out);
}

inline void record_value(const Profile::Value& v, std::vector<Span>& out) {
  if (auto o = get_if<Profile::ObjectNode*>(&v)) {
    record_object(**o, out);
  } else if (auto l = get_if<Profile::ListNode*>(&v)) {
    const Profile::SourceInfo s = (*l)->source_info;
    out.emplace_back("List", s.offset, s.offset + s.length);
    for (const Profile::Value& item : (*l)->items()) record_value(item, out);
  } else if (auto r = get_if<Profile::ReferenceNode*>(&v)) {
    record_reference(**r, out);
  } else if (auto n = get_if<Profile::NumericExpressionNode*>(&v)) {
    for (const Profile::ReferenceNode* ref : (*n)->references()) record_reference(*ref, out);
  } else if (auto t = get_if<Profile::StringExpressionNode*>(&v)) {
    const Profile::SourceInfo s = (*t)->source_info;
    out.emplace_back("TemplateString", s.offset, s.offset + s.length);
    for (const Profile::Fragment& f : (*t)->fragments())
      if (auto* ref = std::get_if<Profile::ReferenceNode*>(&f)) record_reference(**ref, out);
  } else if (auto d = get_if<Profile::DictNode*>(&v)) {
    const Profile::SourceInfo s = (*d)->source_info;
    out.emplace_back("Dict", s.offset, s.offset + s.length);
    for (const Profile::KeyVal& kv : (*d)->items()) record_value(kv.value, out);
  }
}

// Empty when the tree of `text` agrees with the text and the parse; else what differs.
inline std::string syntax_disagreement(std::string_view text) {
  using namespace Profile;
  const SyntaxTree tree = syntax_tree(std::string(text));
  if (tree.nodes.empty() || tree.nodes[0].begin != 0 || tree.nodes[0].end != text.size() ||
      tree.nodes[0].next != tree.nodes.size())
    return "the root does not span the text";
  uint32_t at = 0;
  for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const SyntaxNode& n = tree.nodes[i];
    if (n.next == i + 1) {
      if (n.begin != at)
        return "leaf " + std::to_string(i) + " does not start where the last ended";
      at = n.end;
      continue;
    }
    uint32_t last = i + 1;
    for (uint32_t c = i + 1; c < n.next; c = tree.nodes[c].next) {
      if (tree.nodes[c].parent != i) return "node " + std::to_string(c) + " has the wrong parent";
      last = c;
    }
    if (tree.nodes[i + 1].begin != n.begin || tree.nodes[last].end != n.end)
      return "node " + std::to_string(i) + " does not span its children";
  }
  if (at != text.size()) return "the leaves end before the text";

  // One parse gives both: the tree's spans when it matches, its first error when it fails.
  // Problems of the id tables come after the match and do not fail it here.
  ParsedProfile parsed;
  std::vector<Problem> id_problems;
  try {
    parsed = parse(std::string(text), id_problems);
  } catch (const ProfileError& e) {
    if (!std::string_view(e.what()).starts_with("Failed parsing profile")) return {};
    if (tree.errors.empty()) return "no error where the parse fails: " + e.errors[0].message;
    const SyntaxError& first = tree.errors[0];
    const LineInfo where = get_line_info(text, first.begin);
    if (first.message != e.errors[0].message || where.line != e.errors[0].where.line ||
        where.column != e.errors[0].where.column)
      return "first error " + std::to_string(where.line) + ":" + std::to_string(where.column) +
             " " + first.message + ", the parse's " + std::to_string(e.errors[0].where.line) + ":" +
             std::to_string(e.errors[0].where.column) + " " + e.errors[0].message;
    return {};
  }
  if (!tree.errors.empty()) return "errors on a text that parses: " + tree.errors[0].message;
  std::vector<Span> expected, got;
  record_object(*parsed.root, expected);
  for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const std::string_view kind = kind_name(kind_of(tree, i));
    if (kind == "Object" || kind == "Attribute" || kind == "AttrValue" || kind == "List" ||
        kind == "Dict" || kind == "Reference" || kind == "TemplateString")
      got.emplace_back(std::string(kind), tree.nodes[i].begin, tree.nodes[i].end);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  if (expected != got) return "the tree's spans are not the parse's records";
  // The float literals the parse notes (for the checks, which read no tree for them) are the
  // tree's Float nodes that read so.
  std::vector<uint32_t> fractions, out_of_range;
  for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
    if (kind_of(tree, i) != SyntaxKind::Float) continue;
    const std::string_view literal = node_text(tree, i);
    const detail::FloatRead read = detail::read_float_literal(literal);
    if (read.length < literal.size()) fractions.push_back(tree.nodes[i].begin);
    if (read.out_of_range) out_of_range.push_back(tree.nodes[i].begin);
  }
  const auto offsets = [](const std::vector<SourceInfo>& spans) {
    std::vector<uint32_t> out;
    for (const SourceInfo span : spans) out.push_back(span.offset);
    return out;
  };
  if (offsets(parsed.exponent_fractions) != fractions)
    return "the parse's exponent fractions are not the tree's";
  if (offsets(parsed.floats_out_of_range) != out_of_range)
    return "the parse's floats out of range are not the tree's";
  return {};
}

}  // namespace profile_test
