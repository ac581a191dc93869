// The id tables filled after parsing, and the problems the walk reports.
#include "profile/id_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "profile/diagnostics.h"
#include "profile/parse.h"
#include "tree_access.h"

namespace Profile {
namespace {

// Returns the ProfileError message of a rejected text, or "parsed" when parse accepts it.
std::string errors_of(const std::string& text) {
  try {
    parse(text);
  } catch (const ProfileError& e) {
    return e.what();
  }
  return "parsed";
}

TEST(IdTableErrors, MessagesPositionsAndWalkOrder) {
  struct Row {
    const char* what;
    const char* text;
    const char* expected;
  };
  // Every message starts with this summary; each problem follows on its own line as line:column,
  // both counted from 1.
  const char* const summary = "Error assembling object ID information";
  const Row rows[] = {
      {"nested repeat points at the nested object", "A a {\n  B a { }\n}",
       "\n2:3 Object id 'a' was declared multiple times"},
      {"three declarations give two lines", "A {\n B x {}\n C x {}\n D x {}\n}",
       "\n3:2 Object id 'x' was declared multiple times"
       "\n4:2 Object id 'x' was declared multiple times"},
      {"children are visited before attribute values", "A {\n v: B x {}\n C x {}\n}",
       "\n2:5 Object id 'x' was declared multiple times"},
      {"Value without id", "A {\n Value { value: 1 }\n}", "\n2:2 Value object is missing id"},
      {"Value without value attribute", "A {\n Value v { values: 1 }\n}",
       "\n2:2 Value object 'v' is missing 'value' attribute"},
      {"Value with neither gives two lines", "Value {}",
       "\n1:1 Value object is missing id\n1:1 Value object '' is missing 'value' attribute"},
      {"objects in lists, also nested lists, are visited", "A {\n l: [[B x {}], B x {}]\n}",
       "\n2:16 Object id 'x' was declared multiple times"},
      {"Value objects in lists are checked", "A {\n l: [Value {}]\n}",
       "\n2:6 Value object is missing id\n2:6 Value object '' is missing 'value' attribute"},
      {"positions count code points", "A {\n C x {}\n s: \"\xC3\xA9\xC3\xA9\" B x {}\n}",
       "\n3:10 Object id 'x' was declared multiple times"},
      {"all problems are collected in walk order",
       "A {\n B x {}\n v: Value {}\n C x {\n  Value y {}\n }\n}",
       "\n4:2 Object id 'x' was declared multiple times"
       "\n5:3 Value object 'y' is missing 'value' attribute"
       "\n3:5 Value object is missing id"
       "\n3:5 Value object '' is missing 'value' attribute"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(errors_of(row.text), std::string(summary) + row.expected) << row.what;
  }
}

// None of these texts breaks a rule checked above; each trailing comment names the rule the text
// stays outside.
TEST(IdTableErrors, NoProblemOutsideTheRules) {
  const char* const rows[] = {
      "A { d: {k: B x {}, j: B x {}} B x {} }",  // objects in dictionaries are not visited
      "A { d: {k: Value {}} }",                  // nor checked
      "A { value x { } }",                       // only "Value" is a Value object
      "A { a.Value x { } }",                     // ...written exactly
      "A { Value v { value: 1 value: 2 } }",     // a repeated attribute is not reported here
      "A { Value v { x: 1 // c\n value: 2 } B w {} }",
  };
  for (const char* text : rows) EXPECT_EQ(errors_of(text), "parsed") << text;
}

TEST(IdTables, TablesOfAValidProfile) {
  // Worked set: objects collects every id outside dictionaries, lowercase value included. values
  // holds only the Value objects that have a value attribute, here n and m. hidden, inside the
  // dictionary, is in neither table.
  ParsedProfile p = parse(
      "A root {\n"
      "  C x { }\n"
      "  Value n { other: 1 value: 2 value: 3 }\n"
      "  l: [Value m { value: 4 }]\n"
      "  value low { }\n"
      "  d: {k: Value hidden { value: 5 }}\n"
      "}\n");
  const ObjectIdInfo& ids = p.id_info;
  std::map<std::string, std::string> objects;
  // Copied into std::map so that the comparison ignores the table's own order.
  for (const auto& [id, object] : ids.objects) objects[std::string(id)] = object->classname;
  EXPECT_EQ(objects,
            (std::map<std::string, std::string>{
                {"root", "A"}, {"x", "C"}, {"n", "Value"}, {"m", "Value"}, {"low", "value"}}));
  ASSERT_EQ(ids.values.size(), 2u);
  // Child 1 is Value n, since child 0 is C x. Its attribute 1 is the first of its two value
  // attributes, so the first one is the one kept.
  EXPECT_EQ(ids.values.at("n"), p.root->children().at(1)->attributes().at(1));
  EXPECT_EQ(get<int64_t>(ids.values.at("m")->value), 4);
  EXPECT_EQ(ids.objects.at("x"), p.root->children().at(0));
}

// Built by hand so that the attribute value stands earlier in the text (offset 10) than the child
// (offset 20). The child is still kept and the value reported, so the walk order decides, not the
// text order.
TEST(IdTables, ChildBeforeAttributeValueIsTheOneKept) {
  Arena arena;
  ObjectNode* child = testing::make_object(arena, {20, 5}, "C", "x");
  ObjectNode* value = testing::make_object(arena, {10, 5}, "C", "x");
  const ObjectNode& root =
      *testing::make_object(arena, {}, "A", "", {child}, {{SourceInfo{}, 0, "v", value}});
  ObjectIdInfo ids;
  std::vector<ErrorLine> errors;
  const std::string text(30, 'a');
  assemble_id_info(root, text, LazyLineIndex(), ids, errors);
  EXPECT_EQ(ids.objects.at("x"), child);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].where.column, 11u);
}

// The table keeps the walk's order and the first entry of a key through every growth; keys
// that share their first eight bytes, or differ only in length, stay apart.
TEST(IdTables, MapKeepsOrderAndFirstEntryThroughGrowth) {
  // 5000 keys share the prefix identifier_; the empty key, "a" and the two-byte "a\0" add keys
  // that differ only in length.
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("identifier_" + std::to_string(i));
  keys.push_back("");
  keys.push_back("a");
  keys.push_back(std::string("a\0", 2));
  // IdMap reads a key through key() and the mapped value through mapped(); try_emplace takes the
  // whole element.
  struct Keyed {
    std::string_view name;
    int value;
    const std::string_view& key() const { return name; }
    int mapped() const { return value; }
  };
  IdMap<Keyed> map;
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(map.try_emplace({keys[i], int(i)}).second);
  for (size_t i = 0; i < keys.size(); ++i) {
    // A second insert of each key with -1 finds the first entry and leaves its value i in place.
    const auto [it, inserted] = map.try_emplace({keys[i], -1});
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->second, int(i));
  }
  ASSERT_EQ(map.size(), keys.size());
  size_t i = 0;
  // Iteration yields the keys in insertion order, each with its first value.
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, keys[i]);
    EXPECT_EQ(value, int(i++));
  }
  EXPECT_EQ(map.at(std::string("a\0", 2)), int(keys.size() - 1));
  // identifier_5000 was never inserted, since the keys stop at 4999, and identifier_ alone is only
  // a prefix of stored keys.
  EXPECT_EQ(map.find("identifier_5000"), map.end());
  EXPECT_FALSE(map.contains("identifier_"));
  EXPECT_THROW(map.at("b"), std::out_of_range);
  const IdMap<Keyed> empty;
  EXPECT_EQ(empty.find(""), empty.end());
}

