// The formatter: a profile's own text laid out in one style, with every comment, name,
// literal and expression kept as written and in its order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "output_scope.h"

namespace Profile {

// `source` in the house layout: four-space indentation, one item per line, blank lines kept
// but collapsed, lists and dictionaries on one line when they were written so and fit in 100
// columns. The result parses to the same tree and formats to itself. Throws ProfileError,
// as Profile::parse does, when `source` does not parse, and OutputLimitError past the
// writers' output limit (see kOutputFloor).
std::string format_text(std::string_view source);

namespace detail {

// The formatting pass alone, over a text that Profile::parse has accepted; `output_floor` is
// lower in tests.
std::string format_accepted_text(std::string_view source, size_t output_floor = kOutputFloor);

}  // namespace detail

}  // namespace Profile
