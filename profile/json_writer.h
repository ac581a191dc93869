// The syntax tree as indented JSON.
#pragma once

#include <cstddef>
#include <string>

#include "output_scope.h"
#include "parsed_profile.h"

namespace Profile {

// With eval_expressions, references and expressions are replaced by their values where the
// value table resolves them. Throws std::runtime_error "Cannot use '...' within expression".
// Throws OutputLimitError past the writers' output limit (see kOutputFloor).
std::string to_json_ast(const ParsedProfile& profile, bool eval_expressions);

// How non-finite floats are written as data: standard JSON has no number for them.
enum class NonFinite {
  Strings,  // "inf", "-inf", "nan", as to_json_ast writes every float
  Tokens,   // Infinity, -Infinity, NaN, which JSON readers such as Python's accept
};

// The evaluated profile as plain data: what to_json_ast(profile, true) writes, in the same
// layout and by the same evaluation, except that finite floats are JSON numbers (the shortest
// text that reads back as the same double, always with a point or an exponent).
std::string to_json_data(const ParsedProfile& profile, NonFinite non_finite = NonFinite::Strings);

namespace detail {

struct JsonOptions {
  bool eval_expressions = true;
  bool float_numbers = false;  // data: floats as numbers
  NonFinite non_finite = NonFinite::Strings;
  size_t output_floor = kOutputFloor;  // lower in tests, to reach the limit with small texts
};

std::string write_json(const ParsedProfile& profile, const JsonOptions& options);

}  // namespace detail

}  // namespace Profile
