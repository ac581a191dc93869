// The records of the syntax tree. Nodes are built once by the parse, in the arena of the
// profile they belong to, and never changed after; links between them are plain pointers,
// texts are views (slices of the source, or arena copies), and a node's sequences follow its
// record in arena memory, read as views. Everything here is trivially destructible: the arena
// frees it all at once.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

#include "arena.h"

namespace Profile {

// A sequence of the tree: a read-only view over arena memory. It takes 12 bytes and needs only
// 4-byte alignment, so it packs beside the 32-bit fields of a record: a count fits 32 bits, as
// each item takes at least a byte of a source of at most kMaxSourceSize bytes.
template <typename T>
struct [[gnu::packed, gnu::aligned(4)]] Items {
  const T* data = nullptr;
  uint32_t count = 0;

  Items() = default;
  Items(std::span<T> items) : data(items.data()), count(static_cast<uint32_t>(items.size())) {}
  Items(const T* data, uint32_t count) : data(data), count(count) {}

  const T* begin() const {
    return data;
  }
  const T* end() const {
    return data + count;
  }
  size_t size() const {
    return count;
  }
  bool empty() const {
    return count == 0;
  }
  const T& operator[](size_t i) const {
    return data[i];
  }
  const T& front() const {
    return data[0];
  }
  const T& back() const {
    return data[count - 1];
  }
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

// Records kept in place, one after another in arena memory, read as a sequence of pointers
// to them (as a sequence of nodes is): an object's attributes, which no other record points to.
template <typename T>
struct [[gnu::packed, gnu::aligned(4)]] Records {
  T* data = nullptr;
  uint32_t count = 0;  // as Items

  struct iterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;

    T* at = nullptr;
    T* operator*() const { return at; }
    iterator& operator++() {
      ++at;
      return *this;
    }
    iterator operator++(int) { return {at++}; }
    bool operator==(const iterator&) const = default;
  };

  Records() = default;
  Records(std::span<T> items) : data(items.data()), count(static_cast<uint32_t>(items.size())) {}

  iterator begin() const {
    return {data};
  }
  iterator end() const {
    return {data + count};
  }
  size_t size() const {
    return count;
  }
  bool empty() const {
    return count == 0;
  }
  T* operator[](size_t i) const {
    return data + i;
  }
  T* front() const {
    return data;
  }
  T* back() const {
    return data + count - 1;
  }
  T* at(size_t i) const {
    if (i >= count) throw std::out_of_range("tree item index out of range");
    return data + i;
  }
};

// The longest text a parse takes: every span of its tree fits in 32 bits, which keeps the
// records small (a tree takes several times the size of its text). Two bytes short of that,
// so that a string's text fits a value's 32-bit tag (see Value).
inline constexpr uint64_t kMaxSourceSize = UINT32_MAX - 2;

// A text of a record (a name, an id, a reference, a line): a slice of the parsed source, or an
// arena copy, kept as a pointer and a 32-bit length in 12 bytes at 4-byte alignment, so records
// pack it beside their 32-bit fields. It reads as the std::string_view it converts to.
struct [[gnu::packed, gnu::aligned(4)]] Text {
  const char* text = nullptr;
  uint32_t text_size = 0;

  Text() = default;
  // Texts are slices of sources of at most kMaxSourceSize bytes (the parse entries refuse
  // longer), as spans are: no check here, which every name of a parse would pay for.
  Text(std::string_view v) : text(v.data()), text_size(static_cast<uint32_t>(v.size())) {}
  Text(const char* v) : Text(std::string_view(v)) {}

  operator std::string_view() const {
    return {text, text_size};
  }
  std::string_view view() const {
    return *this;
  }
  const char* data() const {
    return text;
  }
  size_t size() const {
    return text_size;
  }
  bool empty() const {
    return text_size == 0;
  }
  const char* begin() const {
    return text;
  }
  const char* end() const {
    return text + text_size;
  }
  char front() const {
    return text[0];
  }
  char back() const {
    return text[text_size - 1];
  }
  std::string_view substr(size_t pos, size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }

  // One overload for each kind of text met, so that none is ambiguous with its reversed form.
  friend bool operator==(const Text& a, const Text& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const Text& a, std::string_view b) {
    return a.view() == b;
  }
  friend bool operator==(const Text& a, const char* b) {
    return a.view() == b;
  }
  friend auto operator<=>(const Text& a, const Text& b) {
    return a.view() <=> b.view();
  }
  friend auto operator<=>(const Text& a, std::string_view b) {
    return a.view() <=> b;
  }
};

static_assert(sizeof(Text) == 12 && alignof(Text) == 4);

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
  Items<Text> lines;
};

