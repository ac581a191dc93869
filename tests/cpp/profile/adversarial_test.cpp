// Hostile and oversized inputs: every one must end in a result or one clear ProfileError, never
// a crash, and in time that grows linearly with its size. Each heavy case runs in a child
// process under an alarm, so that a crash or a runaway shows as that case's failure and the rest
// of the test program goes on. The time bounds are generous on purpose: they only catch
// quadratic blow-ups; speed itself is measured by the benchmarks.
//
// Under AddressSanitizer every size here is divided by kShrink, so that the whole file stays
// well inside the time the sanitizer run of CI allows; the release run keeps the full sizes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "profile/diagnostics.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/parsed_profile.h"
#include "profile/source_printer.h"
#include "profile/source_update.h"
#include "profile/validate.h"

#if defined(__SANITIZE_ADDRESS__)
#define PROFILE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROFILE_TEST_SANITIZED 1
#endif
#endif

namespace Profile {
namespace {

#ifdef PROFILE_TEST_SANITIZED
constexpr size_t kShrink = 10;
#else
constexpr size_t kShrink = 1;
#endif

constexpr size_t kMillion = 1'000'000;
// The stack of the walks after parsing. AddressSanitizer's red zones make the writers' frames
// several times larger (a list nested as deep as the engine admits needs 4 MiB there, under
// 256 KiB in a release build), so sanitized builds give the walks 8 MiB.
constexpr size_t kWalkStack = kShrink > 1 ? 8 << 20 : 1 << 20;
// The stack a parse of a million levels must end on: 256 KiB in a release build, 4 MiB when
// AddressSanitizer's red zones enlarge the engine's frames.
constexpr size_t kParseStack = kShrink > 1 ? 4 << 20 : 256 << 10;
constexpr size_t kManyErrors = 100'000 / kShrink;
constexpr double kQuadraticBound = 20.0;  // seconds; a linear run takes a small fraction

const RefPredicate accept_all = [](const std::string&) { return true; };

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Replaces every "%" of `pattern` by `n`.
std::string numbered(std::string_view pattern, size_t n) {
  std::string out;
  const std::string digits = std::to_string(n);
  for (char c : pattern) {
    if (c == '%') {
      out += digits;
    } else {
      out += c;
    }
  }
  return out;
}

// `pattern` numbered 0 to n - 1, one after the other.
std::string numbered_lines(std::string_view pattern, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += numbered(pattern, i);
  return out;
}

size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class Stopwatch {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Runs `body` on a fresh thread whose whole stack is `stack_bytes`, and rethrows what it threw.
void run_on_small_stack(const std::function<void()>& body, size_t stack_bytes = 1 << 20) {
  struct Job {
    const std::function<void()>* body;
    std::exception_ptr error;
  } job{&body, nullptr};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          (*j->body)();
        } catch (...) {
          j->error = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

// The start of an error's text: enough to see what went wrong when it lists a great many lines.
std::string_view brief(const std::exception& e) {
  return std::string_view(e.what()).substr(0, 500);
}

// The ProfileError `run` throws; a test failure (and nullopt) when it throws nothing or something
// else.
std::optional<ProfileError> profile_error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProfileError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "expected a ProfileError, got: " << brief(e);
    return std::nullopt;
  }
  ADD_FAILURE() << "expected a ProfileError, got a result";
  return std::nullopt;
}

std::optional<ProfileError> parse_error_of(std::string text) {
  return profile_error_of([&] { parse(std::move(text)); });
}

std::string_view first_line(const ProfileError& e) {
  const std::string_view text = e.what();
  return text.substr(0, text.find('\n'));
}

bool has_message_containing(const ProfileError& e, std::string_view part) {
  for (const ErrorLine& line : e.errors) {
    if (line.message.find(part) != std::string::npos) return true;
  }
  return false;
}

// Runs every walk that follows a parse: validation and the three writers.
void walk_everything(const ParsedProfile& profile) {
  validate_profile(profile, accept_all);
  EXPECT_FALSE(to_json_ast(profile, false).empty());
  EXPECT_FALSE(to_json_ast(profile, true).empty());
  EXPECT_FALSE(to_profile_source(profile).empty());
  EXPECT_EQ(to_updated_source(profile, std::unordered_map<std::string, Value>{}), profile.source);
}

// Parses `text`, runs `check` and every walk after parsing; a failure shows only the start of
// the error, which may list a great many lines.
void expect_parses(const std::string& text,
                   const std::function<void(const ParsedProfile&)>& check) {
  const Stopwatch clock;
  try {
    const ParsedProfile profile = parse(text);
    check(profile);
    walk_everything(profile);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "threw: " << brief(e);
  }
  EXPECT_LT(clock.seconds(), kQuadraticBound);
}

// Runs `body` in a child process that must end within `seconds`: a crash or a hang there fails
// this test without taking the rest of the program down.
void run_in_child(const std::function<void()>& body, unsigned seconds = 3 * kQuadraticBound) {
  EXPECT_EXIT(
      {
        // The parent shows what the child wrote to stderr: pass the child's failures on there.
        const testing::TestResult& result =
            *testing::UnitTest::GetInstance()->current_test_info()->result();
        const int earlier = result.total_part_count();
        alarm(seconds);
        body();
        for (int i = earlier; i < result.total_part_count(); ++i) {
          const testing::TestPartResult& part = result.GetTestPartResult(i);
          if (part.failed()) std::fprintf(stderr, "%s\n", part.message());
        }
        std::_Exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Nesting a million levels deep, in every construct that nests.

struct Nesting {
  const char* name;
  std::string_view before;  // text up to the nested part
  std::string_view open;    // repeated `depth` times
  std::string_view core;    // the innermost value
  std::string_view close;   // repeated `depth` times
  std::string_view after;   // text after the nested part

  std::string text(size_t depth) const {
    std::string out(before);
    out += repeat(open, depth);
    out += core;
    out += repeat(close, depth);
    out += after;
    return out;
  }
  std::string unclosed(size_t depth) const { return std::string(before) + repeat(open, depth); }
};

const Nesting kNestings[] = {
    {"lists", "A { x: ", "[", "1", "]", " }"},
    {"empty lists", "A { x: ", "[", "", "]", " }"},
    {"dictionaries", "A { x: ", "{k: ", "1", "}", " }"},
    {"dictionaries with quoted keys", "A { x: ", "{\"k\": ", "1", "}", " }"},
    {"objects as children", "", "A {\n", "", "}\n", ""},
    {"objects as values", "A { x: ", "B { x: ", "1", " }", " }"},
    {"lists of objects", "A { x: ", "[B { x: ", "1", " }]", " }"},
    {"objects in dictionaries", "A { x: ", "{k: B { x: ", "1", " }}", " }"},
    {"lists in dictionaries", "A { x: ", "{k: [", "1", "]}", " }"},
    {"parentheses", "A { x: ", "(", "1", ")", " }"},
    {"parentheses around names", "A { x: ", "(", "n", ")", " }"},
    {"signed parentheses", "A { x: ", "-(", "1", ")", " }"},
    {"sums in parentheses", "A { x: ", "1 + (", "n", ")", " }"},
    {"products in parentheses", "A { x: ", "2 * (", "1", ")", " }"},
    {"parentheses with comments", "A { x: ", "( # c\n", "1", "\n)", " }"},
};

TEST(DeepNesting, AMillionLevelsEndInNestingTooDeep) {
  for (const Nesting& n : kNestings) {
    for (const bool closed : {true, false}) {
      SCOPED_TRACE(std::string(n.name) + (closed ? "" : ", unclosed"));
      run_in_child([&] {
        const std::string text = closed ? n.text(kMillion) : n.unclosed(kMillion);
        const Stopwatch clock;
        const auto e = parse_error_of(text);
        EXPECT_LT(clock.seconds(), kQuadraticBound);
        ASSERT_TRUE(e);
        EXPECT_EQ(first_line(*e), "Failed parsing profile");
        EXPECT_TRUE(has_message_containing(*e, "nesting too deep")) << brief(*e);
      });
    }
  }
}

// Openings that are never closed and that give the parser more to retry at every level.
TEST(DeepNesting, AMillionUnclosedOpeningsWithIdsAndDocstrings) {
  const char* const openings[] = {"A a {\n", "A a {\n  # doc\n", "A a { x: ", "A a { x: [B b {",
                                  "A { x: y: "};
  for (const char* opening : openings) {
    SCOPED_TRACE(opening);
    run_in_child([&] {
      const Stopwatch clock;
      const auto e = parse_error_of(repeat(opening, kMillion));
      EXPECT_LT(clock.seconds(), kQuadraticBound);
      ASSERT_TRUE(e);
      EXPECT_EQ(first_line(*e), "Failed parsing profile");
    });
  }
}

TEST(DeepNesting, AMillionLevelsOnASmallStack) {
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.name);
    run_in_child([&] {
      const std::string text = n.text(kMillion);
      std::optional<ProfileError> e;
      run_on_small_stack([&] { e = parse_error_of(text); }, kParseStack);
      ASSERT_TRUE(e);
      EXPECT_EQ(first_line(*e), "Failed parsing profile");
      EXPECT_TRUE(has_message_containing(*e, "nesting too deep")) << brief(*e);
    });
  }
}

bool parses(const std::string& text) {
  try {
    parse(text);
    return true;
  } catch (const ProfileError&) {
    return false;
  }
}

// The deepest tree that still parses is the deepest any walk after parsing can meet: validation,
// the writers and the tree's own destruction must all come through it on a small stack.
TEST(DeepNesting, DeepestParsableTreeIsWalkedOnASmallStack) {
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.name);
    size_t good = 1;
    ASSERT_TRUE(parses(n.text(good)));
    size_t bad = 2;
    while (bad < kMillion && parses(n.text(bad))) {
      good = bad;
      bad *= 2;
    }
    ASSERT_LT(bad, kMillion) << "no depth limit below a million levels";
    while (bad - good > 1) {
      const size_t mid = good + (bad - good) / 2;
      (parses(n.text(mid)) ? good : bad) = mid;
    }
    // Real documents nest a handful of levels; the guard must leave them plenty of room.
    EXPECT_GE(good, 50u);
    run_in_child([&] {
      run_on_small_stack(
          [&] {
            ParsedProfile profile = parse(n.text(good));
            walk_everything(profile);
            profile = ParsedProfile{};  // the tree is torn down here, on the small stack
          },
          kWalkStack);
    });
  }
}

// Threads may have far smaller stacks than the depth limit is counted for. Whatever depth a
// parse accepts on such a thread, the walks after it must come through on the same thread; and
// a million levels must still end in "nesting too deep".
TEST(DeepNesting, WhatParsesOnASmallThreadIsWalkedThere) {
  // AddressSanitizer's red zones make every frame several times larger, and the JSON writer's
  // about twice the engine's per level (nested lists: 6.0 KB against 3.0 KB; optimised 0.44 KB
  // against 0.81 KB): there the small stacks are four times the size, and the walks after the
  // parse get a stack four times that again.
  const size_t scale = kShrink > 1 ? 4 : 1;
  const size_t walk_scale = kShrink > 1 ? 4 : 1;
  const size_t stacks[] = {(64 << 10) * scale, (128 << 10) * scale, 8 << 20};
  for (const size_t stack : stacks) {
    for (const Nesting& n : kNestings) {
      SCOPED_TRACE(std::string(n.name) + ", stack of " + std::to_string(stack >> 10) + " KiB");
      run_in_child([&] {
        // Parses and walks on one thread, so the walks start from the frame the parse did.
        auto parses_and_walks = [&](size_t depth) {
          std::optional<ParsedProfile> profile;
          bool parsed = false;
          auto walk = [&] {
            walk_everything(*profile);
            profile.reset();  // the tree is torn down here too
          };
          run_on_small_stack(
              [&] {
                try {
                  profile = parse(n.text(depth));
                } catch (const ProfileError& e) {
                  EXPECT_TRUE(has_message_containing(e, "nesting too deep")) << brief(e);
                  return;
                }
                parsed = true;
                if (walk_scale == 1) walk();
              },
              stack);
          if (profile) run_on_small_stack(walk, stack * walk_scale);
          return parsed;
        };
        size_t good = 0;
        size_t bad = 1;
        while (bad < kMillion && parses_and_walks(bad)) {
          good = bad;
          bad *= 2;
        }
        ASSERT_LT(bad, kMillion);
        while (bad - good > 1) {
          const size_t mid = good + (bad - good) / 2;
          (parses_and_walks(mid) ? good : bad) = mid;
        }
        // Room for real documents even on the smallest stack.
        EXPECT_GE(good, 8u);
        EXPECT_FALSE(parses_and_walks(kMillion));
      });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Long flat runs: many of something side by side, which must parse (or fail) in one pass.

TEST(LongRuns, ManyItemsSideBySide) {
  const size_t n = 200'000 / kShrink;
  struct Run {
    const char* name;
    std::string text;
    std::function<void(const ParsedProfile&)> check;
  };
  const std::vector<Run> runs = {
      {"list items", "A { x: [" + repeat("1, ", n) + "] }",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<ListNode*>(p.root->attributes().at(0)->value)->items().size(), n);
       }},
      {"dictionary entries", "A { x: {" + repeat("k: 1, ", n) + "} }",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<DictNode*>(p.root->attributes().at(0)->value)->items().size(), n);
       }},
      {"attributes", "A {\n" + numbered_lines("a%: 1\n", n) + "}",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->attributes().size(), n); }},
      {"children", "A {\n" + repeat("B {}\n", n) + "}",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->children().size(), n); }},
      {"docstring lines", "A {\n" + repeat("# line\n", n) + "}",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->docstring()->lines.size(), n); }},
      {"comments and blank lines between items",
       "A {\na: 1\n" + repeat("  # c\n\n\r\n\t\r", n) + "b: 2\n}",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->attributes().size(), 2u); }},
      {"a folded sum", "A { x: 0" + repeat(" + 1", n) + " }",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<int64_t>(p.root->attributes().at(0)->value), static_cast<int64_t>(n));
       }},
      {"a folded product", "A { x: 1" + repeat(" * 1", n) + " }",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<int64_t>(p.root->attributes().at(0)->value), 1);
       }},
      {"a symbolic sum", "A {\nValue v { value: 1 }\nx: v" + repeat(" + v", n - 1) + "\n}",
       [&](const ParsedProfile& p) {
         const auto& expr = get<NumericExpressionNode*>(p.root->attributes().at(0)->value);
         EXPECT_EQ(expr->references().size(), n);
         const std::string json = to_json_ast(p, true);
         EXPECT_NE(json.find("\"x\": " + std::to_string(n)), std::string::npos);
       }},
      {"template placeholders", "A { x: \"" + repeat("${v} ", n) + "\" }",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(
             get<StringExpressionNode*>(p.root->attributes().at(0)->value)->fragments().size(),
             2 * n + 1);
       }},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    run_in_child([&] { expect_parses(run.text, run.check); });
  }
}

