// Internal: the actions of the arithmetic rules and the number literals, shared between
// actions.cpp (which attaches them) and expression.cpp (which defines them).
#pragma once

#include <any>
#include <cstdint>
#include <string_view>

#include "../peg/peg.h"
#include "tree.h"

namespace Profile::detail {

// The span of a rule's match, as an offset from the start of the parsed text.
inline SourceInfo span_of(const peg::SemanticValues& vs) {
  return {static_cast<uint64_t>(vs.sv().data() - vs.ss), vs.sv().size()};
}

// What the Integer action yields for a literal outside the signed 64-bit range. The Integer
// rule also matches inside float forms, so only an Operand that really uses the literal as an
// integer turns this into an error.
struct IntegerOutOfRange {
  uint64_t offset;  // of the literal, from the start of the parsed text
};

// Thrown by the Operand action for an integer literal out of range; the parse entry turns it
// into its ProfileError.
struct IntegerLiteralOutOfRange {
  uint64_t offset;
};

// Number literals: the token as written, an optional sign first.
std::any integer_literal(std::string_view token, uint64_t offset);
double float_literal(std::string_view token);

std::any operator_action(peg::SemanticValues& vs, std::any& user_data);  // Sign, MulOp, SumOp
std::any operand_action(peg::SemanticValues& vs, std::any& user_data);
std::any factor_action(peg::SemanticValues& vs, std::any& user_data);
std::any chain_action(peg::SemanticValues& vs, std::any& user_data);  // Product, Sum
std::any expr_action(peg::SemanticValues& vs, std::any& user_data);

}  // namespace Profile::detail
