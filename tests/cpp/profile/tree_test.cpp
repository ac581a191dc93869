// Every node kind the parse builds, with the text each span covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "profile/arena.h"
#include "profile/parse.h"
#include "tree_access.h"

namespace Profile {
namespace {

using testing::attribute;
using testing::text_of;
using testing::value_of;

// Reads the node a value holds when the test knows its kind; get throws std::bad_variant_access on
// any other alternative, as ReadAsAVariant shows, so a wrong kind ends the test with that
// exception.
template <typename T>
const T& node(const Value& v) {
  return *get<T*>(v);
}

// One profile with a case for each kind of span: a docstring split by a blank line, a
// parenthesised value, a comment between name and colon, an expression across a line break, a
// template with spaces in its placeholder, a list, a dictionary with a bare and a quoted key, an
// object as a value, and a child with a signed expression.
const char* const kProfile =
    "Root r {  # doc one\n"
    "\n"
    "  # doc two\n"
    "  a: (x)\n"
    "  b  # before the colon\n"
    "  : x +\n"
    "    1\n"
    "  c: \"t${ y }u\"\n"
    "  d: [1, 2]\n"
    "  e: {k: 1, \"k\": 2}\n"
    "  f: Child c1 { }\n"
    "  Nested n { g: -z }\n"
    "}\n";

TEST(TreeSpans, EachSpanCoversItsText) {
  ParsedProfile p = parse(kProfile);
  const ObjectNode& root = *p.root;
  // Nested is the root's only child, because Child c1 stands as the value of f and is reached
  // through that attribute, not through children().
  const ObjectNode& nested = *root.children().at(0);
  struct Row {
    const char* what;
    SourceInfo span;
    std::string_view text;
  };
  // The root span stops at the closing brace, so it is the text without its final newline. The
  // docstring span starts at the spaces after the brace and keeps each comment line's newline. The
  // span of b runs from its name through the comment to the end of its value.
  const Row rows[] = {
      {"object", root.source_info, std::string_view(kProfile).substr(0, p.source.size() - 1)},
      {"docstring", root.docstring()->source_info, "  # doc one\n\n  # doc two\n"},
      {"attribute", attribute(root, "a").source_info, "a: (x)"},
      {"parenthesised value", value_source_info(attribute(root, "a")), "(x)"},
      {"reference in parentheses", node<ReferenceNode>(attribute(root, "a").value).source_info,
       "x"},
      {"attribute with comment before colon", attribute(root, "b").source_info,
       "b  # before the colon\n  : x +\n    1"},
      {"expression value", value_source_info(attribute(root, "b")), "x +\n    1"},
      {"expression", node<NumericExpressionNode>(attribute(root, "b").value).source_info,
       "x +\n    1"},
      {"expression reference",
       node<NumericExpressionNode>(attribute(root, "b").value).references().at(0)->source_info,
       "x"},
      {"template", node<StringExpressionNode>(attribute(root, "c").value).source_info,
       "\"t${ y }u\""},
      {"placeholder reference",
       std::get<ReferenceNode*>(
           node<StringExpressionNode>(attribute(root, "c").value).fragments().at(1))
           ->source_info,
       "y"},
      {"list", node<ListNode>(attribute(root, "d").value).source_info, "[1, 2]"},
      {"dict", node<DictNode>(attribute(root, "e").value).source_info, "{k: 1, \"k\": 2}"},
      {"object value", node<ObjectNode>(attribute(root, "f").value).source_info, "Child c1 { }"},
      {"child object", nested.source_info, "Nested n { g: -z }"},
      {"signed expression", node<NumericExpressionNode>(attribute(nested, "g").value).source_info,
       "-z"},
  };
  // Each row carries its label, so a failing comparison names the span it concerns.
  for (const Row& row : rows) {
    EXPECT_EQ(text_of(p.source, row.span), row.text) << row.what;
  }
  // The expression keeps its text as written, line break and indentation included.
  EXPECT_EQ(node<NumericExpressionNode>(attribute(root, "b").value).value, "x +\n    1");
}

// Walks every node and checks that its span lies inside its parent's.
void expect_nested(const Value& v, SourceInfo parent);

// Containment is inclusive at both ends, so a child with its parent's exact span passes; for
// parent {0, 10}, a child {4, 3} ends at 7 and passes, while {4, 7} ends at 11 and fails.
void expect_inside(SourceInfo child, SourceInfo parent) {
  EXPECT_GE(child.offset, parent.offset);
  EXPECT_LE(child.offset + child.length, parent.offset + parent.length);
}

// There are three levels per attribute: the attribute lies inside its object, its value span
// inside the attribute, and the value's nodes inside the value span.
void expect_nested(const ObjectNode& o, SourceInfo parent) {
  expect_inside(o.source_info, parent);
  for (const auto& child : o.children()) expect_nested(*child, o.source_info);
  for (const auto& a : o.attributes()) {
    expect_inside(a->source_info, o.source_info);
    expect_inside(value_source_info(*a), a->source_info);
    expect_nested(a->value, value_source_info(*a));
  }
}

// Only objects, references, numeric expressions, lists and dictionaries are checked here; a
// template or a scalar matches none of the branches and passes unchecked.
void expect_nested(const Value& v, SourceInfo parent) {
  if (auto o = get_if<ObjectNode*>(&v)) expect_nested(**o, parent);
  if (auto r = get_if<ReferenceNode*>(&v)) {
    expect_inside((*r)->source_info, parent);
  }
  if (auto n = get_if<NumericExpressionNode*>(&v)) {
    expect_inside((*n)->source_info, parent);
    for (const auto& r : (*n)->references()) expect_inside(r->source_info, (*n)->source_info);
  }
  if (auto l = get_if<ListNode*>(&v)) {
    expect_inside((*l)->source_info, parent);
    for (const auto& item : (*l)->items()) expect_nested(item, (*l)->source_info);
  }
  if (auto d = get_if<DictNode*>(&v)) {
    expect_inside((*d)->source_info, parent);
    for (const auto& kv : (*d)->items()) expect_nested(kv.value, (*d)->source_info);
  }
}

TEST(TreeSpans, ChildSpansNestInsideParents) {
  ParsedProfile p = parse(kProfile);
  // The root's parent is the whole source, trailing newline included.
  expect_nested(*p.root, SourceInfo{0, p.source.size()});
}

TEST(TreeDefaults, ObjectWithoutDocstringOrId) {
  ParsedProfile p = parse("A {\n  x: 1\n}\n");
  EXPECT_TRUE(p.root->docstring()->lines.empty());
  // The empty docstring has span {0, 0}, not the object's position.
  EXPECT_EQ(p.root->docstring()->source_info.offset, 0u);
  EXPECT_EQ(p.root->docstring()->source_info.length, 0u);
  EXPECT_EQ(p.root->id, "");
}

TEST(TreeValues, EachTextGivesItsValueAlternative) {
  struct Row {
    const char* text;
    size_t index;
  };
  // Indices as these rows use them: 0 object, 1 reference, 2 numeric expression, 3 template, 4
  // list, 5 dictionary, 6 boolean, 7 integer, 8 float, 9 plain text. Parentheses and a unary plus
  // leave a bare reference, a minus makes an expression, and 2 * 3 comes back as the integer
  // alternative.
  const Row rows[] = {
      {"B { }", 0}, {"a", 1},     {"a + 1", 2}, {"\"${a}\"", 3},  {"[]", 4},      {"{}", 5},
      {"true", 6},  {"1", 7},     {"1.0", 8},   {"\"plain\"", 9}, {"(a)", 1},     {"+a", 1},
      {"-a", 2},    {"2 * 3", 7}, {"\"\"", 9},  {"{ a: 1 }", 5},  {"[B { }]", 4}, {"false", 6},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(value_of(row.text).index(), row.index) << row.text;
  }
}

// An object, a list and a dictionary each hold their parts after their record: every part
// reads back as written, whatever the others around it (a docstring between an odd number of
// children and the attributes, say).
TEST(TreeRecords, PartsReadBackAsWritten) {
  Arena arena;
  const DocString doc{{3, 4}, {}};
  // These loops build every combination of zero to three children, with and without a docstring,
  // and zero to two attributes: 24 objects, so each part is read back after every mix of the parts
  // stored before it.
  for (size_t children = 0; children <= 3; ++children) {
    for (const DocString* docstring : {static_cast<const DocString*>(nullptr), &doc}) {
      for (size_t attributes = 0; attributes <= 2; ++attributes) {
        const std::string what =
            std::to_string(children) + (docstring ? " doc " : " ") + std::to_string(attributes);
        std::vector<ObjectNode*> kids;
        for (size_t i = 0; i < children; ++i)
          kids.push_back(testing::make_object(arena, {i, 1}, "K", ""));
        std::vector<AttributeNode> attribute_records;
        // Each attribute holds its own index as its value, so a part read from the wrong place
        // shows up as a wrong number.
        for (size_t i = 0; i < attributes; ++i)
          attribute_records.push_back({{i, 1}, 0, "a", Value(static_cast<int64_t>(i))});
        const ObjectNode* o =
            testing::make_object(arena, {1, 2}, "C", "i", kids, attribute_records, docstring);
        EXPECT_EQ(o->children(), kids) << what;
        EXPECT_EQ(o->docstring()->source_info.offset, docstring ? 3u : 0u) << what;
        // Without a docstring, the object reports the shared kNoDocString, whose offset is 0.
        EXPECT_EQ(o->docstring() == &kNoDocString, docstring == nullptr) << what;
        ASSERT_EQ(o->attributes().size(), attributes) << what;
        for (size_t i = 0; i < attributes; ++i)
          EXPECT_EQ(o->attributes()[i]->value, Value(static_cast<int64_t>(i))) << what;
        // The id is checked after the parts, so storing parts after the record must leave the id
        // as given.
        EXPECT_EQ(std::string_view(o->id), "i") << what;
      }
    }
  }
  DictNode* dict = testing::make_dict(arena, {{"k", Value(int64_t{1})}, {"l", Value(2.5)}});
  ListNode* list = testing::make_list(arena, {Value(dict), Value(true)});
  EXPECT_EQ(list->items(), (std::vector<Value>{Value(dict), Value(true)}));
  EXPECT_EQ(dict->items()[1].key, "l");
  EXPECT_EQ(dict->items()[1].value, Value(2.5));
  EXPECT_EQ(dict->items()[0].value, Value(int64_t{1}));
}

// Value reads as a variant does: the alternative held, by type or index, and nothing else.
TEST(TreeValues, ReadAsAVariant) {
  Arena arena;
  ListNode* list = testing::make_list(arena, {});
  const std::string text = "some text";
  // Default construction holds alternative 0, a null ObjectNode pointer; the other values sit at
  // index 4 (list), 6, 7, 8 and 9 (text).
  const Value values[] = {Value{},     Value{list},
                          Value{true}, Value{int64_t{-7}},
                          Value{2.5},  Value{std::string_view(text)}};
  EXPECT_EQ(values[0].index(), 0u);
  EXPECT_EQ(get<ObjectNode*>(values[0]), nullptr);
  EXPECT_EQ(get<4>(values[1]), list);
  EXPECT_TRUE(get<bool>(values[2]));
  EXPECT_EQ(get<int64_t>(values[3]), -7);
  EXPECT_EQ(get<double>(values[4]), 2.5);
  // The text is held as a view into text's buffer, not copied, so the string must outlive the
  // values.
  EXPECT_EQ(get<std::string_view>(values[5]).data(), text.data());
  EXPECT_EQ(get<std::string_view>(values[5]), "some text");
  EXPECT_EQ(*get_if<std::string_view>(&values[5]), "some text");
  EXPECT_FALSE(get_if<std::string_view>(&values[3]).has_value());
  EXPECT_FALSE(get_if<int64_t>(&values[4]).has_value());
  // For a wrong alternative, and for a null Value pointer, get_if gives an empty result rather
  // than throwing.
  EXPECT_FALSE(get_if<int64_t>(static_cast<const Value*>(nullptr)).has_value());
  EXPECT_EQ(*get_if<4>(&values[1]), list);
  // A text's length shares its word with the other alternatives' tags: the longest text is
  // held as one, a longer one refused (neither is read).
  const std::string_view longest(text.data(), Value::kMaxText);
  EXPECT_EQ(Value{longest}.index(), 9u);
  EXPECT_EQ(get<9>(Value{longest}).size(), Value::kMaxText);
  // The length check runs in the constructor, so the oversized view throws std::length_error
  // before any Value exists.
  EXPECT_THROW(Value(std::string_view(text.data(), Value::kMaxText + 1)), std::length_error);
  EXPECT_THROW(get<double>(values[3]), std::bad_variant_access);
  EXPECT_THROW(get<9>(values[0]), std::bad_variant_access);
  EXPECT_TRUE(holds_alternative<ListNode*>(values[1]));
  EXPECT_FALSE(holds_alternative<DictNode*>(values[1]));
  // Equal only within one alternative: false is not a null node, 0 not 0.0.
  EXPECT_EQ(values[5], Value{std::string_view("some text")});
  EXPECT_NE(Value{false}, Value{});
  EXPECT_NE(Value{int64_t{0}}, Value{0.0});
  EXPECT_EQ(Value{"c"}.index(), 9u);  // a character pointer is a text, not a boolean
  std::vector<std::string> seen;
  // The generic lambda sees each held type: pointers become node or null, text is copied, and
  // numbers go through std::to_string, so true gives 1 and 2.5 gives 2.500000.
  for (const Value& value : values) {
    seen.push_back(visit(
        [](auto held) -> std::string {
          if constexpr (std::is_same_v<decltype(held), std::string_view>)
            return std::string(held);
          else if constexpr (std::is_pointer_v<decltype(held)>)
            return held ? "node" : "null";
          else
            return std::to_string(held);
        },
        value));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"null", "node", "1", "-7", "2.500000", "some text"}));
}

}  // namespace
}  // namespace Profile
