// The formatter's time beside the parse time. format_text parses the text first (to refuse
// what does not parse), then makes its own pass over the text, timed here alone as well.
//
//   format_bench [profile-file]
//
// Without a file the deterministic generated profile of about 1 MB is used.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "profile/format.h"
#include "profile/parse.h"
#include "read_file.h"
#include "timing.h"

namespace {

// Best time of `run` in milliseconds.
double best_ms(const std::function<void()>& run) {
  return time_runs(run).best * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const Input input = profile_input(argc, argv, size_t{1} << 20);
  const std::string& text = input.text;
  const char* name = input.name.c_str();

  std::string formatted;
  const double parse = best_ms([&] { Profile::parse(text); });
  const double format = best_ms([&] { formatted = Profile::format_text(text); });
  const double pass = best_ms([&] { formatted = Profile::detail::format_accepted_text(text); });
  const bool stable = Profile::format_text(formatted) == formatted;

  std::printf("profile %s: %zu bytes, formatted %zu bytes (best of several runs)\n", name,
              text.size(), formatted.size());
  std::printf("parse                  %8.2f ms  %7.1f MB/s\n", parse, text.size() / parse / 1e3);
  std::printf("format_text            %8.2f ms  %7.1f MB/s  %.2f x parse\n", format,
              text.size() / format / 1e3, format / parse);
  std::printf("formatting pass alone  %8.2f ms  %7.1f MB/s  %.2f x parse\n", pass,
              text.size() / pass / 1e3, pass / parse);
  std::printf("formatting the result again changes %s\n", stable ? "nothing" : "it (a fault)");
  return stable ? 0 : 1;
}
