// Help beside the problems of validation and of the id tables: what was meant, where a name
// was first given, one problem for a name reported twice, one help shared by its repetitions.
#include "profile/problem_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/parse.h"
#include "profile/validate.h"

namespace Profile {
namespace {

// Validates with default_ref_callback and then explains the result, so each test sees the same
// problem list the validator gives; allowed defaults to empty, so suggestions come only from the
// profile's ids.
ExplainedProblems explained(const ParsedProfile& profile,
                            const std::vector<AllowedName>& allowed = {}) {
  return explain_validation_problems(profile, validation_problems(profile, default_ref_callback),
                                     allowed);
}

// A problem stores an index into helps rather than its own help. The at() calls throw on a bad
// index, so the test fails instead of reading past either vector.
const ProblemHelp& help_on(const ExplainedProblems& found, size_t i) {
  return found.helps.at(found.problems.at(i).help);
}

TEST(ExplainValidation, SummaryAndHintOfEachKind) {
  // One case per row: the profile text, any allowed names, and the summary and hint expected on
  // the first problem. An empty hint means the help is expected to carry no hint.
  struct Row {
    const char* what;
    std::string text;
    std::vector<AllowedName> allowed;
    std::string summary, hint;
  };
  const Row rows[] = {
      {"an id one edit away",
       "M m {\n  T workers { }\n  x: wrokers\n}\n",
       {},
       "'wrokers' is not defined",
       "did you mean 'workers' (T at 2:3)?"},
      {"nothing close", "M m {\n  T workers { }\n  x: zzz\n}\n", {}, "'zzz' is not defined", ""},
      {"a boolean in capitals",
       "M m {\n  x: True\n}\n",
       {},
       "'True' is not defined",
       "booleans are written in lower case: true"},
      {"a null",
       "M m {\n  x: None\n}\n",
       {},
       "'None' is not defined",
       "there is no null value: leave the attribute out"},
      {"an allowed name when no id is close",
       "M m {\n  x: plant_8\n}\n",
       {{"Plant_7", "plant_7"}},
       "'plant_8' is not defined",
       "did you mean 'Plant_7' (allowed name)?"},
      {"an object that is no Value, in arithmetic",
       "M m {\n  Pump p { }\n  x: p * 2\n}\n",
       {},
       "'p' is no Value, so arithmetic cannot use it",
       "'p' is a Pump object (at 2:3), not a Value; arithmetic can only use the ids of Value "
       "objects"},
      {"a repeated attribute",
       "M m {\n  a: 1\n  a: 2\n}\n",
       {},
       "the attribute 'a' is given more than once",
       "'a' is first given at 2:3"},
      {"a rule of the Profile object: its message",
       "Profile p { }\n",
       {},
       "Profile object is missing description attribute",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ParsedProfile profile = parse(row.text);
    const ExplainedProblems found = explained(profile, row.allowed);
    // Asserted, not expected, so that help_on(found, 0) is never reached on an empty list.
    ASSERT_FALSE(found.problems.empty());
    EXPECT_EQ(help_on(found, 0).summary, row.summary);
    EXPECT_EQ(help_on(found, 0).hint, row.hint);
  }
}

TEST(ExplainValidation, NameUnresolvedInArithmeticIsOneProblemMeaningValuesOnly) {
  // Reported as unresolved and as no Value at one place: one problem with both messages, and
  // only the ids of Value objects are suggested (the T object is closer).
  const ParsedProfile profile =
      parse("M m {\n  T rate { }\n  Value rats { value: 1 }\n  x: rat * 2\n}\n");
  const ExplainedProblems found = explained(profile);
  // The two reports at one place merge into a single problem whose message joins both texts with a
  // newline.
  ASSERT_EQ(found.problems.size(), 1u);
  EXPECT_EQ(found.problems[0].message,
            "Unresolved reference: rat\nReference to 'rat' not allowed in expression");
  EXPECT_EQ(help_on(found, 0).hint, "did you mean 'rats' (Value at 3:3)?");
  // Checked before the dereference below, so a missing related note stops this test rather than
  // crashing it.
  ASSERT_TRUE(help_on(found, 0).related);
  EXPECT_EQ(help_on(found, 0).related->message, "'rats' is declared here");
}

TEST(ExplainIds, OneHelpSharedByARepeatedId) {
  std::vector<Problem> problems;
  const ParsedProfile profile =
      parse("M m {\n  T same { }\n  T same { }\n  T same { }\n  Value { value: 1 }\n}\n", problems);
  const ExplainedProblems found = explain_id_problems(profile, std::move(problems));
  // Three problems: one each for the second and third 'same' (both pointing back to 2:3) and one
  // for the Value without an id.
  ASSERT_EQ(found.problems.size(), 3u);
  EXPECT_EQ(found.helps.size(), 2u);  // the repeated id's, made once, and the Value's
  EXPECT_EQ(found.problems[0].help, found.problems[1].help);
  EXPECT_EQ(help_on(found, 0).summary, "the id 'same' is declared more than once");
  EXPECT_EQ(help_on(found, 0).hint, "'same' is also declared at 2:3; ids name one object each");
  EXPECT_EQ(help_on(found, 2).summary, "this Value object has no id");
}

}  // namespace
}  // namespace Profile
