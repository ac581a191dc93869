#include "expression.h"

#include <charconv>
#include <cstdint>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "actions.h"
#include "profile/profile_parser.h"

namespace Profile {

namespace {

using Symbolic = Expression::Symbolic;
using Values = TreeActions::Values;
using Match = peg::Match;

// Makes `e` hold its references as a chain and returns it: a constant is dropped, a reference
// becomes the chain's one link, a chain stays as it is.
Symbolic& make_symbolic(Expression& e, ParseContext& c) {
  if (auto* chain = std::get_if<Symbolic>(&e.content)) return *chain;
  Symbolic chain;
  if (auto* ref = std::get_if<ReferenceNode*>(&e.content)) {
    chain.first = chain.last = c.links.size();
    c.links.push_back({*ref, 0});
    chain.count = 1;
  }
  e.content = chain;
  return std::get<Symbolic>(e.content);
}

// Appends the references `e` uses, in order; `e` gives its chain away.
void append_references(Symbolic& to, Expression& e, ParseContext& c) {
  if (std::holds_alternative<Number>(e.content)) return;
  const Symbolic& more = make_symbolic(e, c);
  if (more.count == 0) return;
  if (to.count == 0) {
    to.first = more.first;
  } else {
    c.links[to.last].next = more.first;
  }
  to.last = more.last;
  to.count += more.count;
}

}  // namespace

Value parseExpression(std::string_view text, const ValueTable& values, Arena& arena) {
  Value result = static_cast<ObjectNode*>(nullptr);
  ParseContext context{&arena, &values};
  SemanticValue value;
  if (text.size() > kMaxSourceSize) return result;  // its spans would not fit
  try {
    if (generated::parse<TreeActions>(generated::Rule::Expr, text, context, value, nullptr)) {
      if (auto* v = std::get_if<Value>(&value)) result = *v;
    }
  } catch (const detail::IntegerLiteralOutOfRange&) {
    // A literal no integer can hold: the text does not evaluate, like one that does not parse.
  }
  return result;
}

Value parseExpression(std::string_view text, const ValueTable& values) {
  thread_local Arena arena;
  arena.reset();
  return parseExpression(text, values, arena);
}

namespace detail {

SemanticValue integer_literal(std::string_view token, uint64_t offset) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  // Up to 18 digits cannot overflow: summed in a plain loop, a third of the general read.
  const bool negative = first != last && *first == '-';
  if (const size_t digits = static_cast<size_t>(last - first) - negative;
      digits != 0 && digits <= 18) {
    uint64_t sum = 0;
    const char* c = first + negative;
    for (; c != last && static_cast<unsigned>(*c - '0') <= 9; ++c)
      sum = sum * 10 + static_cast<unsigned>(*c - '0');
    if (c == last) return negative ? -static_cast<int64_t>(sum) : static_cast<int64_t>(sum);
  }
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc{} || ptr != last) return IntegerOutOfRange{offset};
  return value;
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

FloatRead read_float_literal(std::string_view token) {
  // The longest prefix that forms a number: a sign, digits with at most one point, then an
  // exponent marker with its sign and digits. What follows (`1e2.5`) is ignored, and so is
  // an exponent marker without digits (`1e.5` is 1.0).
  const char* const first_char = token.data();
  const char* const end = first_char + token.size();
  const char* c = first_char;
  auto digit = [](const char* at) { return static_cast<unsigned>(*at - '0'); };
  const bool negative = c != end && *c == '-';
  if (c != end && (*c == '+' || *c == '-')) ++c;
  // The digits as one integer (leading zeros left out) and the power of ten it is scaled by,
  // while they fit: most literals are then read exactly by one multiplication or division.
  // The whole part and the fraction each in a loop of their own.
  uint64_t mantissa = 0;
  int digits = 0;
  int64_t scale = 0;
  while (c != end && *c == '0') ++c;
  for (; c != end && digit(c) <= 9; ++c) {
    if (++digits <= 19)
      mantissa = mantissa * 10 + digit(c);
    else
      ++scale;
  }
  if (c != end && *c == '.') {
    ++c;
    if (mantissa == 0) {
      for (; c != end && *c == '0'; ++c) --scale;
    }
    for (; c != end && digit(c) <= 9; ++c) {
      if (++digits <= 19) {
        mantissa = mantissa * 10 + digit(c);
        --scale;
      }
    }
  }
  size_t n = static_cast<size_t>(c - first_char);
  if (c != end && (*c == 'e' || *c == 'E')) {
    const char* e = c + 1;
    const bool down = e != end && *e == '-';
    if (e != end && (*e == '+' || *e == '-')) ++e;
    const char* const first_digit = e;
    int64_t exponent = 0;
    for (; e != end && digit(e) <= 9; ++e) {
      if (exponent < 100000) exponent = exponent * 10 + digit(e);
    }
    if (e > first_digit) {
      n = static_cast<size_t>(e - first_char);
      scale += down ? -exponent : exponent;
    }
  }
  // Both factors exact, so the one rounding of the product or quotient is the right one.
  if (digits <= 19 && mantissa <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kExactPowersOfTen[-scale] : value * kExactPowersOfTen[scale];
    return {negative ? -value : value, n};
  }
  const char* first = token.data();
  const char* last = first + n;
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc{} && ptr == last) return {value, n};
  // Overflow and underflow: extraction in the classic locale decides (the largest finite
  // double of that sign, and what the C library gives).
  std::istringstream in{std::string(token.substr(0, n))};
  in.imbue(std::locale::classic());
  double extracted = 0;
  in >> extracted;
  return {extracted, n, ec == std::errc::result_out_of_range};
}

