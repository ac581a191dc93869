// What each piece of a profile text is, for an editor to colour: read from the syntax tree,
// so it holds on broken text too, and a name is what the grammar made of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax_tree.h"

namespace Profile {

enum class HighlightKind : uint8_t {
  ClassName,        // a part of an object's class name
  DeclaredId,       // the id an object head declares
  DataId,           // the id of an object inside a dictionary, which declares nothing
  Property,         // an attribute name or a dictionary key
  Reference,        // a name used as a value, in arithmetic or in a placeholder
  PlaceholderMark,  // the ${ and } around a placeholder's name
  Keyword,          // true, false
  Number,           // a number operand, its exponent's sign included
  String,           // the literal text of a string, quotes included
  Comment,          // a comment that is no docstring line
  DocComment,       // a comment line of an object's docstring
  Operator,         // + - * / and a factor's sign
};

inline constexpr std::string_view kHighlightKindNames[] = {
    "class-name", "declared-id", "data-id", "property", "reference",   "placeholder-mark",
    "keyword",    "number",      "string",  "comment",  "doc-comment", "operator",
};

struct Highlight {
  uint32_t begin = 0;
  uint32_t end = 0;
  HighlightKind kind{};
  uint32_t node = kNoNode;  // the node it comes from (of merged string pieces, the first)
};

// The highlighted pieces of the tree's text in order; they never overlap, and none holds a
// line break. Punctuation, blanks and text the grammar could not read are left out.
std::vector<Highlight> highlights(const SyntaxTree& tree);

// The names among them alone, DeclaredId and Reference: the ids object heads declare (not in
// dictionaries) and the names used as values, in arithmetic and in placeholders.
std::vector<Highlight> names(const SyntaxTree& tree);

}  // namespace Profile
