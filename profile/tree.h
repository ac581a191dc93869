// The records of the syntax tree. Nodes are built once by the parse and never changed after;
// they are shared through std::shared_ptr, and other structures refer to them by address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Profile {

// Byte span of the source text a node was built from. Default: never set.
struct SourceInfo {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// 1-based line and column (columns count UTF-8 code points).
struct LineInfo {
  uint64_t line = 0;
  uint64_t column = 0;
};

// Positions of both ends of a span; `end` is just past the last byte.
struct LineRange {
  LineInfo begin;
  LineInfo end;
};

// The comment lines that open an object's body.
struct DocString {
  SourceInfo source_info;
  std::vector<std::string> lines;
};

struct ReferenceNode {
  SourceInfo source_info;
  std::string reference;
};

// Arithmetic that uses at least one reference, kept as its source text.
struct NumericExpressionNode {
  SourceInfo source_info;
  std::string value;
  std::vector<std::shared_ptr<ReferenceNode>> references;
};

// Literal text, or a `${name}` placeholder.
using Fragment = std::variant<std::string, std::shared_ptr<ReferenceNode>>;

// A string literal with at least one placeholder: fragments alternate text, reference, text...
struct StringExpressionNode {
  SourceInfo source_info;
  std::vector<Fragment> fragments;
};

struct ObjectNode;
struct ListNode;
struct DictNode;

// The value of an attribute, list item or dictionary entry. The order of the alternatives is
// fixed: the writers and the Python conversion dispatch on the index.
using Value = std::variant<std::shared_ptr<ObjectNode>,             // 0
                           std::shared_ptr<ReferenceNode>,          // 1
                           std::shared_ptr<NumericExpressionNode>,  // 2
                           std::shared_ptr<StringExpressionNode>,   // 3
                           std::shared_ptr<ListNode>,               // 4
                           std::shared_ptr<DictNode>,               // 5
                           bool,                                    // 6
                           int64_t,                                 // 7
                           double,                                  // 8
                           std::string>;                            // 9

struct ListNode {
  SourceInfo source_info;
  std::vector<Value> items;
};

struct KeyVal {
  std::string key;
  Value value;
};

struct DictNode {
  SourceInfo source_info;
  std::vector<KeyVal> items;
};

struct AttributeNode {
  SourceInfo source_info;
  SourceInfo value_source_info;
  std::string name;
  Value value;
};

struct ObjectNode {
  SourceInfo source_info;
  DocString docstring;
  std::string classname;
  std::string id;
  std::vector<std::shared_ptr<ObjectNode>> children;
  std::vector<std::shared_ptr<AttributeNode>> attributes;
};

}  // namespace Profile
