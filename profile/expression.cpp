#include "expression.h"

#include <charconv>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "arithmetic_actions.h"
#include "grammar.h"

namespace Profile {

namespace {

double to_double(const Number& n) {
  if (const int64_t* i = std::get_if<int64_t>(&n)) return static_cast<double>(*i);
  return std::get<double>(n);
}

using ReferenceHandle = std::shared_ptr<ReferenceNode>;
using SymbolicHandle = std::shared_ptr<NumericExpressionNode>;

// Makes `e` hold a symbolic node and returns it: a constant is dropped, a reference becomes
// the node's one reference, a symbolic node stays as it is.
const SymbolicHandle& make_symbolic(Expression& e) {
  if (auto* node = std::get_if<SymbolicHandle>(&e.content)) return *node;
  auto node = std::make_shared<NumericExpressionNode>();
  if (auto* ref = std::get_if<ReferenceHandle>(&e.content)) {
    node->source_info = (*ref)->source_info;
    node->references.push_back(std::move(*ref));
  }
  e.content = std::move(node);
  return std::get<SymbolicHandle>(e.content);
}

// Appends the references `e` uses, in order; the same as taking them from its symbolic form.
void append_references(std::vector<ReferenceHandle>& to, Expression& e) {
  if (auto* ref = std::get_if<ReferenceHandle>(&e.content)) {
    to.push_back(std::move(*ref));
  } else if (auto* node = std::get_if<SymbolicHandle>(&e.content)) {
    to.insert(to.end(), (*node)->references.begin(), (*node)->references.end());
  }
}

// An Expression handed on as a rule's value.
template <typename Content>
std::any as_expression(Content&& content) {
  return Expression{std::forward<Content>(content)};
}

// Looks a reference up in the table handed to the parse, if there is one.
const ValueTable* table_of(const std::any& user_data) {
  const ValueTable* const* table = std::any_cast<const ValueTable*>(&user_data);
  return table ? *table : nullptr;
}

}  // namespace

Number Expression::evaluate(Number lhs, Number rhs, Op op) {
  const int64_t* l = std::get_if<int64_t>(&lhs);
  const int64_t* r = std::get_if<int64_t>(&rhs);
  if (l && r && op != Op::Div) {
    // Unsigned arithmetic wraps modulo 2^64; the conversion back is two's complement.
    uint64_t a = static_cast<uint64_t>(*l);
    uint64_t b = static_cast<uint64_t>(*r);
    switch (op) {
      case Op::Add:
        return static_cast<int64_t>(a + b);
      case Op::Sub:
        return static_cast<int64_t>(a - b);
      case Op::Mul:
        return static_cast<int64_t>(a * b);
      default:
        break;
    }
  }
  double a = to_double(lhs);
  double b = to_double(rhs);
  switch (op) {
    case Op::Add:
      return a + b;
    case Op::Sub:
      return a - b;
    case Op::Mul:
      return a * b;
    default:
      return a / b;
  }
}

Value parseExpression(std::string_view text, const ValueTable& values) {
  Value result = std::shared_ptr<ObjectNode>();
  const peg::Definition& expr = default_parser_instance()["Expr"];
  std::any user_data = &values;
  std::any value;
  try {
    if (expr.parse(text, user_data, value) && value.has_value()) {
      result = std::move(std::any_cast<Value&>(value));
    }
  } catch (const detail::IntegerLiteralOutOfRange&) {
    // A literal no integer can hold: the text does not evaluate, like one that does not parse.
  }
  return result;
}

namespace detail {

std::any integer_literal(std::string_view token, uint64_t offset) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc{} || ptr != last) return IntegerOutOfRange{offset};
  return value;
}

