#include "actions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "arithmetic_actions.h"
#include "expression.h"
#include "identifier.h"
#include "tree.h"

namespace Profile {

namespace {

using detail::is_identifier_char;
using detail::span_of;
using ObjectHandle = std::shared_ptr<ObjectNode>;
using AttributeHandle = std::shared_ptr<AttributeNode>;
using ReferenceHandle = std::shared_ptr<ReferenceNode>;

// A placeholder and the literal text after it, while a template string is parsed.
struct Placeholder {
  ReferenceHandle reference;
  std::string text;
};

template <typename T>
T take(std::any& value) {
  return std::move(std::any_cast<T&>(value));
}

// Matched text (an identifier, a comment, literal string text) as its place in the input,
// packed so that std::any holds it without a heap block: these are the most frequent values
// of a parse, most of them dropped again when an alternative fails. On the 1 MB bench profile
// this takes the allocations of a parse from 421,000 to 287,000 and the time by about 5%.
// Text too long or too far in to pack is held as a string.
struct TextAt {
  uint64_t packed;  // offset << 24 | length
};

constexpr int kLengthBits = 24;

std::any text_at(const peg::SemanticValues& vs, std::string_view text) {
  const uint64_t offset = static_cast<uint64_t>(text.data() - vs.ss);
  if (offset >> (64 - kLengthBits) == 0 && text.size() >> kLengthBits == 0) {
    return TextAt{offset << kLengthBits | text.size()};
  }
  return std::string(text);
}

std::string text_of(std::any& value, const char* input) {
  if (const auto* at = std::any_cast<TextAt>(&value)) {
    return std::string(input + (at->packed >> kLengthBits),
                       at->packed & ((uint64_t{1} << kLengthBits) - 1));
  }
  return take<std::string>(value);
}

// text_of into an existing string, without a temporary.
void assign_text(std::string& to, std::any& value, const char* input) {
  if (const auto* at = std::any_cast<TextAt>(&value)) {
    to.assign(input + (at->packed >> kLengthBits), at->packed & ((uint64_t{1} << kLengthBits) - 1));
  } else {
    to = take<std::string>(value);
  }
}

std::any token_text(peg::SemanticValues& vs, std::any&) {
  return text_at(vs, vs.token());
}

std::any reference(peg::SemanticValues& vs, std::any&) {
  return std::make_shared<ReferenceNode>(ReferenceNode{span_of(vs), text_of(vs[0], vs.ss)});
}

std::any boolean(peg::SemanticValues& vs, std::any&) {
  return vs.choice() == 1;
}

std::any string_literal(peg::SemanticValues& vs, std::any&) {
  return std::move(vs[0]);
}

std::any docstring(peg::SemanticValues& vs, std::any&) {
  DocString doc{span_of(vs), {}};
  doc.lines.reserve(vs.size());
  for (std::any& line : vs) doc.lines.push_back(text_of(line, vs.ss));
  return doc;
}

std::any template_reference(peg::SemanticValues& vs, std::any&) {
  return Placeholder{take<ReferenceHandle>(vs[0]), text_of(vs[1], vs.ss)};
}

std::any template_string(peg::SemanticValues& vs, std::any&) {
  auto node = std::make_shared<StringExpressionNode>();
  node->source_info = span_of(vs);
  node->fragments.reserve(2 * vs.size() - 1);
  node->fragments.emplace_back(text_of(vs[0], vs.ss));
  for (size_t i = 1; i < vs.size(); ++i) {
    auto& placeholder = std::any_cast<Placeholder&>(vs[i]);
    node->fragments.emplace_back(std::move(placeholder.reference));
    node->fragments.emplace_back(std::move(placeholder.text));
  }
  return node;
}

std::any string_expr(peg::SemanticValues& vs, std::any&) {
  if (vs.choice() == 0) return Value{take<std::shared_ptr<StringExpressionNode>>(vs[0])};
  return Value{text_of(vs[0], vs.ss)};
}

std::any integer(peg::SemanticValues& vs, std::any&) {
  return detail::integer_literal(vs.token(), span_of(vs).offset);
}

std::any floating(peg::SemanticValues& vs, std::any&) {
  return detail::float_literal(vs.token());
}

std::any list(peg::SemanticValues& vs, std::any&) {
  auto node = std::make_shared<ListNode>();
  node->source_info = span_of(vs);
  node->items.reserve(vs.size());
  for (std::any& item : vs) node->items.push_back(take<Value>(item));
  return node;
}

std::any key_val(peg::SemanticValues& vs, std::any&) {
  return KeyVal{text_of(vs[0], vs.ss), take<Value>(vs[1])};
}

std::any dict(peg::SemanticValues& vs, std::any&) {
  auto node = std::make_shared<DictNode>();
  node->source_info = span_of(vs);
  node->items.reserve(vs.size());
  for (std::any& item : vs) node->items.push_back(take<KeyVal>(item));
  return node;
}

// Values are built in their heap block (std::in_place_type) rather than moved there.
std::any value(peg::SemanticValues& vs, std::any&) {
  constexpr auto as_value = std::in_place_type<Value>;
  switch (vs.choice()) {
    case 0:
      return std::any(as_value, take<ObjectHandle>(vs[0]));
    case 1:
      return std::any(as_value, take<std::shared_ptr<DictNode>>(vs[0]));
    case 2:
      return std::any(as_value, take<std::shared_ptr<ListNode>>(vs[0]));
    case 4:
      return std::any(as_value, std::any_cast<bool>(vs[0]));
    default:  // StringExpr and Expr already give a Value
      return std::move(vs[0]);
  }
}

std::any attr_value(peg::SemanticValues& vs, std::any&) {
  auto node = std::make_shared<AttributeNode>();
  node->value_source_info = span_of(vs);
  node->value = std::move(std::any_cast<Value&>(vs[0]));
  return node;
}

std::any attribute(peg::SemanticValues& vs, std::any&) {
  auto& node = std::any_cast<AttributeHandle&>(vs[1]);
  node->source_info = span_of(vs);
  assign_text(node->name, vs[0], vs.ss);
  return std::move(vs[1]);
}

// An object item is the handle itself: the type the value holds tells the two kinds apart.
std::any object_item(peg::SemanticValues& vs, std::any&) {
  return std::move(vs[0]);
}

// The class name is the identifier's own value when it has no points.
std::any class_name(peg::SemanticValues& vs, std::any&) {
  if (vs.size() == 1) return std::move(vs[0]);
  return text_at(vs, vs.token());
}

// A head with an id, kept until the whole object has matched: `Object` is tried before
// `Attribute` and before the other kinds of value, so most heads belong to no object. Only the
// head's length is kept (the head is where the object's match starts), so the value needs no
// heap block; the strings are made once the object has matched. On the 1 MB bench profile
// this spares 12,400 heap values and 24,800 strings.
struct HeadWithId {
  uint64_t length;
};

std::any object_head(peg::SemanticValues& vs, std::any&) {
  if (vs.size() == 1) return std::move(vs[0]);
  return HeadWithId{vs.sv().size()};
}

std::any object(peg::SemanticValues& vs, std::any&) {
  auto node = std::make_shared<ObjectNode>();
  node->source_info = span_of(vs);
  if (const auto* head = std::any_cast<HeadWithId>(&vs[0])) {
    // ClassName S Identifier: the class name is the run of identifier characters and points
    // at the start (the blanks after it start with a space, a line break or a comment
    // marker), the id the run of identifier characters at the end (the blanks before it end
    // with a space or a line break).
    const std::string_view text = vs.sv().substr(0, head->length);
    size_t classname_end = 0;
    while (is_identifier_char(text[classname_end]) || text[classname_end] == '.') ++classname_end;
    size_t id_start = text.size();
    while (is_identifier_char(text[id_start - 1])) --id_start;
    node->classname.assign(text.data(), classname_end);
    node->id.assign(text.data() + id_start, text.size() - id_start);
  } else {
    node->classname = text_of(vs[0], vs.ss);
  }
  size_t first_item = 1;
  if (vs.size() > 1) {
    if (auto* doc = std::any_cast<DocString>(&vs[1])) {
      node->docstring = std::move(*doc);
      first_item = 2;
    }
  }
  size_t children = 0;
  for (size_t i = first_item; i < vs.size(); ++i) {
    if (std::any_cast<ObjectHandle>(&vs[i]) != nullptr) ++children;
  }
  node->children.reserve(children);
  node->attributes.reserve(vs.size() - first_item - children);
  for (size_t i = first_item; i < vs.size(); ++i) {
    if (auto* child = std::any_cast<ObjectHandle>(&vs[i])) {
      node->children.push_back(std::move(*child));
    } else {
      node->attributes.push_back(take<AttributeHandle>(vs[i]));
    }
  }
  return node;
}

std::any document(peg::SemanticValues& vs, std::any&) {
  return std::move(vs[0]);
}

}  // namespace

// Rules whose actions only compute a value from their match: the engine may reuse such a
// match at the same position (Identifier is matched again by Attribute after a failed Object,
// Integer several times inside Float).
constexpr const char* kPureRules[] = {"Identifier", "SCHAR", "Comment", "Boolean", "Integer",
                                      "Float",      "Sign",  "MulOp",   "SumOp"};

constexpr const char* kActionRules[] = {
    "Identifier",     "SCHAR",      "Reference",  "Boolean",
    "String",         "Comment",    "DocString",  "TemplateReference",
    "TemplateString", "StringExpr", "Integer",    "Float",
    "List",           "KeyVal",     "Dict",       "Value",
    "Sign",           "MulOp",      "SumOp",      "Operand",
    "Factor",         "Product",    "Sum",        "Expr",
    "AttrValue",      "Attribute",  "ObjectItem", "ClassName",
    "ObjectHead",     "Object",     "Document"};

void attach_actions(peg::parser& parser) {
  parser["Identifier"].action = token_text;
  parser["SCHAR"].action = token_text;
  parser["Reference"].action = reference;
  parser["Boolean"].action = boolean;
  parser["String"].action = string_literal;
  parser["Comment"].action = token_text;
  parser["DocString"].action = docstring;
  parser["TemplateReference"].action = template_reference;
  parser["TemplateString"].action = template_string;
  parser["StringExpr"].action = string_expr;
  parser["Integer"].action = integer;
  parser["Float"].action = floating;
  parser["List"].action = list;
  parser["KeyVal"].action = key_val;
  parser["Dict"].action = dict;
  parser["Value"].action = value;
  const peg::Action op = detail::operator_action;
  parser["Sign"].action = op;
  parser["MulOp"].action = op;
  parser["SumOp"].action = op;
  parser["Operand"].action = detail::operand_action;
  parser["Factor"].action = detail::factor_action;
  const peg::Action chain = detail::chain_action;
  parser["Product"].action = chain;
  parser["Sum"].action = chain;
  parser["Expr"].action = detail::expr_action;
  parser["AttrValue"].action = attr_value;
  parser["Attribute"].action = attribute;
  parser["ObjectItem"].action = object_item;
  parser["ClassName"].action = class_name;
  parser["ObjectHead"].action = object_head;
  parser["Object"].action = object;
  parser["Document"].action = document;
  for (const char* name : kPureRules) parser[name].pure = true;
  // Every action here builds its result from its values alone; the one thing besides it is
  // an exception (an integer literal out of range), which ends the parse.
  for (const char* name : kActionRules) parser[name].effect_free = true;
}

}  // namespace Profile
