// How long a benchmark's step takes: repeated runs after a warm-up, on the wall clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

struct Times {
  double best;    // seconds
  double median;  // seconds
  size_t runs;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `run` once to warm up, then at least `min_runs` times and more while `budget` seconds
// last, at most `max_runs` times.
inline Times time_runs(const std::function<void()>& run, double budget = 2.0, size_t min_runs = 5,
                       size_t max_runs = 50) {
  run();
  std::vector<double> times;
  const auto all = std::chrono::steady_clock::now();
  while (times.size() < min_runs || (seconds_since(all) < budget && times.size() < max_runs)) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], times.size()};
}
