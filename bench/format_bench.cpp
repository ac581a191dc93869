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

// GCC 12 reports a false -Wrestrict inside std::string concatenation in the generator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "profile_generator.h"
#pragma GCC diagnostic pop

#include "read_file.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best time of `run` in milliseconds, after a warm-up: at least 5 runs, more within 2 s.
double best_ms(const std::function<void()>& run) {
  run();
  std::vector<double> times;
  const auto all = std::chrono::steady_clock::now();
  while (times.size() < 5 || (seconds_since(all) < 2.0 && times.size() < 50)) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(seconds_since(start) * 1e3);
  }
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = argc > 1 ? read_file(argv[1]) : generate_profile(size_t{1} << 20, 1);
  const char* name = argc > 1 ? argv[1] : "generated";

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
