// Small helpers the library tests share: reach into a parsed tree and describe it as text.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "profile/arena.h"
#include "profile/parse.h"
#include "profile/tree.h"

namespace Profile::testing {

// The attribute of `object` named `name`; fails the test when there is none.
inline const AttributeNode& attribute(const ObjectNode& object, std::string_view name) {
  for (const auto& a : object.attributes()) {
    if (a->name == name) return *a;
  }
  ADD_FAILURE() << "no attribute " << name;
  static const AttributeNode none;
  return none;
}

// Nodes made by hand, for values no text gives: each part taken from a sequence, in order.
template <typename Node, typename Parts>
Node* make_node(Arena& arena, const Parts& parts) {
  auto next = parts.begin();
  return Node::make(arena, SourceInfo{}, parts.size(), [&next] { return *next++; });
}
inline ListNode* make_list(Arena& arena, std::initializer_list<Value> items) {
  return make_node<ListNode>(arena, items);
}
inline DictNode* make_dict(Arena& arena, std::initializer_list<KeyVal> entries) {
  return make_node<DictNode>(arena, entries);
}
inline ObjectNode* make_object(Arena& arena, SourceInfo source_info, std::string_view classname,
                               std::string_view id, const std::vector<ObjectNode*>& children = {},
                               const std::vector<AttributeNode>& attributes = {},
                               const DocString* docstring = nullptr) {
  auto child = children.begin();
  auto attribute = attributes.begin();
  return ObjectNode::make(
      arena, source_info, classname, id, docstring, children.size(), [&] { return *child++; },
      attributes.size(), [&] { return *attribute++; });
}

// The value of the root's attribute `x` in a profile written as `A { x: <value> }`.
// The profile is kept until the next call on the same thread, so the value's nodes stay valid.
inline Value value_of(std::string_view value_text) {
  thread_local ParsedProfile p;
  p = parse("A { x: " + std::string(value_text) + " }");
  return attribute(*p.root, "x").value;
}

// The text a span covers.
inline std::string_view text_of(std::string_view source, SourceInfo info) {
  return source.substr(info.offset, info.length);
}

inline std::string describe(const Value& value);

// Appends each piece to `s`. (Chains of "literal" + std::string trip a false GCC 12 warning.)
template <typename... Pieces>
std::string& append(std::string& s, const Pieces&... pieces) {
  (s.append(std::string_view(pieces)), ...);
  return s;
}

inline std::string describe_span(SourceInfo info) {
  std::string s;
  return append(s, "@", std::to_string(info.offset), "+", std::to_string(info.length));
}

inline std::string describe(const ObjectNode& o) {
  std::string s;
  append(s, "Object", describe_span(o.source_info), "(", o.classname, " '", o.id, "'");
  append(s, " doc", describe_span(o.docstring()->source_info), "[");
  for (const auto& line : o.docstring()->lines) append(s, "'", line, "'");
  s += "]";
  for (const auto& child : o.children()) append(s, " ", describe(*child));
  for (const auto& a : o.attributes()) {
    append(s, " ", a->name, describe_span(a->source_info), describe_span(value_source_info(*a)),
           "=", describe(a->value));
  }
  return append(s, ")");
}

inline std::string describe(const ReferenceNode& r) {
  std::string s;
  return append(s, "Ref", describe_span(r.source_info), "(", r.reference, ")");
}

// Every node kind with its fields and spans, so two trees compare as strings.
inline std::string describe(const Value& value) {
  struct Describe {
    std::string operator()(const ObjectNode* o) const { return o ? describe(*o) : "null"; }
    std::string operator()(const ReferenceNode* r) const { return describe(*r); }
    std::string operator()(const NumericExpressionNode* n) const {
      std::string s;
      append(s, "Expr", describe_span(n->source_info), "('", n->value, "'");
      for (const auto& r : n->references()) append(s, " ", describe(*r));
      return append(s, ")");
    }
    std::string operator()(const StringExpressionNode* n) const {
      std::string s;
      append(s, "Template", describe_span(n->source_info), "(");
      for (const auto& f : n->fragments()) {
        if (const auto* text = std::get_if<Profile::Text>(&f)) {
          append(s, "'", *text, "'");
        } else {
          append(s, describe(*std::get<ReferenceNode*>(f)));
        }
      }
      return append(s, ")");
    }
    std::string operator()(const ListNode* l) const {
      std::string s;
      append(s, "List", describe_span(l->source_info), "[");
      for (const auto& item : l->items()) append(s, describe(item), ",");
      return append(s, "]");
    }
    std::string operator()(const DictNode* d) const {
      std::string s;
      append(s, "Dict", describe_span(d->source_info), "{");
      for (const auto& kv : d->items()) append(s, kv.key, ":", describe(kv.value), ",");
      return append(s, "}");
    }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int64_t i) const {
      std::string s;
      return append(s, "int ", std::to_string(i));
    }
    std::string operator()(double d) const {
      std::string s;
      return append(s, "float ", std::to_string(d));
    }
    std::string operator()(std::string_view text) const {
      std::string s;
      return append(s, "'", text, "'");
    }
  };
  return visit(Describe{}, value);
}

}  // namespace Profile::testing