TEST(LongRuns, AMillionSignsIsASyntaxError) {
  const Stopwatch clock;
  const auto e = parse_error_of("A { x: " + repeat("- ", kMillion) + "1 }");
  EXPECT_LT(clock.seconds(), kQuadraticBound);
  ASSERT_TRUE(e);
  EXPECT_EQ(first_line(*e), "Failed parsing profile");
  EXPECT_FALSE(e->errors.empty());
}

// Value-IDs that name each other in a long chain: the evaluating JSON writer follows each chain to
// its end, and must neither overflow the stack nor take time quadratic in its length.
TEST(LongRuns, ALongChainOfValueReferences) {
  const size_t n = 100'000 / kShrink;
  std::string text = "A {\n";
  for (size_t i = 0; i < n; ++i) {
    text += numbered("Value v% { value: ", i) + numbered("v% }\n", i + 1);
  }
  text += numbered("Value v% { value: 7 }\n}", n);
  const ParsedProfile profile = parse(text);
  // A stack overflow or a walk of every chain per link would end the process or never finish.
  run_in_child([&] {
    const Stopwatch clock;
    const std::string json = to_json_ast(profile, true);
    EXPECT_LT(clock.seconds(), kQuadraticBound);
    EXPECT_EQ(json.find("\"reference\""), std::string::npos);
    EXPECT_EQ(occurrences(json, "\"value\": 7"), n + 1);
  });
}