// The docstring of every object that has none.
inline constexpr DocString kNoDocString{};

struct ReferenceNode {
  SourceInfo source_info;
  Text reference;
};

// Arithmetic that uses at least one reference, kept as its source text; its record is followed
// by the pointers to its references.
struct alignas(8) NumericExpressionNode {
  SourceInfo source_info;
  Text value;

  // An expression in `arena` with `count` references, each given by a call of `next()`, in
  // order.
  template <typename Next>
  static NumericExpressionNode* make(Arena& arena, SourceInfo source_info, Text value, size_t count,
                                     Next&& next) {
    void* memory = arena.allocate(sizeof(NumericExpressionNode) + count * sizeof(ReferenceNode*),
                                  alignof(NumericExpressionNode));
    auto* node = new (memory) NumericExpressionNode(source_info, value, count);
    auto** references = reinterpret_cast<ReferenceNode**>(node + 1);
    for (size_t i = 0; i < count; ++i) references[i] = next();
    return node;
  }

  Items<ReferenceNode*> references() const {
    return {reinterpret_cast<ReferenceNode* const*>(this + 1), count_};
  }

  NumericExpressionNode(const NumericExpressionNode&) = delete;
  NumericExpressionNode& operator=(const NumericExpressionNode&) = delete;

 private:
  NumericExpressionNode(SourceInfo source_info, Text value, size_t count)
      : source_info(source_info), value(value), count_(static_cast<uint32_t>(count)) {}
  uint32_t count_;
};

// Literal text, or a `${name}` placeholder.
using Fragment = std::variant<Text, ReferenceNode*>;

// The fragments of a template string, which alternate text, reference, text...: kept as two
// arrays, the texts and the references, and read as one sequence of Fragment values (stored,
// each Fragment would take 24 bytes).
class Fragments {
 public:
  struct iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = Fragment;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Fragment;

    const Text* texts = nullptr;
    ReferenceNode* const* references = nullptr;
    size_t at = 0;
    Fragment operator*() const {
      if (at % 2 == 0) return texts[at / 2];
      return references[at / 2];
    }
    iterator& operator++() {
      ++at;
      return *this;
    }
    iterator operator++(int) { return {texts, references, at++}; }
    bool operator==(const iterator&) const = default;
  };

  // One more text than references.
  Fragments(const Text* texts, ReferenceNode* const* references, size_t placeholders)
      : texts_(texts), references_(references), count_(2 * placeholders + 1) {}

  iterator begin() const { return {texts_, references_, 0}; }
  iterator end() const { return {texts_, references_, count_}; }
  size_t size() const { return count_; }
  Fragment operator[](size_t i) const { return *iterator{texts_, references_, i}; }
  Fragment at(size_t i) const {
    if (i >= count_) throw std::out_of_range("tree item index out of range");
    return (*this)[i];
  }

 private:
  const Text* texts_;
  ReferenceNode* const* references_;
  size_t count_;
};

// A string literal with at least one placeholder: its record is followed by the pointers to the
// placeholders' references, then the texts around them.
struct alignas(8) StringExpressionNode {
  SourceInfo source_info;

  // A template in `arena` that starts with the text `first`, then has `placeholders`
  // placeholders, each given by a call of `next()` (its `reference` and the `text` after it),
  // in order.
  template <typename Next>
  static StringExpressionNode* make(Arena& arena, SourceInfo source_info, Text first,
                                    size_t placeholders, Next&& next) {
    void* memory =
        arena.allocate(sizeof(StringExpressionNode) + placeholders * sizeof(ReferenceNode*) +
                           (placeholders + 1) * sizeof(Text),
                       alignof(StringExpressionNode));
    auto* node = new (memory) StringExpressionNode(source_info, placeholders);
    auto** references = reinterpret_cast<ReferenceNode**>(node + 1);
    auto* texts = reinterpret_cast<Text*>(references + placeholders);
    new (texts) Text(first);
    for (size_t i = 0; i < placeholders; ++i) {
      const auto placeholder = next();
      references[i] = placeholder.reference;
      new (texts + i + 1) Text(placeholder.text);
    }
    return node;
  }

