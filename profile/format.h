// The formatter: a profile's own text laid out in one style, with every comment, name,
// literal and expression kept as written and in its order.
#pragma once

#include <string>
#include <string_view>

namespace Profile {

// `source` in the house layout: four-space indentation, one item per line, blank lines kept
// but collapsed, lists and dictionaries on one line when they were written so and fit in 100
// columns. The result parses to the same tree and formats to itself. Throws ProfileError,
// as Profile::parse does, when `source` does not parse.
std::string format_text(std::string_view source);

namespace detail {

// The formatting pass alone, over a text that Profile::parse has accepted.
std::string format_accepted_text(std::string_view source);

}  // namespace detail

}  // namespace Profile
