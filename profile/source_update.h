// The original text with new values spliced in for chosen attributes; every other byte kept.
#pragma once

#include <string>
#include <unordered_map>

#include "parsed_profile.h"
#include "tree.h"

namespace Profile {

// Throws std::runtime_error "Invalid value-ID given for updating source" for an unknown
// value-ID, and std::invalid_argument for a value that cannot be written back: a string the
// language cannot hold, or a boolean followed in the text by what would join it into an
// object head (`v: true` before `Child {`). A name there is written in parentheses.
// Nothing is returned when either is thrown.
std::string to_updated_source(const ParsedProfile& profile,
                              const std::unordered_map<std::string, Value>& values);

// The attributes must belong to the profile's tree.
std::string to_updated_source(const ParsedProfile& profile,
                              const std::unordered_map<const AttributeNode*, Value>& values);

}  // namespace Profile