// Objects without an id, whether children or list items, add nothing to either table.
TEST(IdTables, NoIdsGiveEmptyTables) {
  ParsedProfile p = parse("A { B { } x: [C { }] }");
  EXPECT_TRUE(p.id_info.objects.empty());
  EXPECT_TRUE(p.id_info.values.empty());
}

// Positions come from a line index, so many repeated ids over a long text cost one pass, not
// one scan from the start each. The bound only catches a quadratic walk.
TEST(IdTables, ManyRepeatedIdsOverALongText) {
  const size_t count = 100000;
  std::string text = "A {\n";
  for (size_t i = 0; i < count; ++i) text += "  B same { }\n";
  text += "}\n";
  try {
    parse(text);
    FAIL() << "repeated ids must fail";
  } catch (const ProfileError& e) {
    ASSERT_EQ(e.errors.size(), count - 1);
    EXPECT_EQ(e.errors.back().where.line, count + 1);
    EXPECT_EQ(e.errors.back().where.column, 3u);
  }

  // The walk alone, over a text of 10 MB: one scan from the start per object would take
  // many seconds here.
  const std::string line = std::string(99, 'p') + "\n";
  std::string long_text;
  long_text.reserve(count * line.size());
  Arena arena;
  std::vector<ObjectNode*> children;
  for (size_t i = 0; i < count; ++i) {
    children.push_back(testing::make_object(arena, {long_text.size() + 2, 10}, "C", "same"));
    long_text += line;
  }
  const ObjectNode& root = *testing::make_object(arena, {}, "A", "", children);
  ObjectIdInfo ids;
  std::vector<ErrorLine> errors;
  auto start = std::chrono::steady_clock::now();
  // Only the walk is timed, not the building of the tree.
  assemble_id_info(root, long_text, LazyLineIndex(), ids, errors);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(errors.size(), count - 1);
  EXPECT_EQ(errors.back().where.line, count);
  EXPECT_EQ(errors.back().where.column, 3u);
  EXPECT_LT(seconds, 2.0);
}

}  // namespace
}  // namespace Profile
