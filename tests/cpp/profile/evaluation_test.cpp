// One value at a time as the evaluated JSON writes it: where the writer refuses a profile,
// evaluating the value that makes it refuse gives the writer's own message.
#include "profile/evaluation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "profile/json_writer.h"
#include "profile/parse.h"

namespace Profile {
namespace {

const std::string kValues =
    "  Value i { value: 7 }\n  Value e { value: i * 2 }\n  Value r { value: e }\n"
    "  Value s { value: \"x\" }\n  Value c1 { value: c2 }\n  Value c2 { value: c1 }\n";

// The JSON writer's outcome for a profile whose attribute `a` holds `written`: its error
// message, or "" when it writes the profile.
std::string writer_refusal(const std::string& written) {
  try {
    to_json_ast(parse("M m {\n" + kValues + "  a: " + written + "\n}\n"), true);
    return "";
  } catch (const std::runtime_error& refused) {
    return refused.what();
  }
}

TEST(Evaluation, RefusesWhereTheJsonWriterRefusesAndOnlyThere) {
  const ParsedProfile profile = parse("M m {\n" + kValues + "}\n");
  Evaluator evaluator(profile);
  struct Row {
    std::string written;
    bool is_reference;
  };
  const Row rows[] = {
      {"i * 3", false}, {"e + 1", false}, {"s * 2", false}, {"nope + 1", false},
      {"r", true},      {"e", true},      {"c1", true},     {"nope", true},
      {"-(i)", false},  {"7 / 0", false}, {"r - 1", false}, {"s", true},
  };
  for (const Row& row : rows) {
    const Evaluated got = row.is_reference ? evaluate_reference(evaluator, row.written)
                                           : evaluate_expression(evaluator, row.written);
    const std::string refusal = writer_refusal(row.written);
    EXPECT_EQ(got.kind == Evaluated::Refused, !refusal.empty()) << row.written;
    EXPECT_EQ(got.message, refusal) << row.written;
  }
}

TEST(Evaluation, FollowsRunsOfValuesToTheNumberWritten) {
  const ParsedProfile profile = parse("M m {\n" + kValues + "}\n");
  Evaluator evaluator(profile);
  const Evaluated followed = evaluate_reference(evaluator, "r");
  ASSERT_EQ(followed.kind, Evaluated::Written);
  EXPECT_EQ(get<int64_t>(followed.value), 14);
  EXPECT_EQ(evaluate_reference(evaluator, "c1").kind, Evaluated::Unresolved);
  EXPECT_EQ(evaluate_expression(evaluator, "nope + 1").kind, Evaluated::Unresolved);
  EXPECT_EQ(get<double>(evaluate_expression(evaluator, "i / 2").value), 3.5);
}

}  // namespace
}  // namespace Profile
