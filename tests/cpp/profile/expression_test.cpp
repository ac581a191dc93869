// Arithmetic: constant folding while parsing, symbolic expressions, and evaluation of an
// expression text against a table of values.
#include "profile/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "profile/arena.h"
#include "profile/diagnostics.h"
#include "profile/parse.h"
#include "tree_access.h"

namespace Profile {
namespace {

using testing::describe;
using testing::value_of;
using Op = Expression::Op;

// These limits feed the rows where integer arithmetic wraps around, and the division by zero rows.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const double kInf = std::numeric_limits<double>::infinity();

// Tags each result int or float, so 2 and 2.0 compare unequal. It maps any NaN to one fixed text,
// because NaN never equals itself. std::to_string writes six decimals, so 3.0 becomes "float
// 3.000000".
std::string describe_number(const Number& n) {
  if (const int64_t* i = std::get_if<int64_t>(&n)) return "int " + std::to_string(*i);
  double d = std::get<double>(n);
  if (std::isnan(d)) return "float nan";
  return "float " + std::to_string(d);
}

// Integer +, - and * stay integer and wrap on overflow: kMax + 1 gives kMin and kMax * 2 gives -2.
// Division always yields a double, so 6 / 3 gives 2.0, and dividing by zero gives ±inf or NaN. Any
// double operand makes the result a double. The unnamed '%' operator is expected to give 4.5 for 9
// and 2, as division would.
TEST(Evaluate, PromotionDivisionAndWrapping) {
  struct Row {
    Number lhs;
    Number rhs;
    Op op;
    Number expected;
  };
  const Row rows[] = {
      {int64_t{2}, int64_t{3}, Op::Add, int64_t{5}},
      {int64_t{2}, int64_t{3}, Op::Sub, int64_t{-1}},
      {int64_t{2}, int64_t{3}, Op::Mul, int64_t{6}},
      {int64_t{7}, int64_t{2}, Op::Div, 3.5},
      {int64_t{6}, int64_t{3}, Op::Div, 2.0},
      {int64_t{1}, 2.0, Op::Add, 3.0},
      {1.5, int64_t{2}, Op::Mul, 3.0},
      {1.5, 0.5, Op::Sub, 1.0},
      {kMax, int64_t{1}, Op::Add, kMin},
      {kMin, int64_t{1}, Op::Sub, kMax},
      {kMax, int64_t{2}, Op::Mul, int64_t{-2}},
      {kMin, int64_t{-1}, Op::Mul, kMin},
      {int64_t{1}, int64_t{0}, Op::Div, kInf},
      {int64_t{-1}, int64_t{0}, Op::Div, -kInf},
      {int64_t{0}, int64_t{0}, Op::Div, std::nan("")},
      {int64_t{9}, int64_t{2}, static_cast<Op>('%'), 4.5},
  };
  for (const Row& row : rows) {
    // The failure message prints the operator as a char, since Op values are characters.
    EXPECT_EQ(describe_number(Expression::evaluate(row.lhs, row.rhs, row.op)),
              describe_number(row.expected))
        << describe_number(row.lhs) << " " << static_cast<char>(row.op) << " "
        << describe_number(row.rhs);
  }
}

// Constant texts fold to a single number while parsing, with precedence, left associativity and
// unary minus. A comment inside the expression does not stop the fold.
TEST(Folding, ConstantExpressionsBecomeNumbers) {
  struct Row {
    const char* text;
    Value expected;
  };
  const Row rows[] = {
      {"1 + 2", int64_t{3}},
      {"1 + 2.0", 3.0},
      {"7 / 2", 3.5},
      {"6 / 3", 2.0},
      {"7 - 2 - 1", int64_t{4}},
      {"8 / 2 / 2", 2.0},
      {"2 + 3 * 4", int64_t{14}},
      {"(2 + 3) * 4", int64_t{20}},
      {"-(2 - 5)", int64_t{3}},
      {"- 2.5", -2.5},
      {"2 *\n  # comment\n  3", int64_t{6}},
      {"9223372036854775807 + 1", kMin},
      {"-9223372036854775807 - 1", kMin},
      {"1 / 0", kInf},
      {"-1 / 0", -kInf},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(value_of(row.text)), describe(row.expected)) << row.text;
  }
  // 0 / 0 is checked apart with isnan, since the rows compare described values.
  EXPECT_TRUE(std::isnan(get<double>(value_of("0 / 0"))));
}

// Any reference keeps the expression symbolic, even x * 0. The node holds the text as written and
// spans all of it. Its references come in order of appearance, repeats included, and each span
// points at its own name.
TEST(Symbolic, TextAndReferencesInOrder) {
  struct Row {
    const char* text;
    std::vector<std::string> references;
  };
  const Row rows[] = {
      {"-x", {"x"}},
      {"x * 0", {"x"}},
      {"a + b * a", {"a", "b", "a"}},
      {"2 * (a - 1) / -b", {"a", "b"}},
      {"1 + 2 + a", {"a"}},
      {"a +\n  # comment\n  b", {"a", "b"}},
      {"-(a)", {"a"}},
      {"(a + b) * (c + a)", {"a", "b", "c", "a"}},
  };
  for (const Row& row : rows) {
    ParsedProfile p = parse("A { x: " + std::string(row.text) + " }");
    const auto& node = get<NumericExpressionNode*>(p.root->attributes()[0]->value);
    EXPECT_EQ(node->value, row.text);
    // "A { x: " is 7 bytes long, so every value starts at offset 7.
    EXPECT_EQ(node->source_info.offset, 7u) << row.text;
    EXPECT_EQ(node->source_info.length, std::string_view(row.text).size()) << row.text;
    std::vector<std::string> names;
    for (const auto& r : node->references()) {
      names.emplace_back(r->reference);
      EXPECT_EQ(p.source.substr(r->source_info.offset, r->source_info.length), r->reference);
    }
    EXPECT_EQ(names, row.references) << row.text;
  }
}

// A single name stays a ReferenceNode, at index 1 of Value, through parentheses, unary plus or
// line breaks; it does not become an expression.
TEST(Symbolic, LoneReferencesStayReferences) {
  for (const char* text : {"x", "(x)", "+x", "( \n x \n )", "((x))"}) {
    Value v = value_of(text);
    ASSERT_EQ(v.index(), 1u) << text;
    EXPECT_EQ(get<1>(v)->reference, "x");
  }
}

std::string describe_result(const Value& v) {
  if (const auto d = get_if<double>(&v); d && std::isnan(*d)) return "float nan";
  return describe(v);
}

// Names found in the table are replaced by their numbers and the result is folded. Unknown names
// leave an expression that lists only those names, with offsets counted from the start of the
// text. A trailing blank, an empty text, a dangling operator, two operands in a row, or an integer
// literal that overflows all give null. The same digits written as a float still parse.
TEST(ParseExpression, AgainstATable) {
  const ValueTable numbers = {{"a", int64_t{4}}, {"f", 1.5}, {"z", int64_t{0}}};
  struct Row {
    const char* text;
    ValueTable table;
    const char* expected;
  };
  const Row rows[] = {
      {"a * 2", numbers, "int 8"},
      {"f * 2", numbers, "float 3.000000"},
      {"a / z", numbers, "float inf"},
      {"z / z", numbers, "float nan"},
      {" 1+2", {}, "int 3"},
      {"a * 2", {}, "Expr@0+5('a * 2' Ref@0+1(a))"},
      {"a + b", {{"a", int64_t{1}}}, "Expr@0+5('a + b' Ref@4+1(b))"},
      {"b + a * b", numbers, "Expr@0+9('b + a * b' Ref@0+1(b) Ref@8+1(b))"},
      {"(b)", numbers, "Ref@1+1(b)"},
      {"a", numbers, "int 4"},
      {"-a", numbers, "int -4"},
      {"1+2 ", {}, "null"},
      {"", {}, "null"},
      {"1 +", {}, "null"},
      {"a b", numbers, "null"},
      {"99999999999999999999", {}, "null"},
      {"99999999999999999999.0", {}, "float 100000000000000000000.000000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe_result(parseExpression(row.text, row.table)), row.expected) << row.text;
  }
}

// Any table value that is not a number must raise a plain runtime_error naming the variable. The
// ProfileError handler comes first, because ProfileError is itself a runtime_error and would
// otherwise be caught by the second handler.
TEST(ParseExpression, NamesThatAreNotNumbersCannotBeUsed) {
  ReferenceNode ref{{}, "a"};
  Arena arena;
  NumericExpressionNode* expression =
      NumericExpressionNode::make(arena, {}, "a", 0, []() -> ReferenceNode* { return nullptr; });
  const std::pair<const char*, Value> rows[] = {
      {"boolean", true},
      {"string", std::string_view("4")},
      {"reference", &ref},
      {"expression", expression},
      {"list", testing::make_list(arena, {})},
      {"object", testing::make_object(arena, {}, "A", "")},
  };
  for (const auto& [what, value] : rows) {
    ValueTable table{{"v", value}};
    try {
      parseExpression("1 + v * 2", table);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << what;
    } catch (const ProfileError&) {
      ADD_FAILURE() << what << ": not a ProfileError";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Cannot use 'v' within expression") << what;
    }
  }
}

}  // namespace
}  // namespace Profile
