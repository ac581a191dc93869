#include "actions.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "profile/profile_parser.h"
#include "tree.h"

namespace Profile {

using detail::span_of;
using detail::text;
using Values = TreeActions::Values;
using Match = peg::Match;

SemanticValue TreeActions::on_Reference(ParseContext& c, const Match& m, Values vs) {
  return c.arena->make<ReferenceNode>(span_of(m), text(vs[0]));
}

SemanticValue TreeActions::on_DocString(ParseContext& c, const Match& m, Values vs) {
  std::span<Text> lines = c.arena->make_array<Text>(vs.size());
  for (size_t i = 0; i < vs.size(); ++i) lines[i] = text(vs[i]);
  return DocString{span_of(m), lines};
}

SemanticValue TreeActions::on_TemplateString(ParseContext& c, const Match& m, Values vs) {
  std::span<Text> texts = c.arena->make_array<Text>(vs.size());
  std::span<ReferenceNode*> references = c.arena->make_array<ReferenceNode*>(vs.size() - 1);
  texts[0] = text(vs[0]);
  for (size_t i = 1; i < vs.size(); ++i) {
    const auto& placeholder = std::get<detail::Placeholder>(vs[i]);
    references[i - 1] = placeholder.reference;
    texts[i] = placeholder.text;
  }
  return c.arena->make<StringExpressionNode>(span_of(m), Fragments(texts, references));
}

namespace {

// Out of line and unlikely: inlined, the rare notes make every float literal pay for them.
[[gnu::noinline]] void note_unusual_float(ParseContext& c, const Match& m,
                                          const detail::FloatRead& read) {
  if (read.length < m.token.size()) c.exponent_fractions.push_back(span_of(m));
  if (read.out_of_range) c.floats_out_of_range.push_back(span_of(m));
}

}  // namespace

SemanticValue TreeActions::on_Float(ParseContext& c, const Match& m, Values) {
  const detail::FloatRead read = detail::read_float_literal(m.token);
  if (read.length < m.token.size() || read.out_of_range) [[unlikely]]
    note_unusual_float(c, m, read);
  return read.value;
}

SemanticValue TreeActions::on_List(ParseContext& c, const Match& m, Values vs) {
  std::span<Value> items = c.arena->make_array<Value>(vs.size());
  for (size_t i = 0; i < vs.size(); ++i) items[i] = std::get<Value>(vs[i]);
  return c.arena->make<ListNode>(span_of(m), items);
}

SemanticValue TreeActions::on_Dict(ParseContext& c, const Match& m, Values vs) {
  std::span<KeyVal> items = c.arena->make_array<KeyVal>(vs.size());
  for (size_t i = 0; i < vs.size(); ++i) items[i] = std::get<KeyVal>(vs[i]);
  return c.arena->make<DictNode>(span_of(m), items);
}

SemanticValue TreeActions::on_Attribute(ParseContext& c, const Match& m, Values vs) {
  const auto& value = std::get<detail::AttributeValue>(vs[1]);
  c.open_attributes.push_back(AttributeNode{span_of(m), value.offset, text(vs[0]), value.value});
  return detail::OpenAttribute{c.open_attributes.size() - 1};
}

SemanticValue TreeActions::on_Object(ParseContext& c, const Match& m, Values vs) {
  const auto& head = std::get<detail::Head>(vs[0]);
  ObjectNode* node = c.arena->make<ObjectNode>();
  node->source_info = span_of(m);
  node->classname = head.classname;
  node->id = head.id;
  c.objects_with_id += !head.id.empty();
  c.value_objects += head.classname == "Value";
  size_t first_item = 1;
  if (vs.size() > 1) {
    if (const auto* doc = std::get_if<DocString>(&vs[1])) {
      node->docstring = c.arena->make<DocString>(*doc);
      first_item = 2;
    }
  }
  size_t children = 0;
  for (size_t i = first_item; i < vs.size(); ++i) {
    if (std::holds_alternative<ObjectNode*>(vs[i])) ++children;
  }
  std::span<ObjectNode*> child_nodes = c.arena->make_array<ObjectNode*>(children);
  std::span<AttributeNode> attributes =
      c.arena->make_array<AttributeNode>(vs.size() - first_item - children);
  size_t first_open = c.open_attributes.size();
  size_t next_child = 0;
  size_t next_attribute = 0;
  for (size_t i = first_item; i < vs.size(); ++i) {
    if (auto* child = std::get_if<ObjectNode*>(&vs[i])) {
      child_nodes[next_child++] = *child;
    } else {
      const size_t open = std::get<detail::OpenAttribute>(vs[i]).index;
      attributes[next_attribute++] = c.open_attributes[open];
      first_open = std::min(first_open, open);
    }
  }
  // What lies above this object's first attribute is its own, or was given up inside it.
  c.open_attributes.resize(first_open);
  node->children = child_nodes;
  node->attributes = attributes;
  return node;
}

void attach_actions(peg::parser& parser) {
  generated::attach_actions<TreeActions>(parser);
}

}  // namespace Profile
