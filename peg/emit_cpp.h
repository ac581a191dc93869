// The second back end of a compiled grammar: C++ source of a parser for it, one function per
// rule, running on peg/generated_runtime.h.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "peg/grammar.h"

namespace peg {

// A grammar the C++ back end cannot write out (a rule named like a C++ keyword).
struct EmitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The header text of a parser for `g` in namespace `ns` (which may be nested, `a::b`).
// `source_name` names the grammar file in the header's first comment. Throws EmitError.
std::string emit_cpp(const Grammar& g, std::string_view ns, std::string_view source_name);

// An action `on_X` in C++ source whose X is no rule of the grammar: the generated parser
// would never call it, so a misspelt or stale action would be dropped unseen.
struct StrayAction {
  size_t line = 0;  // from 1
  std::string name;
};

// The stray actions of `source` (a header declaring actions), in order: every `on_X` followed
// by `(` where X names no rule of `g`.
std::vector<StrayAction> stray_actions(const Grammar& g, std::string_view source);

}  // namespace peg
