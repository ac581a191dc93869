// Tree construction: what each construct of the language becomes in the tree.
#include "profile/actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

#include "profile/parse.h"
#include "tree_access.h"

namespace Profile {
namespace {

using testing::attribute;
using testing::describe;
using testing::value_of;

// Each row parses a whole document and checks the root's class name and id; an id of "" stands for
// none written, and the rows cover a dotted class name, an id after a comment line and no blank
// before the brace.
TEST(ObjectHead, ClassNameAndId) {
  struct Row {
    const char* text;
    const char* classname;
    const char* id;
  };
  const Row rows[] = {
      {"A {}", "A", ""},
      {"A a1 {}", "A", "a1"},
      {"a.b.C _x {}", "a.b.C", "_x"},
      {"A\n  # between\n  id\n{}", "A", "id"},
      {"A{}", "A", ""},
  };
  for (const Row& row : rows) {
    ParsedProfile p = parse(row.text);
    EXPECT_EQ(p.root->classname, row.classname) << row.text;
    EXPECT_EQ(p.root->id, row.id) << row.text;
  }
}

// Lines keep the comment text after "#" or "//" exactly, leading blank included; a blank line
// between comments does not end the docstring, but comments after the first attribute, after a
// value on its line, or inside a child object are not the root's.
TEST(DocStrings, LinesAreTheCommentTextsAsWritten) {
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"A { # same line as the brace\n}", {" same line as the brace"}},
      {"A {\n  # Hello\n  //world\n}", {" Hello", "world"}},
      {"A {\n  # one\n\n\t  # two\n  x: 1\n  # not doc\n}", {" one", " two"}},
      {"A {\n  x: 1 # not doc\n}", {}},
      {"A {\n  # closing } is comment text\n}", {" closing } is comment text"}},
      {"A {\n  #\n}", {""}},
      {"A {\r\n  # crlf\r\n}", {" crlf"}},
      {"A { B { # inner\n } }", {}},
  };
  for (const Row& row : rows) {
    ParsedProfile p = parse(row.text);
    EXPECT_EQ(p.root->docstring()->lines, row.lines) << row.text;
  }
  // The last row's comment belongs to the child B, so it is checked there.
  ParsedProfile inner = parse("A { B { # inner\n } }");
  EXPECT_EQ(inner.root->children().at(0)->docstring()->lines, std::vector<std::string>{" inner"});
}

// Each row turns a template literal into its fragment list, with text in quotes and references
// bare, and shows that the list starts and ends with a text fragment, empty if needed, so "${a}"
// gives '',a,''.
TEST(TemplateStrings, FragmentsAlternateTextAndReferences) {
  struct Row {
    const char* text;
    const char* fragments;  // as described by the test helper, spans left out below
  };
  const Row rows[] = {
      {"\"${a}\"", "'',a,''"},
      {"\"x${a}y${b}\"", "'x',a,'y',b,''"},
      {"\"${a}${b}\"", "'',a,'',b,''"},
      {"\"${ \t a }\"", "'',a,''"},
      {"\"$a {b} ${c} $\"", "'$a {b} ',c,' $'"},
  };
  for (const Row& row : rows) {
    Value v = value_of(row.text);
    // Alternative 3 of Value is the template node; a literal without any "${" is a plain string
    // instead, so the index check guards the get below.
    ASSERT_EQ(v.index(), 3u) << row.text;
    std::string got;
    for (const Fragment& f : get<3>(v)->fragments()) {
      if (!got.empty()) got += ",";
      if (const auto* text = std::get_if<Profile::Text>(&f)) {
        got.append("'").append(*text).append("'");
      } else {
        // A fragment that is not text is a reference node, so std::get cannot throw here.
        got += std::get<ReferenceNode*>(f)->reference;
      }
    }
    EXPECT_EQ(got, row.fragments) << row.text;
  }
}

// The rows show no escape processing: backslash-n stays two bytes, UTF-8 bytes stay as written and
// "#" inside quotes is not a comment.
TEST(Strings, PlainStringsKeepTheirBytes) {
  const char* const rows[] = {"", "plain", "a $ b { } \\n", "\xC3\xA9t\xC3\xA9", "#not comment"};
  for (const char* text : rows) {
    std::string literal = "\"";
    literal.append(text).push_back('"');
    EXPECT_EQ(get<std::string_view>(value_of(literal)), text);
  }
}

// A quoted key loses its quotes, so "a" and a repeat as in `a: []` all stay as separate entries in
// source order; a bare name as value becomes a reference, and a trailing comma is accepted.
TEST(Dictionaries, KeysKeepOrderRepeatsAndLoseQuotes) {
  Value v = value_of("{a: 1, \"a\": 2, \"b c\" : x, a: [],}");
  const DictNode& d = *get<DictNode*>(v);
  ASSERT_EQ(d.items().size(), 4u);
  std::vector<std::string> keys;
  for (const KeyVal& kv : d.items()) keys.emplace_back(kv.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "a", "b c", "a"}));
  EXPECT_EQ(get<int64_t>(d.items()[0].value), 1);
  EXPECT_EQ(get<int64_t>(d.items()[1].value), 2);
  EXPECT_EQ(get<ReferenceNode*>(d.items()[2].value)->reference, "x");
  EXPECT_EQ(get<ListNode*>(d.items()[3].value)->items().size(), 0u);
  // An empty dictionary, blank or holding only a comment, gives no items.
  EXPECT_TRUE(get<DictNode*>(value_of("{ }"))->items().empty());
  EXPECT_TRUE(get<DictNode*>(value_of("{\n  # c\n}"))->items().empty());
}