// ---------------------------------------------------------------------------------------------
// Big inputs.

// A deterministic profile of about `bytes` bytes that parses and validates cleanly and uses every
// kind of value.
std::string big_profile(size_t bytes) {
  std::string text = "Machine root {\n    # generated records\n";
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += numbered(
        "    Value v% { value: % }\n"
        "    Record r% {\n"
        "        # record number %\n"
        "        name: \"record %\"\n"
        "        weight: %.25\n"
        "        count: -%\n"
        "        tags: [\"a\", \"b\", %, 2.5e3, [true, false]]\n"
        "        opts: {a: true, \"b c\": \"x\", n: [1, 2], d: {e: 1.5}}\n"
        "        total: v% * 2 + (v% - 1) / 4\n"
        "        label: \"item ${v%} of ${r%}\"\n"
        "        ref: r%\n"
        "        Part p% { size: 3 }\n"
        "        owner: Owner o% { k: [Item { q: 1 }] }\n"
        "    }\n",
        i);
  }
  return text + "}";
}

TEST(BigInputs, FiftyMegabyteProfileParsesValidatesAndWrites) {
  const size_t bytes = 50 * kMillion / kShrink;
  const std::string text = big_profile(bytes);
  // Several passes over 50 MB: a bound that still only a quadratic pass could break.
  run_in_child(
      [&] {
        const Stopwatch clock;
        const ParsedProfile profile = parse(text);
        EXPECT_EQ(profile.source, text);
        const size_t records = profile.root->children().size() / 2;
        EXPECT_GT(records, bytes / 1000);
        EXPECT_EQ(profile.id_info.values.size(), records);
        validate_profile(profile, default_ref_callback);

        const std::string json = to_json_ast(profile, false);
        EXPECT_GT(json.size(), text.size());
        EXPECT_NE(to_json_ast(profile, true), json);
        EXPECT_GT(to_profile_source(profile).size(), text.size() / 2);

        std::unordered_map<std::string, Value> changes;
        for (size_t i = 0; i < records; i += 2) {
          changes.emplace(numbered("v%", i), Value{-1.5});
        }
        const std::string updated = to_updated_source(profile, changes);
        EXPECT_EQ(occurrences(updated, "{ value: -1.50000 }"), changes.size());
        EXPECT_LT(clock.seconds(), 6 * kQuadraticBound);
      },
      15 * kQuadraticBound);
}

