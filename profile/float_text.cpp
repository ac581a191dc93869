#include "float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace Profile {

namespace {

// Writes scientific text `sci` ("[-]d.ddd...e[+-]XX", `precision` significant digits) in the
// layout of general notation with the point always shown: positional when the exponent lies in
// [-4, precision), otherwise the scientific text as it is.
void append_general(std::string& out, std::string_view sci, int precision) {
  const size_t e_pos = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(),
                  exponent);
  if (exponent < -4 || exponent >= precision) {
    out.append(sci);
    return;
  }
  size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  // The significant digits without the point: one before it, precision - 1 after it.
  char digits[24];
  digits[0] = sci[pos];
  sci.copy(digits + 1, static_cast<size_t>(precision - 1), pos + 2);
  const std::string_view all(digits, static_cast<size_t>(precision));
  if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    out.append(all.substr(0, whole));
    out.push_back('.');
    out.append(all.substr(whole));
  } else {
    out.append("0.");
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(all);
  }
}

}  // namespace

void append_float_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append(std::signbit(value) ? "-nan" : "nan");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  // Scientific notation with precision - 1 digits after the point rounds exactly as general
  // notation with that precision does, so its digits and exponent give the general text.
  char sci[40];
  for (int precision = 6;; ++precision) {
    const auto written =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, precision - 1);
    double back = 0;
    std::from_chars(sci, written.ptr, back);
    if (back == value || precision == 17) {
      append_general(out, std::string_view(sci, static_cast<size_t>(written.ptr - sci)), precision);
      return;
    }
  }
}

}  // namespace Profile
