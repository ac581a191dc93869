// Times parsing a profile and validating it, once with a predicate that accepts no name and
// once with one that accepts every name. Usage: validate_bench [profile-path]; without a path
// it generates the deterministic benchmark profile of about 1 MB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/profile_generator.h"
#include "bench/read_file.h"
#include "profile/diagnostics.h"
#include "profile/parse.h"
#include "profile/validate.h"

namespace {

constexpr int kRuns = 7;

// Median wall time of `kRuns` runs of `run`, in milliseconds.
double median_ms(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
  return times[kRuns / 2];
}

// Number of problems validation reports.
size_t validate(const Profile::ParsedProfile& profile, const Profile::RefPredicate& predicate) {
  try {
    Profile::validate_profile(profile, predicate);
  } catch (const Profile::ProfileError& e) {
    return e.errors.size();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  std::string name;
  if (argc > 1) {
    text = read_file(argv[1]);
    name = argv[1];
  } else {
    text = generate_profile(size_t{1} << 20, 1);
    name = "generated";
  }

  Profile::ParsedProfile profile;
  double parse = median_ms([&] { profile = Profile::parse(text); });

  const Profile::RefPredicate none = Profile::default_ref_callback;
  const Profile::RefPredicate all = [](const std::string&) { return true; };
  size_t none_lines = 0;
  size_t all_lines = 0;
  double refuse = median_ms([&] { none_lines = validate(profile, none); });
  double accept = median_ms([&] { all_lines = validate(profile, all); });

  std::printf("profile %s: %zu bytes (median of %d runs)\n", name.c_str(), text.size(), kRuns);
  std::printf("parse                   %9.2f ms\n", parse);
  std::printf("validate, accepts none  %9.2f ms  %zu problems  %.2f x parse\n", refuse, none_lines,
              refuse / parse);
  std::printf("validate, accepts all   %9.2f ms  %zu problems  %.2f x parse\n", accept, all_lines,
              accept / parse);
  return 0;
}
