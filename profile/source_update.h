// The original text with new values spliced in for chosen attributes; every other byte kept.
#pragma once

#include <string>
#include <unordered_map>

#include "parsed_profile.h"
#include "tree.h"

namespace Profile {

// Throws std::runtime_error "Invalid value-ID given for updating source" for an unknown
// value-ID, and std::invalid_argument for a string that cannot be written back; both before
// any text is produced.
std::string to_updated_source(const ParsedProfile& profile,
                              const std::unordered_map<std::string, Value>& values);

// The attributes must belong to the profile's tree.
std::string to_updated_source(const ParsedProfile& profile,
                              const std::unordered_map<const AttributeNode*, Value>& values);

}  // namespace Profile
