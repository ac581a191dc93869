// The outline of a profile text for an editor: its objects with class and id, their
// attributes, and the objects inside attribute values. Read from the syntax tree, so it holds
// what is around the breaks of text that does not parse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax_tree.h"

namespace Profile {

struct OutlineSymbol {
  enum Kind : uint8_t { Object, Value, Attribute } kind = Object;
  std::string name;             // "Class id" (or the class name alone), or the attribute's name
  std::string detail;           // on one line and shortened: a Value's value, an object's first
                                // docstring line, an attribute's value
  uint32_t begin = 0, end = 0;  // the whole, in bytes
  uint32_t select_begin = 0, select_end = 0;  // its name
  uint32_t parent = kNoNode;                  // the enclosing symbol's index, earlier in order
};

// The symbols in preorder; a Value's `value` attribute is its detail, not a symbol.
std::vector<OutlineSymbol> outline(const SyntaxTree& tree);

}  // namespace Profile
