// The numbers of arithmetic and what the arithmetic rules hand to each other while a parse
// runs: shared by the rule actions and by evaluation, beneath both.
#pragma once

#include <cstdint>
#include <optional>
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

  // The references of arithmetic that uses names, in the order written, as a chain of links
  // (indices into the parse's scratch array of links, which go with the parse): joining two
  // chains is constant work.
  struct Link {
    ReferenceNode* reference;
    size_t next;
  };
  struct Symbolic {
    size_t first = 0;
    size_t last = 0;
    size_t count = 0;
  };

  std::variant<Number, ReferenceNode*, Symbolic> content;
};

// Value-ID to value, as expression evaluation looks names up.
using ValueTable = std::unordered_map<std::string_view, Value>;

// The number a value-ID's value gives an expression being evaluated: only a number of its own.
// Arithmetic, a reference and everything else are refused ("Cannot use ... within expression").
std::optional<Number> evaluation_operand(const Value& value);

}  // namespace Profile
