// The records of the syntax tree. Nodes are built once by the parse, in the arena of the
// profile they belong to, and never changed after; links between them are plain pointers,
// texts are views (slices of the source, or arena copies), sequences are spans over arena
// memory. Everything here is trivially destructible: the arena frees it all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace Profile {

// A sequence of the tree: a read-only view over arena memory.
template <typename T>
struct Items {
  const T* data = nullptr;
  size_t count = 0;

  Items() = default;
  Items(std::span<T> items) : data(items.data()), count(items.size()) {}

  const T* begin() const { return data; }
  const T* end() const { return data + count; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const T& operator[](size_t i) const { return data[i]; }
  const T& front() const { return data[0]; }
  const T& back() const { return data[count - 1]; }
  // Element-wise equality with any sequence (a vector of strings, say).
  template <typename Range>
  bool operator==(const Range& other) const requires requires {
    other.size();
    other.begin();
  }
  {
    if (other.size() != count) return false;
    auto it = other.begin();
    for (const T& item : *this) {
      if (!(item == *it++)) return false;
    }
    return true;
  }

  const T& at(size_t i) const {
    if (i >= count) throw std::out_of_range("tree item index out of range");
    return data[i];
  }
};

// The longest text a parse takes: every span of its tree fits in 32 bits, which keeps the
// records small (a tree takes several times the size of its text).
inline constexpr uint64_t kMaxSourceSize = UINT32_MAX;

// Byte span of the source text a node was built from. Default: never set.
struct SourceInfo {
  uint32_t offset = 0;
  uint32_t length = 0;

  constexpr SourceInfo() = default;
  // Spans come from texts of at most kMaxSourceSize bytes (the parse entries refuse longer).
  constexpr SourceInfo(uint64_t offset, uint64_t length)
      : offset(static_cast<uint32_t>(offset)), length(static_cast<uint32_t>(length)) {}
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
  Items<std::string_view> lines;
};

struct ReferenceNode {
  SourceInfo source_info;
  std::string_view reference;
};

// Arithmetic that uses at least one reference, kept as its source text.
struct NumericExpressionNode {
  SourceInfo source_info;
  std::string_view value;
  Items<ReferenceNode*> references;
};

// Literal text, or a `${name}` placeholder.
using Fragment = std::variant<std::string_view, ReferenceNode*>;

// A string literal with at least one placeholder: fragments alternate text, reference, text...
struct StringExpressionNode {
  SourceInfo source_info;
  Items<Fragment> fragments;
};

struct ObjectNode;
struct ListNode;
struct DictNode;

// The value of an attribute, list item or dictionary entry. The order of the alternatives is
// fixed: the writers and the Python conversion dispatch on the index.
using Value = std::variant<ObjectNode*,             // 0
                           ReferenceNode*,          // 1
                           NumericExpressionNode*,  // 2
                           StringExpressionNode*,   // 3
                           ListNode*,               // 4
                           DictNode*,               // 5
                           bool,                    // 6
                           int64_t,                 // 7
                           double,                  // 8
                           std::string_view>;       // 9

struct ListNode {
  SourceInfo source_info;
  Items<Value> items;
};

struct KeyVal {
  std::string_view key;
  Value value;
};

struct DictNode {
  SourceInfo source_info;
  Items<KeyVal> items;
};

struct AttributeNode {
  SourceInfo source_info;
  SourceInfo value_source_info;
  std::string_view name;
  Value value;
};

struct ObjectNode {
  SourceInfo source_info;
  DocString docstring;
  std::string_view classname;
  std::string_view id;
  Items<ObjectNode*> children;
  Items<AttributeNode*> attributes;
};

}  // namespace Profile
