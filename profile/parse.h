// The parse entry: profile text in, a complete ParsedProfile out, or one ProfileError.
#pragma once

#include <string>

#include "parsed_profile.h"

namespace Profile {

// Throws ProfileError "Failed parsing profile" (syntax errors) or "Error assembling object ID
// information" (id table problems).
ParsedProfile parse(std::string source);

}  // namespace Profile