double float_literal(std::string_view token) {
  // The longest prefix that forms a number: a sign, digits with at most one point, then an
  // exponent marker with its sign and digits. What follows (`1e2.5`) is ignored, and so is
  // an exponent marker without digits (`1e.5` is 1.0).
  size_t n = 0;
  const size_t size = token.size();
  auto is_digit = [&](size_t i) { return token[i] >= '0' && token[i] <= '9'; };
  if (n < size && (token[n] == '+' || token[n] == '-')) ++n;
  for (bool point = false; n < size && (is_digit(n) || (token[n] == '.' && !point)); ++n) {
    if (token[n] == '.') point = true;
  }
  if (n < size && (token[n] == 'e' || token[n] == 'E')) {
    size_t e = n + 1;
    if (e < size && (token[e] == '+' || token[e] == '-')) ++e;
    const size_t digits = e;
    while (e < size && is_digit(e)) ++e;
    if (e > digits) n = e;
  }
  const char* first = token.data();
  const char* last = first + n;
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc{} && ptr == last) return value;
  // Overflow and underflow: extraction in the classic locale decides (the largest finite
  // double of that sign, and what the C library gives).
  std::istringstream in{std::string(token.substr(0, n))};
  in.imbue(std::locale::classic());
  double extracted = 0;
  in >> extracted;
  return extracted;
}

std::any operator_action(peg::SemanticValues& vs, std::any&) {
  return static_cast<Expression::Op>(vs.sv().front());
}

std::any operand_action(peg::SemanticValues& vs, std::any& user_data) {
  switch (vs.choice()) {
    case 0: {
      auto& ref = std::any_cast<ReferenceHandle&>(vs[0]);
      if (const ValueTable* table = table_of(user_data)) {
        auto it = table->find(ref->reference);
        if (it != table->end()) {
          if (const int64_t* i = std::get_if<int64_t>(&it->second))
            return as_expression(Number{*i});
          if (const double* d = std::get_if<double>(&it->second)) return as_expression(Number{*d});
          throw std::runtime_error("Cannot use '" + ref->reference + "' within expression");
        }
      }
      return as_expression(std::move(ref));
    }
    case 1:
      return as_expression(Number{std::any_cast<double>(vs[0])});
    default:
      if (const auto* bad = std::any_cast<IntegerOutOfRange>(&vs[0])) {
        throw IntegerLiteralOutOfRange{bad->offset};
      }
      return as_expression(Number{std::any_cast<int64_t>(vs[0])});
  }
}

std::any factor_action(peg::SemanticValues& vs, std::any&) {
  // The operand's value is changed in place and handed on: no new value is allocated.
  std::any& operand = vs.values.back();
  if (vs.size() == 2 && std::any_cast<Expression::Op>(vs[0]) == Expression::Op::Sub) {
    auto& e = std::any_cast<Expression&>(operand);
    if (const Number* n = std::get_if<Number>(&e.content)) {
      e.content = Expression::evaluate(*n, int64_t{-1}, Expression::Op::Mul);
    } else {
      make_symbolic(e);
    }
  }
  return std::move(operand);
}

std::any chain_action(peg::SemanticValues& vs, std::any&) {
  auto& acc = std::any_cast<Expression&>(vs[0]);
  for (size_t i = 1; i + 1 < vs.size(); i += 2) {
    auto op = std::any_cast<Expression::Op>(vs[i]);
    auto& e = std::any_cast<Expression&>(vs[i + 1]);
    const Number* l = std::get_if<Number>(&acc.content);
    const Number* r = std::get_if<Number>(&e.content);
    if (l && r) {
      acc.content = Expression::evaluate(*l, *r, op);
    } else {
      append_references(make_symbolic(acc)->references, e);
    }
  }
  return std::move(vs[0]);
}

std::any expr_action(peg::SemanticValues& vs, std::any&) {
  auto& e = std::any_cast<Expression&>(vs[0]);
  if (const Number* n = std::get_if<Number>(&e.content)) {
    if (const int64_t* i = std::get_if<int64_t>(n)) return std::any(std::in_place_type<Value>, *i);
    return std::any(std::in_place_type<Value>, std::get<double>(*n));
  }
  if (auto* ref = std::get_if<ReferenceHandle>(&e.content)) {
    return std::any(std::in_place_type<Value>, std::move(*ref));
  }
  auto& node = std::get<SymbolicHandle>(e.content);
  node->source_info = span_of(vs);
  node->value = std::string(vs.sv());
  return std::any(std::in_place_type<Value>, std::move(node));
}

}  // namespace detail

}  // namespace Profile