double float_literal(std::string_view token) {
  return read_float_literal(token).value;
}

}  // namespace detail

SemanticValue TreeActions::on_Operand(ParseContext& c, const Match& m, Values vs) {
  switch (m.choice) {
    case 0: {
      ReferenceNode* ref = std::get<ReferenceNode*>(vs[0]);
      if (c.values != nullptr) {
        auto it = c.values->find(ref->reference);
        if (it != c.values->end()) {
          if (const auto number = evaluation_operand(it->second)) return Expression{*number};
          throw std::runtime_error("Cannot use '" + std::string(ref->reference) +
                                   "' within expression");
        }
      }
      return Expression{ref};
    }
    case 1:
      return Expression{Number{std::get<double>(vs[0])}};
    default: {
      const std::string_view literal = std::get<std::string_view>(vs[0]);
      const SemanticValue number =
          detail::integer_literal(literal, static_cast<uint64_t>(literal.data() - m.ss));
      if (const auto* bad = std::get_if<detail::IntegerOutOfRange>(&number)) {
        throw detail::IntegerLiteralOutOfRange{bad->offset};
      }
      return Expression{Number{std::get<int64_t>(number)}};
    }
  }
}

SemanticValue TreeActions::on_Factor(ParseContext& c, const Match&, Values vs) {
  // The operand's value is changed in place and handed on.
  SemanticValue& operand = vs.back();
  if (vs.size() == 2 && std::get<Expression::Op>(vs[0]) == Expression::Op::Sub) {
    auto& e = std::get<Expression>(operand);
    if (const Number* n = std::get_if<Number>(&e.content)) {
      e.content = Expression::evaluate(*n, int64_t{-1}, Expression::Op::Mul);
    } else {
      make_symbolic(e, c);
    }
  }
  return std::move(operand);
}

namespace {

SemanticValue chain(ParseContext& c, Values vs) {
  auto& acc = std::get<Expression>(vs[0]);
  for (size_t i = 1; i + 1 < vs.size(); i += 2) {
    auto op = std::get<Expression::Op>(vs[i]);
    auto& e = std::get<Expression>(vs[i + 1]);
    const Number* l = std::get_if<Number>(&acc.content);
    const Number* r = std::get_if<Number>(&e.content);
    if (l && r) {
      acc.content = Expression::evaluate(*l, *r, op);
    } else {
      append_references(make_symbolic(acc, c), e, c);
    }
  }
  return std::move(vs[0]);
}

}  // namespace

SemanticValue TreeActions::on_Product(ParseContext& c, const Match&, Values vs) {
  return chain(c, vs);
}
SemanticValue TreeActions::on_Sum(ParseContext& c, const Match&, Values vs) {
  return chain(c, vs);
}

SemanticValue TreeActions::on_Expr(ParseContext& c, const Match& m, Values vs) {
  auto& e = std::get<Expression>(vs[0]);
  if (const Number* n = std::get_if<Number>(&e.content)) {
    if (const int64_t* i = std::get_if<int64_t>(n)) return Value{*i};
    return Value{std::get<double>(*n)};
  }
  if (auto* ref = std::get_if<ReferenceNode*>(&e.content)) return Value{*ref};
  const Symbolic& symbolic = std::get<Symbolic>(e.content);
  size_t link = symbolic.first;
  return Value{NumericExpressionNode::make(*c.arena, detail::span_of(m), m.sv, symbolic.count, [&] {
    ReferenceNode* reference = c.links[link].reference;
    link = c.links[link].next;
    return reference;
  })};
}

}  // namespace Profile