TEST(Lists, ItemsInOrderNestedAndTrailingComma) {
  Value v = value_of("[1, \"s\", [true, []], B { }, ]");
  const ListNode& l = *get<ListNode*>(v);
  ASSERT_EQ(l.items().size(), 4u);
  EXPECT_EQ(get<int64_t>(l.items()[0]), 1);
  EXPECT_EQ(get<std::string_view>(l.items()[1]), "s");
  EXPECT_EQ(get<ListNode*>(l.items()[2])->items().size(), 2u);
  EXPECT_EQ(get<ObjectNode*>(l.items()[3])->classname, "B");
}

// An object standing alone in the body becomes a child, while one after a key becomes that
// attribute's value; children and attributes each keep source order, and the value object keeps
// its own attributes.
TEST(Objects, ValuesVersusChildren) {
  ParsedProfile p = parse(
      "A {\n"
      "  x: 1\n"
      "  C c1 { }\n"
      "  v: D d1 { y: 2 }\n"
      "  z: 3\n"
      "  E e1 { }\n"
      "}\n");
  const ObjectNode& root = *p.root;
  std::vector<std::string> children, attributes;
  for (const auto& c : root.children()) children.emplace_back(c->id);
  for (const auto& a : root.attributes()) attributes.emplace_back(a->name);
  EXPECT_EQ(children, (std::vector<std::string>{"c1", "e1"}));
  EXPECT_EQ(attributes, (std::vector<std::string>{"x", "v", "z"}));
  const auto& value = get<ObjectNode*>(attribute(root, "v").value);
  EXPECT_EQ(value->id, "d1");
  EXPECT_EQ(get<int64_t>(attribute(*value, "y").value), 2);
}

TEST(Booleans, KeywordsGiveBooleans) {
  EXPECT_EQ(get<bool>(value_of("true")), true);
  EXPECT_EQ(get<bool>(value_of("false")), false);
  // Keywords match only whole words: "truth" is a reference, not true followed by text.
  EXPECT_EQ(get<ReferenceNode*>(value_of("truth"))->reference, "truth");
}

// The rows show that signs separated by blanks or line breaks fold, so "-\n-5" is 5; out-of-range
// exponents give the largest finite double or zero; and an exponent written with a point keeps
// only its digits before the point, so "1e2.5" is 100.
TEST(NumberLiterals, FormsAndTheirValues) {
  const double max = std::numeric_limits<double>::max();
  struct Row {
    const char* text;
    Value expected;
  };
  const Row rows[] = {
      {"0", int64_t{0}},
      {"007", int64_t{7}},
      {"-5", int64_t{-5}},
      {"- +5", int64_t{-5}},
      {"+ -5", int64_t{-5}},
      {"-\n-5", int64_t{5}},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"- -9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"1e-3", 0.001},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1.e2", 100.0},
      {"1e2.5", 100.0},
      {"2.5e.5", 2.5},
      {"1e+.5", 1.0},
      {"1e400", max},
      {"-1e400", -max},
      {"1e-400", 0.0},
      {"1e99999999999999999999", max},
      {"99999999999999999999.5", 1e20},
      {"99999999999999999999e0", 1e20},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(value_of(row.text)), describe(row.expected)) << row.text;
  }
  // EXPECT_DOUBLE_EQ allows a few units of rounding, where the row above needs the exact
  // description.
  EXPECT_DOUBLE_EQ(get<double>(value_of("1e-3")), 0.001);
  // Overflow gives the largest finite double, not infinity.
  EXPECT_EQ(get<double>(value_of("1e400")), max);
}

// What stream extraction of a double in the classic locale gives for the longest prefix of
// `token` that forms a number (an exponent marker without digits is not part of it).
double extracted(std::string token) {
  // An exponent marker with no digit after it, even after a sign, is cut off, so "1e.5" and
  // "1e+.5" are read as "1"; "1e2.5" stays whole and the stream stops at its second point.
  if (size_t e = token.find_first_of("eE"); e != std::string::npos) {
    size_t d = e + 1;
    if (d < token.size() && (token[d] == '+' || token[d] == '-')) ++d;
    if (d >= token.size() || token[d] < '0' || token[d] > '9') token.resize(e);
  }
  std::istringstream in{token};
  // The classic locale fixes "." as the decimal point whatever the global locale is.
  in.imbue(std::locale::classic());
  // The odd start value shows plainly in a failure message if the extraction stores nothing.
  double value = -12345;
  in >> value;
  return value;
}

