/*
 * Builds an editor outline from a syntax tree, including trees of text that did not fully parse.
 * outline() starts a Builder walk at each Object child of the root node. Builder::object and
 * Builder::attribute each append one symbol, then descend into the object's members or into the
 * objects inside an attribute's value. Because a symbol is appended before its members, every
 * symbol's parent index points to an earlier entry, and the vector comes out in preorder. one_line
 * turns values and docstring lines into the short, single-line detail text.
 */
#include "outline.h"

#include <string_view>

namespace Profile {

namespace {

using K = SyntaxKind;

constexpr size_t kDetailWidth = 60;  // code points

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A byte starts a UTF-8 code point unless it is a continuation byte (10xxxxxx), so counting only
// these bytes counts characters, not bytes.
bool starts_code_point(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The text with each run of blanks as one space, cut to kDetailWidth code points, the last of
// them "…", when longer.
std::string one_line(std::string_view text) {
  std::string out;
  // Leading and trailing blanks disappear, and each run of blanks between words becomes one space:
  // "  a \n\t b " gives "a b".
  for (size_t i = 0; i < text.size();) {
    if (is_blank(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(i, end - i));
    i = end;
  }
  size_t points = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!starts_code_point(out[i])) continue;
    // The cut happens at the start of the 60th code point, and only if another code point follows
    // it. That code point and everything after it become "…", so a 70-character ASCII text keeps
    // 59 characters plus "…", while a text of exactly 60 is kept whole.
    if (++points == kDetailWidth) {
      size_t next = i + 1;
      while (next < out.size() && !starts_code_point(out[next])) ++next;
      if (next < out.size()) out.replace(i, std::string::npos, "…");
      break;
    }
  }
  return out;
}

struct Builder {
  const SyntaxTree& tree;
  std::vector<OutlineSymbol> out;

  std::string_view text(uint32_t node) const { return node_text(tree, node); }

  std::string_view attribute_name(uint32_t node) const {
    // An empty name is returned for a node that is not an attribute or has no name, so the
    // caller's "value" test fails for it.
    if (kind_of(tree, node) != K::Attribute) return {};
    const uint32_t name = child_of_kind(tree, node, K::Identifier);
    return name == kNoNode ? std::string_view() : text(name);
  }

  // The objects of an attribute value: the value itself, or in a list, at any depth (not in
  // dictionaries).
  void objects_in(uint32_t node, uint32_t parent) {
    // List nodes are descended into, but dictionary nodes are not, so objects inside a dictionary
    // value get no symbol.
    const K kind = kind_of(tree, node);
    if (kind == K::Object) {
      object(node, parent);
    } else if (kind == K::AttrValue || kind == K::Value || kind == K::List) {
      for (uint32_t child : children(tree, node)) objects_in(child, parent);
    }
  }

  void object(uint32_t obj, uint32_t parent) {
    const uint32_t head = child_of_kind(tree, obj, K::ObjectHead);
    const uint32_t classname = head == kNoNode ? kNoNode : child_of_kind(tree, head, K::ClassName);
    const uint32_t id = head == kNoNode ? kNoNode : child_of_kind(tree, head, K::Identifier);
    const std::string_view name = classname == kNoNode ? "" : text(classname);
    // The selection range covers the id, or else the class name, or else the whole object when its
    // head did not parse.
    const uint32_t selected = id != kNoNode ? id : classname != kNoNode ? classname : obj;
    std::vector<uint32_t> members;
    // Only the first child of each ObjectItem counts as a member; an empty item adds nothing.
    for (uint32_t item : children(tree, obj)) {
      if (kind_of(tree, item) != K::ObjectItem) continue;
      const std::vector<uint32_t> inside = children(tree, item);
      if (!inside.empty()) members.push_back(inside.front());
    }
    OutlineSymbol symbol;
    symbol.kind = name == "Value" ? OutlineSymbol::Value : OutlineSymbol::Object;
    symbol.name =
        id == kNoNode ? std::string(name) : std::string(name) + " " + std::string(text(id));
    uint32_t value_attribute = kNoNode;  // a Value's value: its detail
    if (symbol.kind == OutlineSymbol::Value) {
      // Only the first attribute named "value" becomes the detail and is skipped below. Any later
      // attribute with that name still gets its own symbol.
      for (uint32_t member : members) {
        if (attribute_name(member) != "value") continue;
        value_attribute = member;
        const uint32_t value = child_of_kind(tree, member, K::AttrValue);
        if (value != kNoNode) symbol.detail = one_line(text(value));
        break;
      }
    } else if (const uint32_t doc = child_of_kind(tree, obj, K::DocString); doc != kNoNode) {
      const std::vector<std::string_view> lines = docstring_lines(tree, doc);
      if (!lines.empty()) symbol.detail = one_line(lines.front());
    }
    symbol.begin = tree.nodes[obj].begin;
    symbol.end = tree.nodes[obj].end;
    symbol.select_begin = tree.nodes[selected].begin;
    symbol.select_end = tree.nodes[selected].end;
    symbol.parent = parent;
    // The index is taken before the push, and the symbol is pushed before its members are walked.
    // This way, the members' parent index names this symbol.
    const auto index = static_cast<uint32_t>(out.size());
    out.push_back(std::move(symbol));
    for (uint32_t member : members) {
      if (member == value_attribute) continue;
      if (kind_of(tree, member) == K::Object)
        object(member, index);
      else if (kind_of(tree, member) == K::Attribute)
        attribute(member, index);
    }
  }

  void attribute(uint32_t node, uint32_t parent) {
    const uint32_t name = child_of_kind(tree, node, K::Identifier);
    const uint32_t value = child_of_kind(tree, node, K::AttrValue);
    OutlineSymbol symbol;
    symbol.kind = OutlineSymbol::Attribute;
    symbol.name = std::string(text(name));
    if (value != kNoNode) symbol.detail = one_line(text(value));
    symbol.begin = tree.nodes[node].begin;
    symbol.end = tree.nodes[node].end;
    symbol.select_begin = tree.nodes[name].begin;
    symbol.select_end = tree.nodes[name].end;
    symbol.parent = parent;
    const auto index = static_cast<uint32_t>(out.size());
    out.push_back(std::move(symbol));
    if (value != kNoNode) objects_in(value, index);
  }
};

}  // namespace

std::vector<OutlineSymbol> outline(const SyntaxTree& tree) {
  Builder builder{tree, {}};
  // Node 0 is the root. An empty tree has no root, so the outline is empty.
  if (tree.nodes.empty()) return {};
  for (uint32_t node : children(tree, 0))
    if (kind_of(tree, node) == K::Object) builder.object(node, kNoNode);
  return std::move(builder.out);
}

}  // namespace Profile