// One-megabyte tokens and ten-megabyte lines.
TEST(BigInputs, LongStringsAndLines) {
  const size_t mb = kMillion / kShrink;
  struct Long {
    const char* name;
    std::string text;
    std::function<void(const ParsedProfile&)> check;
  };
  const std::string word(mb, 'w');
  const std::string wide = repeat("\xc3\xa9", mb / 2);  // two bytes, one column each
  const std::vector<Long> cases = {
      {"a one-megabyte string", "A {\n  s: \"" + word + "\"\n}",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<std::string_view>(p.root->attributes().at(0)->value), word);
       }},
      {"a one-megabyte string of two-byte characters", "A {\n  s: \"" + wide + "\"\n}",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<std::string_view>(p.root->attributes().at(0)->value), wide);
       }},
      {"a one-megabyte template text", "A {\n  s: \"${v}" + word + "\"\n}",
       [&](const ParsedProfile& p) {
         const auto& node = get<StringExpressionNode*>(p.root->attributes().at(0)->value);
         EXPECT_EQ(std::get<Text>(node->fragments().at(2)), word);
       }},
      {"one-megabyte names",
       "C" + word + " i" + word + " {\n  a" + word + ": {k" + word + ": r" + word + "}\n}",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(p.root->classname, "C" + word);
         EXPECT_EQ(p.root->id, "i" + word);
         EXPECT_EQ(p.root->attributes().at(0)->name, "a" + word);
       }},
      {"a one-megabyte docstring line", "A {\n  #" + word + "\n  x: 1\n}",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->docstring()->lines.at(0), word); }},
      {"a ten-megabyte line of list items", "A { x: [" + repeat("12345, ", 10 * mb / 7) + "] }",
       [&](const ParsedProfile& p) {
         EXPECT_EQ(get<ListNode*>(p.root->attributes().at(0)->value)->items().size(), 10 * mb / 7);
       }},
      {"a ten-megabyte line of attributes",
       "A {" + numbered_lines(" a%: \"v\"", 10 * mb / 14) + " }",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->attributes().size(), 10 * mb / 14); }},
      {"a ten-megabyte comment line", "A { x: 1 #" + std::string(10 * mb, '#') + "\n}",
       [&](const ParsedProfile& p) { EXPECT_EQ(p.root->attributes().size(), 1u); }},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE(c.name);
    run_in_child([&] { expect_parses(c.text, c.check); });
  }
}

