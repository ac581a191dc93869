// Semantic validation: the rules of Profile and Include objects, repeated attribute names and
// the resolution of every reference.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "parsed_profile.h"

namespace Profile {

// Answers whether a reference name is supplied from outside the profile.
using RefPredicate = std::function<bool(const std::string&)>;

// Refuses every name.
extern const RefPredicate default_ref_callback;

// Every problem validation finds, in the order of the ProfileError's lines. Codes:
// profile-missing-description, profile-description-not-string, profile-missing-application,
// application-not-object, include-children, include-missing-path, include-extra-attribute,
// repeated-attribute (related: the first one of the name), unresolved-reference,
// reference-in-expression (related: the object named, when there is one). Exceptions of the
// predicate (or std::bad_function_call for an empty one) pass through.
std::vector<Problem> validation_problems(const ParsedProfile& profile,
                                         const RefPredicate& is_allowed_ref);

// Throws ProfileError "Failed semantic validation" listing every problem. Exceptions of the
// predicate pass through.
void validate_profile(const ParsedProfile& profile, const RefPredicate& is_allowed_ref);

}  // namespace Profile
