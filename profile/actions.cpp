/*
 * Builds the arena syntax tree from rule matches: each action takes the values of the matches
 * inside its rule, in match order, and turns them into a node or a value for the rule above.
 * Attributes are kept in ParseContext::open_attributes and travel up by index until their object
 * closes and copies them. Unusual float literals are noted in the context, and the literal still
 * yields its value. attach_actions hooks these same functions onto an interpreted parser.
 */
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
  // vs[0] is the text before the first placeholder, and every later value is a Placeholder. The
  // generator hands out one per call, vs.size() - 1 in all.
  const SemanticValue* placeholder = vs.data() + 1;
  return StringExpressionNode::make(*c.arena, span_of(m), text(vs[0]), vs.size() - 1,
                                    [&] { return std::get<detail::Placeholder>(*placeholder++); });
}

namespace {

// Out of line and unlikely: inlined, the rare notes make every float literal pay for them.
[[gnu::noinline]] void note_unusual_float(ParseContext& c, const Match& m,
                                          const detail::FloatRead& read) {
  // A read shorter than the token means an exponent written with a point was dropped. Both notes
  // record the literal's span.
  if (read.length < m.token.size()) c.exponent_fractions.push_back(span_of(m));
  if (read.out_of_range) c.floats_out_of_range.push_back(span_of(m));
}

}  // namespace

SemanticValue TreeActions::on_Float(ParseContext& c, const Match& m, Values) {
  const detail::FloatRead read = detail::read_float_literal(m.token);
  // Only this rare case reaches the out-of-line call, so a common literal just returns its value.
  if (read.length < m.token.size() || read.out_of_range) [[unlikely]]
    note_unusual_float(c, m, read);
  return read.value;
}

SemanticValue TreeActions::on_List(ParseContext& c, const Match& m, Values vs) {
  // Each call advances the cursor one value, so the node takes the items in written order.
  const SemanticValue* item = vs.data();
  return ListNode::make(*c.arena, span_of(m), vs.size(),
                        [&item] { return std::get<Value>(*item++); });
}

SemanticValue TreeActions::on_Dict(ParseContext& c, const Match& m, Values vs) {
  const SemanticValue* entry = vs.data();
  return DictNode::make(*c.arena, span_of(m), vs.size(),
                        [&entry] { return std::get<KeyVal>(*entry++); });
}

SemanticValue TreeActions::on_Attribute(ParseContext& c, const Match& m, Values vs) {
  const auto& value = std::get<detail::AttributeValue>(vs[1]);
  // The value carries only the index; on_Object resolves it into the attribute when the enclosing
  // object closes.
  c.open_attributes.push_back(AttributeNode{span_of(m), value.offset, text(vs[0]), value.value});
  return detail::OpenAttribute{c.open_attributes.size() - 1};
}

SemanticValue TreeActions::on_Object(ParseContext& c, const Match& m, Values vs) {
  const auto& head = std::get<detail::Head>(vs[0]);
  c.objects_with_id += !head.id.empty();
  c.value_objects += head.classname == "Value";
  const DocString* docstring = vs.size() > 1 ? std::get_if<DocString>(&vs[1]) : nullptr;
  // The items after the head and docstring: children and attributes in the order written.
  const Values items = vs.subspan(docstring ? 2 : 1);
  const auto is_child = [](const SemanticValue& v) {
    return std::holds_alternative<ObjectNode*>(v);
  };
  // Children and attributes are interleaved in items. Two separate cursors walk them, each
  // skipping the other kind, so each kind keeps its written order.
  const size_t children = static_cast<size_t>(std::ranges::count_if(items, is_child));
  const SemanticValue* child = items.data();
  const SemanticValue* attribute = items.data();
  size_t first_open = c.open_attributes.size();
  ObjectNode* node = ObjectNode::make(
      *c.arena, span_of(m), head.classname, head.id, docstring, children,
      [&] {
        while (!is_child(*child)) ++child;
        return std::get<ObjectNode*>(*child++);
      },
      items.size() - children,
      [&] {
        while (is_child(*attribute)) ++attribute;
        const size_t open = std::get<detail::OpenAttribute>(*attribute++).index;
        // Keeps the lowest index this object used. With 5 open attributes and this object's at 3
        // and 4, first_open ends at 3 and the resize below keeps 3. Without attributes it stays at
        // the size, and the resize changes nothing.
        first_open = std::min(first_open, open);
        return c.open_attributes[open];
      });
  // What lies above this object's first attribute is its own, or was given up inside it.
  c.open_attributes.resize(first_open);
  return node;
}

void attach_actions(peg::parser& parser) {
  generated::attach_actions<TreeActions>(parser);
}

}  // namespace Profile