// The column of an error at the end of a very long line counts code points, not bytes.
TEST(BigInputs, ErrorAtTheEndOfATenMegabyteLine) {
  const size_t mb = kMillion / kShrink;
  const std::string wide = repeat("\xc3\xa9", 5 * mb);
  const std::string text = "A { s: \"" + wide + "\" x: [1 }";
  const Stopwatch clock;
  const auto e = parse_error_of(text);
  EXPECT_LT(clock.seconds(), kQuadraticBound);
  ASSERT_TRUE(e);
  ASSERT_FALSE(e->errors.empty());
  EXPECT_EQ(e->errors[0].where.line, 1u);
  // The list's "]" is missing where "}" stands: after `A { s: "`, the characters, `" x: [1 `.
  EXPECT_EQ(e->errors[0].where.column, 8 + 5 * mb + 8 + 1);
}

// ---------------------------------------------------------------------------------------------
// A hundred thousand errors of each kind, all listed in one ProfileError.

struct ManyErrors {
  const char* name;
  std::string head;  // text before the items; the items start on the line after it
  std::string item;  // one line per item, "%" replaced by the item number
  std::string tail;
  std::vector<std::string> messages;  // what each item reports, in order (message suffixes)
  size_t silent_items = 0;            // leading items that report nothing
  bool validate = false;              // the errors come from validation, not from parsing
};

