// Arithmetic while parsing: constants fold at once, anything that uses a name stays symbolic
// as its source text, and a symbolic text can be evaluated later against a table of values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "tree.h"

namespace Profile {

using Number = std::variant<int64_t, double>;

// What the arithmetic rules hand to each other while a parse runs.
class Expression {
 public:
  enum class Op : char { Add = '+', Sub = '-', Mul = '*', Div = '/' };

  // Integer arithmetic wraps; division always gives a double; any other op counts as Div.
  static Number evaluate(Number lhs, Number rhs, Op op);

  std::variant<Number, std::shared_ptr<ReferenceNode>, std::shared_ptr<NumericExpressionNode>>
      content;
};

// Value-ID to value, as expression evaluation looks names up.
using ValueTable = std::unordered_map<std::string, Value>;

// Evaluates `text` as one expression against `values`. A text that does not parse gives the
// first alternative holding an empty object handle. Throws std::runtime_error "Cannot use '"
// name "' within expression" when a name maps to something that is not a number.
Value parseExpression(std::string_view text, const ValueTable& values);

}  // namespace Profile
