// The formatter: a profile's own text laid out in one style, with every comment, name,
// literal and expression kept as written and in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output_scope.h"
#include "syntax_tree.h"

namespace Profile {

// The widths the formatter lays out at, in columns (code points); the project settings'
// `line-length` takes the same range.
constexpr int64_t kDefaultLineLength = 100;
constexpr int64_t kMaxLineLength = 320;

// `source` in the house layout: four-space indentation, one item per line, blank lines kept
// but collapsed; objects (but the root), lists and dictionaries on one line when they were
// written so and fit in `line_length` columns; the lines from a comment `fmt: off` to one
// `fmt: on` as written. The result parses to the same tree (expressions re-indented) and
// formats to itself at the same width. Throws std::invalid_argument for a `line_length` outside
// 1 to kMaxLineLength, ProfileError, as Profile::parse does, when `source` does not parse, and
// OutputLimitError past the writers' output limit (see kOutputFloor).
std::string format_text(std::string_view source, int64_t line_length = kDefaultLineLength);

namespace detail {

// The formatting alone, over a text that Profile::parse has accepted, at a `line_length` that
// format_text has accepted; `output_floor` is lower in tests.
std::string format_accepted_text(std::string_view source, size_t output_floor = kOutputFloor,
                                 size_t line_length = kDefaultLineLength);

// The layout alone, from the syntax tree of such a text.
std::string format_tree(const SyntaxTree& tree, size_t output_floor = kOutputFloor,
                        size_t line_length = kDefaultLineLength);

}  // namespace detail

}  // namespace Profile
