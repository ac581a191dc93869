// The syntax tree as indented JSON.
#pragma once

#include <string>

#include "parsed_profile.h"

namespace Profile {

// With eval_expressions, references and expressions are replaced by their values where the
// value table resolves them. Throws std::runtime_error "Cannot use '...' within expression".
std::string to_json_ast(const ParsedProfile& profile, bool eval_expressions);

}  // namespace Profile
