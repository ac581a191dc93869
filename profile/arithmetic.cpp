/*
 * Evaluates one binary arithmetic step over integers or doubles, and picks which values may feed
 * evaluation. Two integers add, subtract and multiply with wraparound; division, or any double
 * operand, falls back to double arithmetic.
 */
#include "arithmetic.h"

namespace Profile {

namespace {

double to_double(const Number& n) {
  if (const int64_t* i = std::get_if<int64_t>(&n)) return static_cast<double>(*i);
  return std::get<double>(n);
}

}  // namespace

Number Expression::evaluate(Number lhs, Number rhs, Op op) {
  const int64_t* l = std::get_if<int64_t>(&lhs);
  const int64_t* r = std::get_if<int64_t>(&rhs);
  // Division always takes the double path, so 7 / 2 gives 3.5 rather than 3.
  if (l && r && op != Op::Div) {
    // Unsigned arithmetic wraps modulo 2^64; the conversion back is two's complement.
    uint64_t a = static_cast<uint64_t>(*l);
    uint64_t b = static_cast<uint64_t>(*r);
    switch (op) {
      case Op::Add:
        // For example, INT64_MAX + 1 wraps to INT64_MIN.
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

// A reference or expression here yields nullopt.
std::optional<Number> evaluation_operand(const Value& value) {
  if (const auto i = get_if<int64_t>(&value)) return Number{*i};
  if (const auto d = get_if<double>(&value)) return Number{*d};
  return std::nullopt;
}

}  // namespace Profile