void check_many_errors(const ManyErrors& c, const ProfileError& error, std::string_view summary,
                       size_t first_item_line);

void expect_many_errors(const ManyErrors& c, std::string_view summary) {
  SCOPED_TRACE(c.name);
  const size_t n = kManyErrors;
  std::string text = c.head + "\n";
  for (size_t i = 0; i < n; ++i) text += numbered(c.item, i) + "\n";
  text += c.tail;
  const size_t first_item_line =
      1 + static_cast<size_t>(std::count(c.head.begin(), c.head.end(), '\n')) + 1;

  run_in_child([&] {
    const Stopwatch clock;
    const auto e = profile_error_of([&] {
      ParsedProfile profile = parse(text);
      if (c.validate) validate_profile(profile, default_ref_callback);
    });
    EXPECT_LT(clock.seconds(), kQuadraticBound);
    ASSERT_TRUE(e);
    check_many_errors(c, *e, summary, first_item_line);
  });
}

void check_many_errors(const ManyErrors& c, const ProfileError& error, std::string_view summary,
                       size_t first_item_line) {
  const ProfileError* e = &error;
  const size_t n = kManyErrors;
  EXPECT_EQ(first_line(*e), summary);
  const size_t expected = (n - c.silent_items) * c.messages.size();
  // A failed parse may add one final report after the last recovery.
  ASSERT_GE(e->errors.size(), expected);
  EXPECT_LE(e->errors.size(), expected + (c.validate ? 0 : 1));
  for (size_t j = 0; j < expected; ++j) {
    const size_t item = c.silent_items + j / c.messages.size();
    const std::string& want = c.messages[j % c.messages.size()];
    const ErrorLine& got = e->errors[j];
    if (got.message.size() < want.size() ||
        got.message.compare(got.message.size() - want.size(), want.size(), want) != 0 ||
        got.where.line != first_item_line + item) {
      ADD_FAILURE() << "error " << j << " is " << got.where.line << ":" << got.where.column << " "
                    << got.message << "; expected line " << first_item_line + item
                    << " ending in: " << want;
      break;
    }
  }
  // The exception text lists them all.
  EXPECT_EQ(static_cast<size_t>(std::count(e->what(), e->what() + std::strlen(e->what()), '\n')),
            e->errors.size());
}

TEST(ManyErrors, SyntaxErrorsOfEachKindAreAllListed) {
  const ManyErrors cases[] = {
      {"unclosed strings",
       "A {",
       "  a%: \"text",
       "  end: 1\n}",
       {"missing closing parentheses (missing_par)"}},
      {"unclosed template strings",
       "A {",
       "  a%: \"x ${v} y",
       "  end: 1\n}",
       {"missing closing parentheses (missing_par)"}},
      {"placeholders without a name",
       "A {",
       "  a%: \"x ${ } y\"",
       "  end: 1\n}",
       {", missing reference (missing_id)"}},
      {"placeholders without a closing brace",
       "A {",
       "  a%: \"x ${v y\"",
       "  end: 1\n}",
       {", missing closing braces (missing_braces)"}},
      // A list or dictionary left open swallows the blanks after it, so the next item would
      // lack its separator: each one is left open inside a container that does close.
      {"unclosed lists",
       "A {",
       "  a%: {k: [1, 2}",
       "  end: 1\n}",
       {", missing closing braces for set (missing_set_braces)"}},
      {"unclosed dictionaries",
       "A {",
       "  a%: [{k: 1]",
       "  end: 1\n}",
       {", missing closing braces for set (missing_set_braces)"}},
  };
  for (const ManyErrors& c : cases) expect_many_errors(c, "Failed parsing profile");
}

