// Which texts the grammar accepts as a whole profile, and the shared parser instance.
#include "profile/grammar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "profile/diagnostics.h"
#include "profile/parse.h"

namespace Profile {
namespace {

// True when parse accepts the whole text; a ProfileError gives false, and any other exception
// escapes and fails the test.
bool parses(const std::string& text) {
  try {
    parse(text);
    return true;
  } catch (const ProfileError&) {
    return false;
  }
}

// The rows pin the grammar's edges: only one top-level object, and a trailing comment needs its
// final line break. Within a body, objects and attributes are separated by blanks and never by
// commas. Lists and dictionaries take commas and a trailing one, but not a lone one.
TEST(Grammar, WholeTextMustMatch) {
  struct Row {
    const char* text;
    bool parses;
  };
  const Row rows[] = {
      {"A {}", true},
      {"\n\t # lead\n A {} # trail\n", true},
      {"A {} B {}", false},
      {"A {}.", false},
      {"A {} # no final line break", false},
      {"A {}\n# final line break\n", true},
      {"A {} // slashes too\n", true},
      {"A {\n  x: trueish\n}", false},
      {"A { x: 1 y: 2 }", true},
      {"A { x: 1, y: 2 }", false},
      {"A { B{}C{} }", false},
      {"A { B{} C{} }", true},
      {"A { x: [] y: [,] }", false},
      {"A { x: [] y: {} z: [1,] w: {a: 1,} }", true},
      {"A { x: \"a\"b\" }", false},
      {"A { x: \"a\nb\" }", false},
      {"A { x : 1 }", true},
      {"A { x: a. b }", false},
      {"A { x: 1 }}", false},
      {"a.b .C {}", false},
      {"A x y {}", false},
      {"A { x: - \n # c\n 1 }", true},
      {"A { x: 1 -\n 2 }", true},
      {"A { x: \"${ a\t}\" }", true},
      {"A { x: \"${a b}\" }", false},
      {"A { x: \xC3\xA9 }", false},
      {"A { x: \"\xFF\" }", false},
      {"A { x: {\"k\" : 1, k2:2} }", true},
      {"A { x: (1 }", false},
      {"A { x: 1e }", false},
      {"A { 1x: 1 }", false},
  };
  // Streaming the text names the row that failed.
  for (const Row& row : rows) EXPECT_EQ(parses(row.text), row.parses) << row.text;
}

TEST(Grammar, TextStartsWithALineBreakAndCompiles) {
  EXPECT_EQ(profile_grammar[0], '\n');
  // The parser converts to false when the grammar does not compile; Document carries a semantic
  // action and FloatExp carries none.
  peg::parser parser = create_parser();
  EXPECT_TRUE(static_cast<bool>(parser));
  EXPECT_TRUE(static_cast<bool>(parser["Document"].action));
  EXPECT_FALSE(static_cast<bool>(parser["FloatExp"].action));
}

// Runs in a fresh process (the threadsafe death-test style re-executes the test program), so
// the threads really make the first calls.
TEST(SharedParser, ConcurrentFirstCallsSeeOneInstance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if all eight threads got the same parser address and each parse gave a
  // root with one attribute; the empty pattern accepts any stderr.
  EXPECT_EXIT(
      {
        std::vector<const peg::parser*> seen(8, nullptr);
        std::vector<int> roots(seen.size(), 0);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
          threads.emplace_back([&seen, &roots, i] {
            seen[i] = &default_parser_instance();
            // Parsing at the same time uses the shared instance from every thread, not just its
            // creation.
            roots[i] = static_cast<int>(parse("A { x: 1 + 2 }").root->attributes().size());
          });
        }
        for (auto& t : threads) t.join();
        bool same = true;
        for (size_t i = 0; i < seen.size(); ++i) same = same && seen[i] == seen[0] && roots[i] == 1;
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Profile
