// The syntax tree against the parse on one text, side by side.
//
//   syntax_bench [profile-file] [parse|tree]
//
// Without a file the deterministic generated profile of about 1 MB is used. With a last
// argument `parse` or `tree`, that step runs once and nothing is timed: the form to run under
// `valgrind --tool=callgrind`, whose instruction counts are the figure to compare on a busy
// machine.
#include <cstdio>
#include <cstring>
#include <string>

#include "profile/parse.h"
#include "profile/syntax_tree.h"
#include "read_file.h"
#include "timing.h"

int main(int argc, char** argv) {
  std::string only;
  if (argc > 1 &&
      (std::strcmp(argv[argc - 1], "parse") == 0 || std::strcmp(argv[argc - 1], "tree") == 0))
    only = argv[--argc];
  const Input input = profile_input(argc, argv);
  if (only == "parse") {
    Profile::parse(input.text);
    return 0;
  }
  if (only == "tree") {
    const Profile::SyntaxTree tree = Profile::syntax_tree(input.text);
    std::printf("%zu nodes, %zu errors\n", tree.nodes.size(), tree.errors.size());
    return 0;
  }
  const double mb = static_cast<double>(input.text.size()) / 1e6;
  const Times parse = time_runs([&] { Profile::parse(input.text); });
  const Times tree = time_runs([&] { Profile::syntax_tree(input.text); });
  std::printf("%s, %.2f MB\n", input.name.c_str(), mb);
  std::printf("  parse        best %7.1f MB/s, median %7.1f MB/s (%zu runs)\n", mb / parse.best,
              mb / parse.median, parse.runs);
  std::printf("  syntax tree  best %7.1f MB/s, median %7.1f MB/s (%zu runs): %.2fx the parse\n",
              mb / tree.best, mb / tree.median, tree.runs, tree.median / parse.median);
  return 0;
}