TEST(ManyErrors, IdTableErrorsOfEachKindAreAllListed) {
  const ManyErrors cases[] = {
      {"repeated ids",
       "A {",
       "  B dup { }",
       "}",
       {"Object id 'dup' was declared multiple times"},
       1},
      {"Value objects without id or value",
       "A {",
       "  Value { }",
       "}",
       {"Value object is missing id", "Value object '' is missing 'value' attribute"}},
      {"Value objects without value",
       "A {",
       "  Value v% { x: 1 }",
       "}",
       {"' is missing 'value' attribute"}},
  };
  for (const ManyErrors& c : cases) expect_many_errors(c, "Error assembling object ID information");
}

TEST(ManyErrors, ValidationErrorsOfEachKindAreAllListed) {
  std::string distinct_names;
  for (size_t i = 0; i < kManyErrors; ++i) distinct_names += numbered("  a%: 1\n", i);
  const ManyErrors cases[] = {
      {"empty Profile objects",
       "A {",
       "  Profile { }",
       "}",
       {"Profile object is missing description attribute",
        "Profile object is missing application attribute"}},
      {"Profile objects of the wrong kinds",
       "A {",
       "  Profile { description: 5 application: [1] }",
       "}",
       {"Profile description must be a (plain) string", "Application must be an object"}},
      {"Include objects with children",
       "A {",
       "  Include { B { } }",
       "}",
       {"Include object does not support children", "Include object is missing path attribute"}},
      {"Include objects with other attributes",
       "A {",
       "  Include { path: \"p\" x: 1 }",
       "}",
       {"Include object contains unsupported attributes"}},
      {"repeated attribute names",
       "A {\n" + distinct_names.substr(0, distinct_names.size() - 1),
       "  a%: 2",
       "}",
       {"' was declared multiple times"}},
      {"unresolved references", "A {", "  x%: [nope]", "}", {"Unresolved reference: nope"}},
      {"unresolved placeholders", "A {", "  x%: \"${nope}\"", "}", {"Unresolved reference: nope"}},
      {"object ids in expressions",
       "A {\n  B obj { }",
       "  x%: obj * 2",
       "}",
       {"Reference to 'obj' not allowed in expression"}},
      {"undeclared names in expressions",
       "A {",
       "  x%: 2 * nope",
       "}",
       {"Unresolved reference: nope", "Reference to 'nope' not allowed in expression"}},
  };
  for (ManyErrors c : cases) {
    c.validate = true;
    expect_many_errors(c, "Failed semantic validation");
  }
}

// ---------------------------------------------------------------------------------------------
// NUL bytes and every control character, in strings, comments and between items.

std::vector<char> control_characters() {
  std::vector<char> all;
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  all.push_back('\x7f');
  return all;
}

bool is_line_break(char c) {
  return c == '\n' || c == '\r';
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || is_line_break(c);
}

// The JSON form of a string holding the one character `c`.
std::string json_escape(char c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  if (static_cast<unsigned char>(c) >= 0x20) return std::string(1, c);
  static const char hex[] = "0123456789abcdef";
  return std::string("\\u00") + hex[(c >> 4) & 0xf] + hex[c & 0xf];
}

TEST(ControlCharacters, InStrings) {
  for (const char c : control_characters()) {
    SCOPED_TRACE(static_cast<int>(c));
    const std::string value = std::string("a") + c + "b";
    const std::string text = "A {\n  s: \"" + value + "\"\n  t: \"" + c + "${v}" + c + "\"\n}\n";
    if (is_line_break(c)) {
      const auto e = parse_error_of(text);
      ASSERT_TRUE(e);
      EXPECT_EQ(first_line(*e), "Failed parsing profile");
      ASSERT_FALSE(e->errors.empty());
      EXPECT_EQ(e->errors[0].message, "missing closing parentheses (missing_par)");
      continue;
    }
    const ParsedProfile profile = parse(text);
    EXPECT_EQ(get<std::string_view>(profile.root->attributes().at(0)->value), value);
    // JSON escapes the character; the profile printer writes it back as it was.
    const std::string json = to_json_ast(profile, false);
    EXPECT_NE(json.find("\"s\": \"a" + json_escape(c) + "b\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"t\": \"" + json_escape(c) + "${v}" + json_escape(c) + "\""),
              std::string::npos)
        << json;
    const std::string printed = to_profile_source(profile);
    EXPECT_EQ(get<std::string_view>(parse(printed).root->attributes().at(0)->value), value);
    EXPECT_EQ(to_profile_source(parse(printed)), printed);
  }
}

