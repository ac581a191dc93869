// Arithmetic while parsing: constants fold at once, anything that uses a name stays symbolic
// as its source text, and a symbolic text can be evaluated later against a table of values.
#pragma once

#include <string_view>

#include "arena.h"
#include "arithmetic.h"
#include "tree.h"

namespace Profile {

// Evaluates `text` as one expression against `values`. A text that does not parse gives the
// first alternative holding a null object pointer. Throws std::runtime_error "Cannot use '"
// name "' within expression" when a name maps to something that is not a number. Nodes of the
// result are built in `arena`.
Value parseExpression(std::string_view text, const ValueTable& values, Arena& arena);

// The same with an arena of the calling thread's own: nodes of the result stay valid until the
// next call on the same thread.
Value parseExpression(std::string_view text, const ValueTable& values);

}  // namespace Profile