  Fragments fragments() const {
    auto* references = reinterpret_cast<ReferenceNode* const*>(this + 1);
    return {reinterpret_cast<const Text*>(references + placeholders_), references, placeholders_};
  }

  StringExpressionNode(const StringExpressionNode&) = delete;
  StringExpressionNode& operator=(const StringExpressionNode&) = delete;

 private:
  StringExpressionNode(SourceInfo source_info, size_t placeholders)
      : source_info(source_info), placeholders_(static_cast<uint32_t>(placeholders)) {}
  uint32_t placeholders_;
};

struct ObjectNode;
class Value;
struct KeyVal;
template <typename Item>
struct ItemsNode;
// A list holds values; a dictionary holds entries, each a key and a value.
using ListNode = ItemsNode<Value>;
using DictNode = ItemsNode<KeyVal>;

// The value of an attribute, list item or dictionary entry: one of ten alternatives, read as
// a variant's are (`index`, `get`, `get_if`, `holds_alternative`, `visit`, below). The order
// of the alternatives is fixed: the writers and the Python conversion dispatch on the index.
//   0 ObjectNode*  1 ReferenceNode*  2 NumericExpressionNode*  3 StringExpressionNode*
//   4 ListNode*  5 DictNode*  6 bool  7 int64_t  8 double  9 std::string_view
// It takes 12 bytes at 4-byte alignment, not a variant's 24: eight for the alternative, and a
// 32-bit tag that is a text's length or, in its nine highest codes, the index of any other
// alternative (a text of a tree is a slice of a source of at most kMaxSourceSize bytes, shorter
// than those codes). Values fill the tree's lists, dictionaries and attributes, so their size is
// much of the tree's. Being packed, a value hands out its alternative by value, never by
// reference.
class alignas(4) [[gnu::packed]] Value {
 public:
  // The index of alternative T.
  template <typename T>
  static constexpr size_t index_of() {
    using U = std::remove_cvref_t<T>;
    constexpr bool is[] = {std::is_same_v<U, ObjectNode*>,
                           std::is_same_v<U, ReferenceNode*>,
                           std::is_same_v<U, NumericExpressionNode*>,
                           std::is_same_v<U, StringExpressionNode*>,
                           std::is_same_v<U, ListNode*>,
                           std::is_same_v<U, DictNode*>,
                           std::is_same_v<U, bool>,
                           std::is_same_v<U, int64_t>,
                           std::is_same_v<U, double>,
                           std::is_same_v<U, std::string_view>};
    size_t i = 0;
    while (i < std::size(is) && !is[i]) ++i;
    return i;
  }

  // The tags from here on are the other alternatives'; a text is shorter.
  static constexpr uint32_t kFirstTag = UINT32_MAX - 8;
  static constexpr uint64_t kMaxText = kFirstTag - 1;

  // As a variant's, the default is the first alternative, a null object.
  constexpr Value() : object_(nullptr), tag_(tag(0)) {}
  constexpr Value(ObjectNode* v) : object_(v), tag_(tag(0)) {}
  constexpr Value(ReferenceNode* v) : reference_(v), tag_(tag(1)) {}
  constexpr Value(NumericExpressionNode* v) : expression_(v), tag_(tag(2)) {}
  constexpr Value(StringExpressionNode* v) : template_(v), tag_(tag(3)) {}
  constexpr Value(ListNode* v) : list_(v), tag_(tag(4)) {}
  constexpr Value(DictNode* v) : dict_(v), tag_(tag(5)) {}
  constexpr Value(bool v) : boolean_(v), tag_(tag(6)) {}
  constexpr Value(int64_t v) : integer_(v), tag_(tag(7)) {}
  constexpr Value(double v) : real_(v), tag_(tag(8)) {}
  Value(std::string_view v) : text_(v.data()), tag_(text_size(v.size())) {}
  // A character pointer is a text (it would otherwise convert to bool).
  Value(const char* v) : Value(std::string_view(v)) {}

  constexpr size_t index() const { return tag_ >= kFirstTag ? tag_ - kFirstTag : 9; }

  // The alternative I, which the caller knows is held.
  template <size_t I>
  auto held() const {
    if constexpr (I == 0)
      return object_;
    else if constexpr (I == 1)
      return reference_;
    else if constexpr (I == 2)
      return expression_;
    else if constexpr (I == 3)
      return template_;
    else if constexpr (I == 4)
      return list_;
    else if constexpr (I == 5)
      return dict_;
    else if constexpr (I == 6)
      return boolean_;
    else if constexpr (I == 7)
      return integer_;
    else if constexpr (I == 8)
      return real_;
    else
      return std::string_view(text_, tag_);
  }