// Float tokens convert as stream extraction of their longest numeric prefix does.
TEST(NumberLiterals, FloatConversionMatchesStreamExtraction) {
  const char* const tokens[] = {
      "0.0",
      "-0.0",
      "+1.5",
      "1.",
      ".5",
      "-.5",
      "+.5",
      "1e3",
      "1E3",
      "1e+3",
      "1e-3",
      "1.e5",
      "1e2.5",
      "1e-5.5",
      "1e.5",
      "1e+.5",
      "1e-.5",
      "-1e.5",
      "1e400",
      "-1e400",
      "1e-400",
      "-1e-400",
      "1e-310",
      "2.4e-324",
      "2.5e-324",
      "4.9e-324",
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "0.1",
      "123456.789e-2",
      "99999999999999999999.5",
      "0.30000000000000004",
      "1e0.",
      "00012.5000",
      "9007199254740993.0",
      "1e-0",
  };
  // Tokens include signed zeros, subnormal bounds and values just past the largest double.
  for (const char* token : tokens) {
    const double expected = extracted(token);
    double got = detail::float_literal(token);
    // Signs are compared on their own because EXPECT_EQ treats -0.0 and 0.0 as equal.
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << token;
    EXPECT_EQ(got, expected) << token;
  }
}

// Random tokens of every form the Float rule matches: optional sign, digits around a point,
// an exponent that may carry a sign or be written with a point itself. Long ones, and short
// ones as documents mostly hold, read by a multiplication or division by a power of ten.
TEST(NumberLiterals, RandomFloatTokensMatchStreamExtraction) {
  // A fixed seed makes any failing token reproducible.
  std::mt19937_64 random(77);
  size_t longest = 25;
  auto digits = [&](size_t most) {
    std::string d;
    // Gives between 0 and `most` digits.
    for (size_t n = random() % (most + 1); n > 0; --n) d += static_cast<char>('0' + random() % 10);
    return d;
  };
  // Yields "-" one time in three, "+" two in nine and nothing otherwise.
  auto sign = [&] { return std::string(random() % 3 == 0 ? "-" : random() % 3 == 0 ? "+" : ""); };
  auto float_dot = [&] {
    std::string whole = digits(longest), part = digits(longest);
    // Keeps float_dot from yielding a bare ".".
    if (whole.empty() && part.empty()) part = "5";
    return sign() + whole + "." + part;
  };
  for (int i = 0; i < 40000; ++i) {
    // The second half switches to short tokens, at most 9 digits per part.
    if (i == 20000) longest = 9;
    // The other branch starts with "1" so the mantissa always has a digit.
    std::string token = random() % 2 ? float_dot() : sign() + "1" + digits(longest - 5);
    // A token without a point always gets an exponent, so each one is a Float token rather than an
    // integer.
    if (random() % 2 || token.find('.') == std::string::npos) {
      token += random() % 2 ? "e" : "E";
      // The exponent has up to 3 digits and a trailing 0 in the long phase (e.g. "e-120"), up to 1
      // and a 0 in the short phase, or, one time in four, the dotted form.
      token += random() % 4 == 0 ? float_dot() : sign() + digits(longest < 25 ? 1 : 3) + "0";
    }
    const double expected = extracted(token);
    double got = detail::float_literal(token);
    // ASSERT stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(std::signbit(got), std::signbit(expected)) << token;
    ASSERT_EQ(got, expected) << token;
  }
}

TEST(NumberLiterals, IntegerTokensWithSignsAndRange) {
  struct Row {
    const char* token;
    int64_t value;
  };
  const Row rows[] = {
      {"0", 0},
      {"+42", 42},
      {"-42", -42},
      {"-0", 0},
      {"007", 7},
      {"999999999999999999", 999999999999999999},
      {"-999999999999999999", -999999999999999999},
      {"1000000000000000000", 1000000000000000000},
      {"0000000000000000000000042", 42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const Row& row : rows) {
    // The second argument is only the offset carried by an IntegerOutOfRange result; "-0" gives
    // plain 0 and leading zeros are ignored.
    SemanticValue v = detail::integer_literal(row.token, 0);
    ASSERT_TRUE(std::holds_alternative<int64_t>(v)) << row.token;
    EXPECT_EQ(std::get<int64_t>(v), row.value) << row.token;
  }
  // Values one past either int64_t bound, the empty token, a lone sign and trailing non-digits all
  // give IntegerOutOfRange, carrying the offset passed in, 7 here.
  for (const char* token : {"9223372036854775808", "-9223372036854775809", "+99999999999999999999",
                            "", "-", "1a", "12-"}) {
    SemanticValue v = detail::integer_literal(token, 7);
    ASSERT_TRUE(std::holds_alternative<detail::IntegerOutOfRange>(v)) << token;
    EXPECT_EQ(std::get<detail::IntegerOutOfRange>(v).offset, 7u);
  }
}

}  // namespace
}  // namespace Profile