TEST(ControlCharacters, InCommentsAndDocstrings) {
  for (const char c : control_characters()) {
    SCOPED_TRACE(static_cast<int>(c));
    const std::string line = std::string(" a") + c + "b";
    const std::string text = "A {\n  #" + line + "\n  x: 1 #" + line + "\n}\n";
    if (is_line_break(c)) {
      EXPECT_TRUE(parse_error_of(text));
      continue;
    }
    const ParsedProfile profile = parse(text);
    EXPECT_EQ(profile.root->docstring()->lines.at(0), line);
    EXPECT_EQ(profile.root->attributes().size(), 1u);
    walk_everything(profile);
  }
}

TEST(ControlCharacters, BetweenItems) {
  for (const char c : control_characters()) {
    SCOPED_TRACE(static_cast<int>(c));
    const std::string place[] = {
        std::string("A {") + c + "x: 1 }",
        std::string("A { x: 1") + c + "y: 2 }",
        std::string("A { x: [1,") + c + "2] }",
        std::string("A { x: 1 }") + c,
        std::string(1, c) + "A { }",
    };
    for (const std::string& text : place) {
      if (is_blank(c)) {
        EXPECT_NO_THROW(parse(text));
        continue;
      }
      const auto e = parse_error_of(text);
      ASSERT_TRUE(e);
      EXPECT_EQ(first_line(*e), "Failed parsing profile");
    }
  }
}

TEST(ControlCharacters, TextOfNothingButNulBytes) {
  for (const size_t n : {size_t{1}, size_t{1000}, kMillion / kShrink}) {
    const auto e = parse_error_of(std::string(n, '\0'));
    ASSERT_TRUE(e);
    EXPECT_EQ(first_line(*e), "Failed parsing profile");
  }
}

// ---------------------------------------------------------------------------------------------
// Ill-formed UTF-8: the language reads UTF-8 text, so such bytes never reach a node's text.

TEST(InvalidUtf8, IsASyntaxErrorWhereverItStands) {
  const char* const bad[] = {
      "\xff",              // never a UTF-8 byte
      "\x80",              // a lone continuation byte
      "\xc3",              // a lead byte without its continuation
      "\xe2\x82",          // a three-byte sequence cut short
      "\xc0\x80",          // an overlong encoding of NUL
      "\xe0\x80\xaf",      // an overlong encoding of "/"
      "\xed\xa0\x80",      // an encoded surrogate
      "\xf4\x90\x80\x80",  // past the last code point
      "\xf8\x88\x80\x80\x80",
  };
  const char* const places[] = {
      "A { s: \"a@b\" }",
      "A { s: \"${v}@\" }",
      "A {\n  # a@b\n  x: 1\n}",
      "A {\n  x: 1 # a@b\n}",
      "A { x: 1 }\n# a@b\n",
      "A@ { }",
      "A a@ { }",
      "A { a@: 1 }",
      "A { x: {k@: 1} }",
      "A { x: {\"k@\": 1} }",
      "A { x: 1@ }",
      "A { x: [1, @] }",
      "A { x: 1 }@",
  };
  for (const char* b : bad) {
    for (const char* place : places) {
      std::string text;
      for (const char* p = place; *p; ++p) {
        if (*p == '@') {
          text += b;
        } else {
          text += *p;
        }
      }
      SCOPED_TRACE(text);
      const auto e = parse_error_of(text);
      ASSERT_TRUE(e);
      EXPECT_EQ(first_line(*e), "Failed parsing profile");
    }
  }
}

TEST(InvalidUtf8, WellFormedCharactersOfEveryLengthAreKept) {
  const std::string chars =
      "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd\xf0"
      "\x90\x80\x80\xf4\x8f\xbf\xbf";
  const ParsedProfile profile = parse("A {\n  # " + chars + "\n  s: \"" + chars + "\"\n}");
  EXPECT_EQ(profile.root->docstring()->lines.at(0), " " + chars);
  EXPECT_EQ(get<std::string_view>(profile.root->attributes().at(0)->value), chars);
}

}  // namespace
}  // namespace Profile
