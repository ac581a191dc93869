// Semantic validation: the rules of Profile and Include objects, repeated attribute names and
// the resolution of every reference.
#pragma once

#include <functional>
#include <string>

#include "parsed_profile.h"

namespace Profile {

// Answers whether a reference name is supplied from outside the profile.
using RefPredicate = std::function<bool(const std::string&)>;

// Refuses every name.
extern const RefPredicate default_ref_callback;

// Throws ProfileError "Failed semantic validation" listing every problem. Exceptions of the
// predicate (or std::bad_function_call for an empty one) pass through.
void validate_profile(const ParsedProfile& profile, const RefPredicate& is_allowed_ref);

}  // namespace Profile
