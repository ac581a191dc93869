// The depth guard: deeply nested input ends in an error, never in a stack overflow.
#include "peg/depth.h"

#include <gtest/gtest.h>

#include <string>

#include "peg/peg.h"
#include "profile/grammar.h"
#include "test_support.h"

namespace {

using peg_test::Recorder;

// Sanitizer builds use two to three times the stack per call.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSmallStack = 1 << 20;
#else
constexpr size_t kSmallStack = 256 << 10;
#endif

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Nesting {
  const char* name;
  std::string open, inner, close;
};

std::string nested(const Nesting& c, size_t depth) {
  return "A { x: " + repeat(c.open, depth) + c.inner + repeat(c.close, depth) + " }";
}

class DepthGuard : public testing::TestWithParam<Nesting> {};

// Parses `text` with the profile grammar on a thread with a small stack.
bool parse_on_small_stack(const std::string& text, Recorder& rec) {
  bool parsed = false;
  EXPECT_TRUE(peg_test::run_with_stack(kSmallStack, [&] {
    peg::parser p(Profile::profile_grammar);
    p.set_logger(rec.log());
    std::any v;
    parsed = p.parse(text, v);
  }));
  return parsed;
}

TEST_P(DepthGuard, MillionLevelsFailOnASmallStack) {
  Recorder rec;
  EXPECT_FALSE(parse_on_small_stack(nested(GetParam(), 1000000), rec));
  ASSERT_FALSE(rec.reports.empty());
  EXPECT_EQ(rec.reports.back().message, "nesting too deep");
}

TEST_P(DepthGuard, RealisticNestingParsesOnASmallStack) {
  Recorder rec;
  EXPECT_TRUE(parse_on_small_stack(nested(GetParam(), 64), rec))
      << (rec.reports.empty() ? "" : rec.reports[0].message);
}

// Thread stacks far smaller than the count limit is made for: the guard watches the stack that
// is really left, so a parse fails cleanly however little there is.
TEST_P(DepthGuard, MillionLevelsFailOnEveryThreadStack) {
  for (const size_t stack : {size_t{64} << 10, size_t{128} << 10, size_t{8} << 20}) {
    SCOPED_TRACE(std::to_string(stack >> 10) + " KiB");
    Recorder rec;
    bool parsed = true;
    ASSERT_TRUE(peg_test::run_with_stack(stack, [&] {
      peg::parser p(Profile::profile_grammar);
      p.set_logger(rec.log());
      std::any v;
      parsed = p.parse(nested(GetParam(), 1000000), v);
    }));
    EXPECT_FALSE(parsed);
    ASSERT_FALSE(rec.reports.empty());
    EXPECT_EQ(rec.reports.back().message, "nesting too deep");
  }
}

INSTANTIATE_TEST_SUITE_P(Constructs, DepthGuard,
                         testing::Values(Nesting{"Lists", "[", "", "]"},
                                         Nesting{"Objects", "B { y: ", "1", " }"},
                                         Nesting{"Parentheses", "(", "1", ")"},
                                         Nesting{"Dictionaries", "{a: ", "1", "}"},
                                         Nesting{"ObjectsInLists", "[B { y: ", "1", " }]"}),
                         [](const auto& info) { return info.param.name; });

TEST(DepthGuard, ReportedWhereTheLimitWasHit) {
  const std::string text = "A { x: " + repeat("[", 100000);
  Recorder rec;
  peg::parser p(Profile::profile_grammar);
  p.set_logger(rec.log());
  std::any v;
  ASSERT_FALSE(p.parse(text, v));
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].message, "nesting too deep");
  EXPECT_EQ(rec.reports[0].line, 1u);
  EXPECT_GT(rec.reports[0].column, 300u);
  EXPECT_LT(rec.reports[0].column, 10000u);
}

// The floor lies inside the running thread's own stack, on the main thread as on any other,
// and leaves most of a small stack to the parse.
TEST(StackFloor, InsideTheThreadsStack) {
  auto check = [](size_t stack) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    const char* floor = peg::stack_floor();
    ASSERT_NE(floor, nullptr);
    EXPECT_LT(floor, here);
    if (stack != 0) {
      EXPECT_LT(static_cast<size_t>(here - floor), stack);
    }
    EXPECT_FALSE(peg::stack_exhausted(floor));
  };
  check(0);
  for (const size_t stack : {size_t{64} << 10, size_t{1} << 20})
    ASSERT_TRUE(peg_test::run_with_stack(stack, [&] { check(stack); }));
}

}  // namespace
