// The syntax tree printed back as profile text in the canonical layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "parsed_profile.h"
#include "tree.h"

namespace Profile {

// Throws OutputLimitError past the writers' output limit (see kOutputFloor).
std::string to_profile_source(const ParsedProfile& profile);

// Appends `value` as profile text to `out`, as if printed at block depth `depth`.
void print_value(std::string& out, const Value& value, uint64_t depth = 0);

namespace detail {

// to_profile_source with the output limit's floor given (lower in tests).
std::string to_profile_source(const ParsedProfile& profile, size_t output_floor);

}  // namespace detail

}  // namespace Profile
