#include "profile/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

std::string float_text(double value) {
  std::string out;
  Profile::append_float_text(out, value);
  return out;
}

TEST(FloatText, WritesTheFewestDigitsThatReadBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      // Six significant digits whenever they read back, trailing zeros and point kept.
      {2.5, "2.50000"},
      {0.1, "0.100000"},
      {0.5, "0.500000"},
      {1.0, "1.00000"},
      {100.0, "100.000"},
      {25.0, "25.0000"},
      {123456.0, "123456."},
      {0.00001, "1.00000e-05"},
      {0.0001, "0.000100000"},
      {1e300, "1.00000e+300"},
      {1e16, "1.00000e+16"},
      {-2.5, "-2.50000"},
      {0.0, "0.00000"},
      {-0.0, "-0.00000"},
      {5e-324, "4.94066e-324"},
      // More digits only where six would give another number.
      {1234567.0, "1234567."},
      {0.123456789, "0.123456789"},
      {3.14159265, "3.14159265"},
      {999999.5, "999999.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012.0, "123456789012."},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {-1e-7 / 3, "-3.3333333333333334e-08"},
      // Not numbers.
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text) << "for " << c.text;
  }
}

// The text must be exactly the general notation (point always shown) at the smallest precision
// from 6 to 17 that reads back, as the C library prints it.
TEST(FloatText, MatchesGeneralNotationAtTheSmallestPrecisionThatReadsBack) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> short_range(-1e7, 1e7);
  for (int i = 0; i < 20000; ++i) {
    double value;
    if (i % 3 == 0) {
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    } else if (i % 3 == 1) {
      value = short_range(random);
    } else {
      // Few digits, as people write them.
      value = static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) /
              std::pow(10.0, static_cast<double>(random() % 12));
    }
    char expected[64];
    for (int precision = 6; precision <= 17; ++precision) {
      std::snprintf(expected, sizeof expected, "%#.*g", precision, value);
      if (std::strtod(expected, nullptr) == value) break;
    }
    ASSERT_EQ(float_text(value), expected) << "bits of a double printed as " << expected;
  }
}

}  // namespace
