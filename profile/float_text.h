// The text of a float as both writers show it: general notation with the decimal point always
// shown, at the fewest significant digits (6 at least) that read back as the same double.
#pragma once

#include <string>

namespace Profile {

// Appends `value` as general notation with precision 6 and the point always shown (123456.0
// gives "123456.", 2.5 gives "2.50000"), or, when that text would read back as another double,
// at the smallest precision from 7 to 17 that reads back exactly. Infinities and NaN are
// written inf, -inf, nan and -nan (NaN with its sign bit set).
void append_float_text(std::string& out, double value);

}  // namespace Profile
