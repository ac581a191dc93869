// The formatter's time beside the parse time. format_text builds the syntax tree of the text
// and lays it out; the layout from a tree already built is timed alone as well.
//
//   format_bench [profile-file] [parse|format]
//
// Without a file the deterministic generated profile of about 1 MB is used. With a last
// argument `parse` or `format`, that step runs once and nothing is timed: the form to run
// under `valgrind --tool=callgrind`, whose instruction counts are the figure to compare on a
// busy machine.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "profile/format.h"
#include "profile/parse.h"
#include "profile/syntax_tree.h"
#include "read_file.h"
#include "timing.h"

namespace {

// Best time of `run` in milliseconds.
double best_ms(const std::function<void()>& run) {
  return time_runs(run).best * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  if (argc > 1 &&
      (std::strcmp(argv[argc - 1], "parse") == 0 || std::strcmp(argv[argc - 1], "format") == 0))
    only = argv[--argc];
  const Input input = profile_input(argc, argv, size_t{1} << 20);
  const std::string& text = input.text;
  if (only == "parse") {
    Profile::parse(text);
    return 0;
  }
  if (only == "format") {
    std::printf("%zu bytes formatted\n", Profile::format_text(text).size());
    return 0;
  }
  const char* name = input.name.c_str();

  std::string formatted;
  const double parse = best_ms([&] { Profile::parse(text); });
  const double format = best_ms([&] { formatted = Profile::format_text(text); });
  const Profile::SyntaxTree tree = Profile::syntax_tree(text);
  const double layout = best_ms([&] { formatted = Profile::detail::format_tree(tree); });
  const bool stable = Profile::format_text(formatted) == formatted;

  std::printf("profile %s: %zu bytes, formatted %zu bytes (best of several runs)\n", name,
              text.size(), formatted.size());
  std::printf("parse                  %8.2f ms  %7.1f MB/s\n", parse, text.size() / parse / 1e3);
  std::printf("format_text            %8.2f ms  %7.1f MB/s  %.2f x parse\n", format,
              text.size() / format / 1e3, format / parse);
  std::printf("layout of the tree     %8.2f ms  %7.1f MB/s  %.2f x parse\n", layout,
              text.size() / layout / 1e3, layout / parse);
  std::printf("formatting the result again changes %s\n", stable ? "nothing" : "it (a fault)");
  return stable ? 0 : 1;
}