  friend bool operator==(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    switch (a.index()) {
      case 6:
        return a.boolean_ == b.boolean_;
      case 7:
        return a.integer_ == b.integer_;
      case 8:
        return a.real_ == b.real_;
      case 9:
        return a.held<9>() == b.held<9>();
      default:
        return a.object_ == b.object_;  // one of the node pointers
    }
  }

 private:
  static constexpr uint32_t tag(uint32_t index) { return kFirstTag + index; }

  static uint32_t text_size(size_t size) {
    if (size > kMaxText) throw std::length_error("text too long for a profile value");
    return static_cast<uint32_t>(size);
  }

  union {
    ObjectNode* object_;
    ReferenceNode* reference_;
    NumericExpressionNode* expression_;
    StringExpressionNode* template_;
    ListNode* list_;
    DictNode* dict_;
    bool boolean_;
    int64_t integer_;
    double real_;
    const char* text_;
  };
  uint32_t tag_;
};

static_assert(sizeof(Value) == 12 && alignof(Value) == 4);
static_assert(kMaxSourceSize <= Value::kMaxText + 7,
              "a string's text, the smallest profile around it taken away, must fit a value");

// The variant operations on a Value, found by argument-dependent lookup (`get<7>(value)`).
// The alternative I, by value. Throws std::bad_variant_access when I is not the alternative
// held.
template <size_t I>
auto get(const Value& value) {
  if (value.index() != I) throw std::bad_variant_access();
  return value.held<I>();
}
template <typename T>
auto get(const Value& value) {
  static_assert(Value::index_of<T>() < 10, "not an alternative of Value");
  return get<Value::index_of<T>()>(value);
}
template <typename T>
constexpr bool holds_alternative(const Value& value) {
  static_assert(Value::index_of<T>() < 10, "not an alternative of Value");
  return value.index() == Value::index_of<T>();
}
// The alternative held in an optional, or none (also for a null value pointer).
template <size_t I>
auto get_if(const Value* value) {
  using T = decltype(value->held<I>());
  return value && value->index() == I ? std::optional<T>(value->held<I>()) : std::nullopt;
}
template <typename T>
auto get_if(const Value* value) {
  static_assert(Value::index_of<T>() < 10, "not an alternative of Value");
  return get_if<Value::index_of<T>()>(value);
}
// Calls `f` with the alternative held.
template <typename F>
decltype(auto) visit(F&& f, const Value& value) {
  switch (value.index()) {
    case 0:
      return f(value.held<0>());
    case 1:
      return f(value.held<1>());
    case 2:
      return f(value.held<2>());
    case 3:
      return f(value.held<3>());
    case 4:
      return f(value.held<4>());
    case 5:
      return f(value.held<5>());
    case 6:
      return f(value.held<6>());
    case 7:
      return f(value.held<7>());
    case 8:
      return f(value.held<8>());
    default:
      return f(value.held<9>());
  }
}

// Lists, dictionaries and objects are each made in one piece, the record followed by what it
// holds, so that it keeps no pointer to its parts: made whole by `make`, which asks for each
// part in turn, read through the accessors. Never copied: the copy would leave its parts
// behind.

struct KeyVal {
  Text key;
  Value value;
};

// A list or a dictionary: the record, then its items.
template <typename Item>
struct ItemsNode {
  SourceInfo source_info;

  // One in `arena` of `count` items, each given by a call of `next()`, in order.
  template <typename Next>
  static ItemsNode* make(Arena& arena, SourceInfo source_info, size_t count, Next&& next) {
    void* memory = arena.allocate(sizeof(ItemsNode) + count * sizeof(Item), alignof(ItemsNode));
    auto* node = new (memory) ItemsNode(source_info, count);
    for (Item& item : node->room()) new (&item) Item(next());
    return node;
  }

  Items<Item> items() const { return {reinterpret_cast<const Item*>(this + 1), count_}; }

  ItemsNode(const ItemsNode&) = delete;
  ItemsNode& operator=(const ItemsNode&) = delete;

 private:
  ItemsNode(SourceInfo source_info, size_t count)
      : source_info(source_info), count_(static_cast<uint32_t>(count)) {}
  std::span<Item> room() { return {reinterpret_cast<Item*>(this + 1), count_}; }
  uint32_t count_;
};

