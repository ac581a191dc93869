// The text a ProfileError composes from its summary and lines.
#include "profile/diagnostics.h"

#include <gtest/gtest.h>

namespace Profile {
namespace {

// The expected what() is the summary, then one "line:column message" per error, each after a
// newline. With no errors there is no newline at all. The errors must also come back in order with
// line, column and message unchanged.
TEST(ProfileErrorText, SummaryThenOneLinePerError) {
  struct Row {
    std::vector<ErrorLine> errors;
    const char* text;
  };
  // The last row uses the largest 64-bit unsigned line number, which must print in full with no
  // wrap or sign.
  const Row rows[] = {
      {{}, "Summary"},
      {{{{3, 17}, "M"}}, "Summary\n3:17 M"},
      {{{{1, 1}, "first"}, {{120, 4005}, "second: with colon"}},
       "Summary\n1:1 first\n120:4005 second: with colon"},
      {{{{2, 3}, ""}}, "Summary\n2:3 "},
      {{{{18446744073709551615u, 10}, "big"}}, "Summary\n18446744073709551615:10 big"},
  };
  for (const Row& row : rows) {
    ProfileError error("Summary", row.errors);
    EXPECT_STREQ(error.what(), row.text);
    ASSERT_EQ(error.errors.size(), row.errors.size());
    for (size_t i = 0; i < row.errors.size(); ++i) {
      EXPECT_EQ(error.errors[i].where.line, row.errors[i].where.line);
      EXPECT_EQ(error.errors[i].where.column, row.errors[i].where.column);
      EXPECT_EQ(error.errors[i].message, row.errors[i].message);
    }
  }
}

// Catching through std::runtime_error shows that ProfileError derives from it and keeps the
// composed text when seen through the base.
TEST(ProfileErrorText, IsARuntimeError) {
  try {
    throw ProfileError("Failed parsing profile", {{{1, 2}, "x"}});
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed parsing profile\n1:2 x");
  }
}

}  // namespace
}  // namespace Profile
