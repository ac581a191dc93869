#include "profile/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "json_blanks.h"
#include "profile/diagnostics.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/tree.h"

namespace {

struct Case {
  const char* source;
  const char* formatted;
};

// The docstrings of `object` and of every object below it, in order.
void docstrings(const Profile::ObjectNode& object, std::string& out);

void docstrings(const Profile::Value& value, std::string& out) {
  if (const auto object = get_if<Profile::ObjectNode*>(&value)) {
    docstrings(**object, out);
  } else if (const auto list = get_if<Profile::ListNode*>(&value)) {
    for (const Profile::Value& item : (*list)->items()) docstrings(item, out);
  } else if (const auto dict = get_if<Profile::DictNode*>(&value)) {
    for (const Profile::KeyVal& entry : (*dict)->items()) docstrings(entry.value, out);
  }
}

void docstrings(const Profile::ObjectNode& object, std::string& out) {
  out += "[";
  for (std::string_view line : object.docstring()->lines) out.append(line).append("|");
  out += "]";
  for (const Profile::ObjectNode* child : object.children()) docstrings(*child, out);
  for (const Profile::AttributeNode* attribute : object.attributes())
    docstrings(attribute->value, out);
}

// The tree as the JSON shows it (expressions as written) with its docstrings. The formatter
// re-indents the continuation lines of an expression, which changes the blanks next to the line
// breaks in its text (the JSON escapes them as \n and \r): those are left out.
std::string tree_of(const std::string& text) {
  const Profile::ParsedProfile parsed = Profile::parse(text);
  std::string tree = profile_test::without_line_blanks(Profile::to_json_ast(parsed, false));
  docstrings(*parsed.root, tree);
  return tree;
}

// The formatted text is the expected one, formats to itself at the same width and reads as
// the same tree.
void expect_formatted(const std::string& source, const std::string& formatted,
                      int64_t width = Profile::kDefaultLineLength) {
  EXPECT_EQ(Profile::format_text(source, width), formatted) << source << " at " << width;
  EXPECT_EQ(Profile::format_text(formatted, width), formatted) << formatted << " at " << width;
  EXPECT_EQ(tree_of(formatted), tree_of(source)) << source;
}

void expect_table(const Case* first, const Case* last) {
  for (const Case* c = first; c != last; ++c) expect_formatted(c->source, c->formatted);
}

template <size_t N>
void expect_table(const Case (&cases)[N]) {
  expect_table(cases, cases + N);
}

TEST(Format, ObjectLayout) {
  const Case cases[] = {
      // Indentation, one item per line, `name: value`, heads on one line.
      {"A a{x:1 y : 2\n  B   b  {\nz:3}}",
       "A a {\n    x: 1\n    y: 2\n    B b {\n        z: 3\n    }\n}\n"},
      {"\n\n  a.b.C\n  id\n{\n\tx:\n1\n}\n\n\n", "a.b.C id {\n    x: 1\n}\n"},
      // An empty body stays empty, whatever blanks it had.
      {"A {}", "A {}\n"},
      {"A {\n\n}\n", "A {}\n"},
      {"A { B b { } }", "A {\n    B b {}\n}\n"},
      // Blank lines between items kept, runs collapsed, none after `{` or before `}`.
      {"A {\n\n\n  x: 1\n\n\n\n  y: 2\n  z: 3\n\n}\n", "A {\n    x: 1\n\n    y: 2\n    z: 3\n}\n"},
      // Items keep their order: attributes and children as written.
      {"A {\n x: 1\n B {}\n y: 2\n}", "A {\n    x: 1\n    B {}\n    y: 2\n}\n"},
      // Trailing blanks go; one final line break.
      {"A {   \n  x: 1   \n}   \n\n\n", "A {\n    x: 1\n}\n"},
  };
  expect_table(cases);
}

TEST(Format, CommentsStayInTheirPlaces) {
  const Case cases[] = {
      // Before the root, after it, on the last line.
      {"# top\n\n\n// second\nA {}\n# after\n", "# top\n\n// second\nA {}\n# after\n"},
      {"\n\n# top\nA {} # end\n\n\n# last\n", "# top\nA {}  # end\n\n# last\n"},
      // Own-line comments before items and before `}`; trailing comments after items.
      {"A {\n  x: 1 # one\n  # before y\n\n  y: 2    // two\n  # before close\n}\n",
       "A {\n    x: 1  # one\n    # before y\n\n    y: 2  // two\n    # before close\n}\n"},
      // Right after `{`: the docstring, its lines kept to the last blank.
      {"A { # on the brace  \n  #  doc  \n\n x: 1\n}\n",
       "A {  # on the brace  \n    #  doc  \n\n    x: 1\n}\n"},
      {"A {\n\n  # only doc\n}\n", "A {\n    # only doc\n}\n"},
      // Ordinary comments lose the blanks at their end.
      {"A {\n x: 1 #   \n}\n", "A {\n    x: 1  #\n}\n"},
      // Between a name and its value: after the `:`, the value on the next line.
      {"A {\n x # c\n : 1\n}\n", "A {\n    x:  # c\n        1\n}\n"},
      {"A {\n x:\n # own line\n 1\n}\n", "A {\n    x:\n        # own line\n        1\n}\n"},
      {"A {\n x # c\n : // d\n 1\n}\n", "A {\n    x:  # c\n        // d\n        1\n}\n"},
      // In an object head.
      {"A # c\n id {}\n", "A  # c\n    id {}\n"},
      {"A id // c\n{ x: 1 }\n", "A id  // c\n{\n    x: 1\n}\n"},
      // Inside lists and dictionaries: after the opening bracket, around commas, before the
      // closing one. Each keeps its place; the container is written one item per line.
      {"A {\n l: [ # open\n 1 # before comma\n , # after comma\n 2, # t\n # close\n ]\n}\n",
       "A {\n    l: [  # open\n        1,  # before comma\n        # after comma\n"
       "        2,  # t\n        # close\n    ]\n}\n"},
      {"A {\n d: {a: 1, # c\n b # key\n : 2}\n}\n",
       "A {\n    d: {\n        a: 1,  # c\n        b:  # key\n            2,\n    }\n}\n"},
      {"A {\n l: [\n # nothing here\n ]\n}\n", "A {\n    l: [\n        # nothing here\n    ]\n}\n"},
      // Inside a multi-line expression: kept in place, the expression's next line indented.
      {"A {\n Value w { value: 1 }\n x: w +  # why\n   2\n}\n",
       "A {\n    Value w { value: 1 }\n    x: w +  # why\n        2\n}\n"},
      // Markers that are text inside strings.
      {"A { x: \"# not // a comment\" }", "A {\n    x: \"# not // a comment\"\n}\n"},
  };
  expect_table(cases);
}

TEST(Format, LiteralsAndExpressionsKeptAsWritten) {
  const Case cases[] = {
      {"A { x: 0.9 }", "A {\n    x: 0.9\n}\n"},
      {"A { x: 5e-4 }", "A {\n    x: 5e-4\n}\n"},
      {"A { x: 1.E+5 }", "A {\n    x: 1.E+5\n}\n"},
      {"A { x: .5 }", "A {\n    x: .5\n}\n"},
      {"A { x: +3 }", "A {\n    x: +3\n}\n"},
      {"A { x: -0 }", "A {\n    x: -0\n}\n"},
      {"A { x: 00017 }", "A {\n    x: 00017\n}\n"},
      {"A { x: 120*32 }", "A {\n    x: 120*32\n}\n"},
      {"A { x: - ( 1+2 ) / 3 }", "A {\n    x: - ( 1+2 ) / 3\n}\n"},
      {"A { x: a+b*c }", "A {\n    x: a+b*c\n}\n"},
      {"A { x: true y: false }", "A {\n    x: true\n    y: false\n}\n"},
      {"A { x: (true_x) }", "A {\n    x: (true_x)\n}\n"},
      {"A { x: \"\" }", "A {\n    x: \"\"\n}\n"},
      {"A { x: \"a ${ b } c${d}\" }", "A {\n    x: \"a ${ b } c${d}\"\n}\n"},
      {"A { x: \"t\xc3\xa9xt\" }", "A {\n    x: \"t\xc3\xa9xt\"\n}\n"},
      // A name then a class and `{` is an object value; a name then a head with an id is a
      // value and the next item.
      {"A {\n x: a\n B {}\n}", "A {\n    x: a B {}\n}\n"},
      {"A {\n x: a\n B b {}\n}", "A {\n    x: a\n    B b {}\n}\n"},
      // An expression goes on over line breaks.
      {"A {\n x: a\n - 1\n}", "A {\n    x: a\n        - 1\n}\n"},
  };
  expect_table(cases);
}

TEST(Format, ListsAndDictionaries) {
  const Case cases[] = {
      // Written on one line: one line, with one blank after each comma.
      {"A { l: [ 1 ,2,  3 ] }", "A {\n    l: [1, 2, 3]\n}\n"},
      {"A { d: {a:1,\"b c\" : 2} }", "A {\n    d: { a: 1, \"b c\": 2 }\n}\n"},
      {"A { l: [] d: { } e: [ ] }", "A {\n    l: []\n    d: {}\n    e: []\n}\n"},
      {"A { l: [[1, [2]], {a: [3]}, X x {}] }", "A {\n    l: [[1, [2]], { a: [3] }, X x {}]\n}\n"},
      // Written over several lines: one item per line, each with a comma.
      {"A { l: [1,\n 2] }", "A {\n    l: [\n        1,\n        2,\n    ]\n}\n"},
      {"A { d: {\n a: 1 } }", "A {\n    d: {\n        a: 1,\n    }\n}\n"},
      {"A { l: [\n] d: {\n} }", "A {\n    l: []\n    d: {}\n}\n"},
      // Blank lines between items are kept as in object bodies.
      {"A { l: [\n\n 1,\n\n\n 2\n\n] }", "A {\n    l: [\n        1,\n\n        2,\n    ]\n}\n"},
      // A trailing comma keeps a list exploded, also when written on one line.
      {"A { l: [1, 2,] }", "A {\n    l: [\n        1,\n        2,\n    ]\n}\n"},
      {"A { d: {a: 1,} }", "A {\n    d: {\n        a: 1,\n    }\n}\n"},
      // Inner containers decide for themselves.
      {"A { l: [[1, 2],\n [3]] }", "A {\n    l: [\n        [1, 2],\n        [3],\n    ]\n}\n"},
      {"A { l: [[1,\n 2], [3]] }",
       "A {\n    l: [\n        [\n            1,\n            2,\n        ],\n        [3],\n    "
       "]\n}\n"},
      // Objects inside decide as lists do.
      {"A { l: [X x { y: 1 }, 2] }", "A {\n    l: [X x { y: 1 }, 2]\n}\n"},
      {"A { l: [X x {\n y: 1 }, 2] }",
       "A {\n    l: [\n        X x {\n            y: 1\n        },\n        2,\n    ]\n}\n"},
      // A multi-line expression inside a list.
      {"A { l: [a +\n b] }", "A {\n    l: [\n        a +\n            b,\n    ]\n}\n"},
  };
  expect_table(cases);
}

TEST(Format, ObjectsWrittenOnOneLineStayOnOne) {
  const Case cases[] = {
      {"A {\n  Value port { value: 8443 } // TLS port\n}\n",
       "A {\n    Value port { value: 8443 }  // TLS port\n}\n"},
      {"A {\n Value force {value:120}\n}", "A {\n    Value force { value: 120 }\n}\n"},
      {"A {\n B b { x: 1  y: [1,2] C c { } d: {k:1} }\n}",
       "A {\n    B b { x: 1 y: [1, 2] C c {} d: { k: 1 } }\n}\n"},
      {"A {\n g: robot.Gripper { force: f * 9.81 }\n}",
       "A {\n    g: robot.Gripper { force: f * 9.81 }\n}\n"},
      // Written over several lines, head included: one item per line.
      {"A {\n B b { x: 1\n }\n}", "A {\n    B b {\n        x: 1\n    }\n}\n"},
      {"A {\n B\n b { x: 1 }\n}", "A {\n    B b {\n        x: 1\n    }\n}\n"},
      // A list inside that must be exploded explodes the object too.
      {"A {\n B b { l: [1,] }\n}",
       "A {\n    B b {\n        l: [\n            1,\n        ]\n    }\n}\n"},
      // The root is the file's body: one item per line.
      {"A { x: 1 B b { y: 2 } }", "A {\n    x: 1\n    B b { y: 2 }\n}\n"},
  };
  expect_table(cases);
}

TEST(Format, ACommentBeforeTheBraceKeepsTheBodyInPlace) {
  const Case cases[] = {
      {"A {\n Value port // c\n { value: 1 }\n}\n",
       "A {\n    Value port  // c\n    {\n        value: 1\n    }\n}\n"},
      {"A {\n g: G # c\n { x: 1 }\n}\n", "A {\n    g: G  # c\n    {\n        x: 1\n    }\n}\n"},
      {"A # c\n id # d\n{}\n", "A  # c\n    id  # d\n{}\n"},
      {"A # c\n id { x: 1 }\n", "A  # c\n    id {\n    x: 1\n}\n"},
  };
  expect_table(cases);
}

TEST(Format, ContinuationLinesOfAnExpressionAreIndentedOnceMore) {
  const Case cases[] = {
      {"A {\n x: a +\n b\n}", "A {\n    x: a +\n        b\n}\n"},
      {"A {\n x: 1 +\n 2\n}", "A {\n    x: 1 +\n        2\n}\n"},
      {"A {\n B b {\n  x: (a\n+ b)\n  * c\n }\n}",
       "A {\n    B b {\n        x: (a\n            + b)\n            * c\n    }\n}\n"},
      // Blanks at the ends of its lines go; a blank line stays empty.
      {"A {\n x: a +   \n\n   b\n}", "A {\n    x: a +\n\n        b\n}\n"},
      // Its comments stay where they are, but for the blanks at their ends.
      {"A {\n x: a + # one  \n # own line\n b\n}",
       "A {\n    x: a + # one\n        # own line\n        b\n}\n"},
      // After a comment that moved the value to the next line, and as a dictionary entry.
      {"A {\n x: # c\n a +\n b\n}", "A {\n    x:  # c\n        a +\n        b\n}\n"},
      {"A { d: {k: a\n - b} }", "A {\n    d: {\n        k: a\n            - b,\n    }\n}\n"},
      {"A {\r\n x: a\r\n  - b\r\n}\r\n", "A {\r\n    x: a\r\n        - b\r\n}\r\n"},
  };
  expect_table(cases);
}

// From a comment `fmt: off` on a line of its own to one `fmt: on` among the same items, or to
// the end of the object or file, lines stay as written.
TEST(Format, FmtOffKeepsLinesAsWritten) {
  const Case cases[] = {
      {"A {\n  x:1\n      # fmt: off\n  m: [1,0,\n      0,1]   # kept   \n # fmt: on\n  y:2\n}\n",
       "A {\n    x: 1\n      # fmt: off\n  m: [1,0,\n      0,1]   # kept   \n # fmt: on\n    y: "
       "2\n}\n"},
      {"A {\n//fmt:off\n x:1\n//   fmt: on  \n x:2\n}\n",
       "A {\n//fmt:off\n x:1\n//   fmt: on  \n    x: 2\n}\n"},
      // Blank lines around a region are laid out as elsewhere, those inside kept.
      {"A {\n x:1\n\n\n # fmt: off\n y:  2\n\n\n\n z:3\n # fmt: on\n\n\n z:3\n}",
       "A {\n    x: 1\n\n # fmt: off\n y:  2\n\n\n\n z:3\n # fmt: on\n\n    z: 3\n}\n"},
      // Without `fmt: on`: to the end of the object, whose `}` is laid out.
      {"A {\n B b {\n  # fmt: off\n  x:1   }\n y:2\n}\n",
       "A {\n    B b {\n  # fmt: off\n  x:1\n    }\n    y: 2\n}\n"},
      {"# fmt: off\nA {x:1\n  y:2}   \n\n", "# fmt: off\nA {x:1\n  y:2}\n"},
      // `fmt: on` ends a region only among the same items: not inside an object of the
      // region, nor after the end of the object the region is in.
      {"A {\n # fmt: off\n B b {\n  # fmt: on\n  x:1 }\n y:2\n}\n",
       "A {\n # fmt: off\n B b {\n  # fmt: on\n  x:1 }\n y:2\n}\n"},
      {"A {\n B b {\n # fmt: off\n  x:1\n }\n # fmt: on\n y:2\n}",
       "A {\n    B b {\n # fmt: off\n  x:1\n    }\n    # fmt: on\n    y: 2\n}\n"},
      // Ordinary comments: `fmt: on` alone, `fmt: off` after an item or inside a list.
      {"A {\n  # fmt: on\n x:1\n}", "A {\n    # fmt: on\n    x: 1\n}\n"},
      {"A {\n x:1 # fmt: off\n y:2\n}", "A {\n    x: 1  # fmt: off\n    y: 2\n}\n"},
      {"A {\n l: [\n # fmt: off\n 1,2\n ]\n}",
       "A {\n    l: [\n        # fmt: off\n        1,\n        2,\n    ]\n}\n"},
      // The line breaks of the file, CR or CR LF.
      {"A {\r x:1\r # fmt: off\r y:  2\r # fmt: on\r}",
       "A {\r    x: 1\r # fmt: off\r y:  2\r # fmt: on\r}\r"},
      {"A {\r\n x:1\r\n # fmt: off\r\n y:  2\r\n}",
       "A {\r\n    x: 1\r\n # fmt: off\r\n y:  2\r\n}\r\n"},
  };
  expect_table(cases);
}

// A line of 100 columns (code points) stays; one more and the list is exploded.
TEST(Format, ListsFitInOneHundredColumns) {
  // `    l: ["` and `"]` take 11 columns.
  for (const std::string& content : {std::string(89, 'x'), std::string(88, 'x') + "\xc3\xa9"}) {
    const std::string fits = "A {\n    l: [\"" + content + "\"]\n}\n";
    expect_formatted(fits, fits);
    expect_formatted("A {\n    l: [\"" + content + "x\"]\n}\n",
                     "A {\n    l: [\n        \"" + content + "x\",\n    ]\n}\n");
  }
  // In an exploded list the comma after an item counts: `        ["`, `"]` and `,` take 13.
  const std::string fits(87, 'y');
  expect_formatted("A { l: [\n[\"" + fits + "\"]] }",
                   "A {\n    l: [\n        [\"" + fits + "\"],\n    ]\n}\n");
  const std::string longer(88, 'y');
  expect_formatted("A { l: [\n[\"" + longer + "\"]] }", "A {\n    l: [\n        [\n            \"" +
                                                            longer + "\",\n        ],\n    ]\n}\n");
}

// The width decides alone: the same text at each width, a line of exactly the width stays.
TEST(Format, OneLineLayoutsFitInTheLineLength) {
  const struct {
    int64_t width;
    const char* source;
    const char* formatted;
  } cases[] = {
      // `    l: [1, 2, 3]` takes 16 columns.
      {100, "A { l: [1, 2, 3] }", "A {\n    l: [1, 2, 3]\n}\n"},
      {16, "A { l: [1, 2, 3] }", "A {\n    l: [1, 2, 3]\n}\n"},
      {15, "A { l: [1, 2, 3] }", "A {\n    l: [\n        1,\n        2,\n        3,\n    ]\n}\n"},
      // `    d: { a: 1, b: 2 }` takes 21.
      {21, "A { d: {a: 1, b: 2} }", "A {\n    d: { a: 1, b: 2 }\n}\n"},
      {20, "A { d: {a: 1, b: 2} }", "A {\n    d: {\n        a: 1,\n        b: 2,\n    }\n}\n"},
      // Inner lists decide for themselves, their comma counted: `        [1, 2],` takes 15.
      {19, "A { l: [[1, 2], [3]] }", "A {\n    l: [\n        [1, 2],\n        [3],\n    ]\n}\n"},
      {14, "A { l: [[1, 2], [3]] }",
       "A {\n    l: [\n        [\n            1,\n            2,\n        ],\n        [3],\n    "
       "]\n}\n"},
      // Objects too: `    B b { x: 1 }` takes 16 columns, `        B b { x: 1 },` 21.
      {16, "A { B b { x: 1 } }", "A {\n    B b { x: 1 }\n}\n"},
      {15, "A { B b { x: 1 } }", "A {\n    B b {\n        x: 1\n    }\n}\n"},
      {21, "A { l: [\nB b { x: 1 }] }", "A {\n    l: [\n        B b { x: 1 },\n    ]\n}\n"},
      {20, "A { l: [\nB b { x: 1 }] }",
       "A {\n    l: [\n        B b {\n            x: 1\n        },\n    ]\n}\n"},
      // Narrower than any line: every non-empty container one item per line.
      {1, "A { l: [[3], []] d: {} }",
       "A {\n    l: [\n        [\n            3,\n        ],\n        [],\n    ]\n    d: {}\n}\n"},
  };
  for (const auto& c : cases) expect_formatted(c.source, c.formatted, c.width);

  // The widest width keeps a list of 320 columns on one line: `    l: ["` and `"]` take 11.
  const std::string widest = "A {\n    l: [\"" + std::string(309, 'x') + "\"]\n}\n";
  expect_formatted(widest, widest, Profile::kMaxLineLength);
}

TEST(Format, RefusesALineLengthOutsideItsRange) {
  for (const int64_t width : {int64_t{0}, int64_t{-1}, Profile::kMaxLineLength + 1}) {
    EXPECT_THROW(Profile::format_text("A {}\n", width), std::invalid_argument) << width;
  }
}

TEST(Format, LineBreaksOfTheFileAreKept) {
  const Case cases[] = {
      {"# c\r\nA {\r\n  x: [1,\r\n 2]\r\n\r\n\r\n  y: 2 # t\r\n}",
       "# c\r\nA {\r\n    x: [\r\n        1,\r\n        2,\r\n    ]\r\n\r\n    y: 2  # t\r\n}\r\n"},
      {"A { x: 1 }", "A {\n    x: 1\n}\n"},
  };
  expect_table(cases);
}

// The formatter refuses a text exactly when the parse does, with the parse's error: syntax
// errors, an integer out of range, and problems of the id tables.
TEST(Format, RefusesWhatDoesNotParse) {
  const struct {
    const char* source;
    bool parses;
  } cases[] = {
      {"", false},
      {"A {", false},
      {"A { x: }", false},
      {"A {}\n# no line break", false},
      {"A { x: \"open\n}\n", false},
      {"A { x: 99999999999999999999 }", false},
      {"A { B b {} C b {} }", false},
      {"A { Value { value: 1 } }", false},
      {"A { Value v { x: 1 } }", false},
      {"A { l: [Value v {}] }", false},
      // Objects in dictionaries have no place in the id tables.
      {"A { d: { k: B b {}, l: B b {} } }", true},
      {"A { d: { k: Value v {} } }", true},
      {"A { x: 99999999999999999999.5 Value v { y: 1 value: 2 } }", true},
  };
  for (const auto& c : cases) {
    std::string parse_error;
    try {
      Profile::parse(c.source);
    } catch (const Profile::ProfileError& e) {
      parse_error = e.what();
    }
    EXPECT_EQ(parse_error.empty(), c.parses) << c.source;
    try {
      Profile::format_text(c.source);
      EXPECT_TRUE(c.parses) << "formatted: " << c.source;
    } catch (const Profile::ProfileError& e) {
      EXPECT_EQ(e.what(), parse_error) << c.source;
    }
  }
}

}  // namespace

namespace {

TEST(FormatTestSupport, BlanksNextToLineBreaksAreLeftOut) {
  const struct {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"("1 +\n    2")", R"("1 +\n2")"},
      {R"("1 \t+ \r\n\t 2")", R"("1 \t+\n2")"},  // each line end written \n
      {R"("1\r\r\n2")", R"("1\n\n2")"},
      {R"("a\\t\n")", R"("a\\t\n")"},  // an escaped backslash before t is no blank
      {R"("a b")", R"("a b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(profile_test::without_line_blanks(c.json), c.expected);
}

}  // namespace