// The value's span is kept as its offset alone: an attribute ends where its value does.
struct AttributeNode {
  SourceInfo source_info;
  uint32_t value_offset = 0;
  Text name;
  Value value;
};

// The span of the attribute's value.
inline SourceInfo value_source_info(const AttributeNode& attribute) {
  const SourceInfo whole = attribute.source_info;
  return {attribute.value_offset, uint64_t{whole.offset} + whole.length - attribute.value_offset};
}

// An object's record is followed by the pointers to its children, its docstring when it has
// one, and its attributes, kept in place.
struct ObjectNode {
  SourceInfo source_info;
  Text classname;
  Text id;

  // An object in `arena` with a copy of `docstring` (none if null), `children` children given
  // by calls of `next_child()` and `attributes` attributes by calls of `next_attribute()`,
  // each in order.
  template <typename NextChild, typename NextAttribute>
  static ObjectNode* make(Arena& arena, SourceInfo source_info, Text classname, Text id,
                          const DocString* docstring, size_t children, NextChild&& next_child,
                          size_t attributes, NextAttribute&& next_attribute) {
    const size_t size = sizeof(ObjectNode) + children * sizeof(ObjectNode*) +
                        (docstring ? sizeof(DocString) : 0) + attributes * sizeof(AttributeNode);
    void* memory = arena.allocate(size, alignof(ObjectNode*));
    auto* object = new (memory)
        ObjectNode(source_info, classname, id, children, docstring != nullptr, attributes);
    auto** child = reinterpret_cast<ObjectNode**>(object + 1);
    for (size_t i = 0; i < children; ++i) child[i] = next_child();
    if (docstring) new (child + children) DocString(*docstring);
    for (AttributeNode* attribute : object->attributes())
      new (attribute) AttributeNode(next_attribute());
    return object;
  }

  Items<ObjectNode*> children() const {
    return {reinterpret_cast<ObjectNode* const*>(this + 1), child_count_};
  }
  // Never null: kNoDocString when the object has none.
  const DocString* docstring() const {
    return has_docstring_ ? reinterpret_cast<const DocString*>(children().end()) : &kNoDocString;
  }
  Records<AttributeNode> attributes() const {
    auto* after = reinterpret_cast<const std::byte*>(children().end()) +
                  (has_docstring_ ? sizeof(DocString) : 0);
    return std::span(reinterpret_cast<AttributeNode*>(const_cast<std::byte*>(after)),
                     attribute_count_);
  }

  ObjectNode(const ObjectNode&) = delete;
  ObjectNode& operator=(const ObjectNode&) = delete;

 private:
  ObjectNode(SourceInfo source_info, Text classname, Text id, size_t children, bool docstring,
             size_t attributes)
      : source_info(source_info),
        classname(classname),
        id(id),
        attribute_count_(static_cast<uint32_t>(attributes)),
        child_count_(static_cast<uint32_t>(children)),
        has_docstring_(docstring) {}

  uint32_t attribute_count_;
  // Fits 31 bits: a child takes at least three bytes of a source of at most kMaxSourceSize.
  uint32_t child_count_ : 31;
  uint32_t has_docstring_ : 1;
};

// The first attribute of `object` named `name`, or null.
inline const AttributeNode* find_attribute(const ObjectNode& object, std::string_view name) {
  for (const AttributeNode* attribute : object.attributes()) {
    if (attribute->name == name) return attribute;
  }
  return nullptr;
}

static_assert(sizeof(AttributeNode) == 36 && sizeof(ObjectNode) == 40 && sizeof(ListNode) == 12 &&
              sizeof(DictNode) == 12 && sizeof(KeyVal) == 24 && sizeof(ReferenceNode) == 20 &&
              sizeof(StringExpressionNode) == 16 && sizeof(NumericExpressionNode) == 24);
// The children's pointers follow the record at their alignment, the other parts at theirs.
static_assert(sizeof(ObjectNode) % alignof(ObjectNode*) == 0 && alignof(DocString) <= 8 &&
              sizeof(DocString) % alignof(AttributeNode) == 0 &&
              alignof(AttributeNode) <= alignof(ObjectNode*));
static_assert(sizeof(ListNode) % alignof(Value) == 0 && sizeof(DictNode) % alignof(KeyVal) == 0);

}  // namespace Profile
