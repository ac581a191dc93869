// How evaluated JSON refuses references that expand without bound: time and peak heap of
// to_json_ast(true) on profiles whose values name the one before twice ("doubling") or name
// one long list many times ("fan-out"), beside an ordinary fan-out that is written in full.
//
//   expansion_bench
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "alloc_count.h"
#include "profile/json_writer.h"
#include "profile/parse.h"

namespace {

std::string doubling(int levels) {
  std::string text = "A {\n Value a0 { value: [1, 2] }\n";
  for (int i = 1; i < levels; ++i) {
    const std::string prev = std::string("a").append(std::to_string(i - 1));
    text.append(" Value a").append(std::to_string(i)).append(" { value: [");
    text.append(prev).append(", ").append(prev).append("] }\n");
  }
  return text.append(" x: a").append(std::to_string(levels - 1)).append("\n}\n");
}

std::string fan_out(int items, int uses) {
  std::string text = "A {\n Value big { value: [";
  for (int i = 0; i < items; ++i) text.append(std::to_string(i)).append(", ");
  text.append("0] }\n");
  for (int i = 0; i < uses; ++i) text.append(" u").append(std::to_string(i)).append(": big\n");
  return text.append("}\n");
}

void run(const char* what, const std::string& text) {
  const Profile::ParsedProfile profile = Profile::parse(text);
  peak_bytes = live_bytes;
  const int64_t before = live_bytes;
  const auto start = std::chrono::steady_clock::now();
  std::string outcome;
  try {
    outcome = std::to_string(Profile::to_json_ast(profile, true).size()).append(" bytes written");
  } catch (const std::runtime_error& e) {
    outcome = "refused";
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-40s %8zu B profile: %-22s %8.1f ms, peak %7.1f MB\n", what, text.size(),
              outcome.c_str(), ms, static_cast<double>(peak_bytes - before) / 1e6);
}

}  // namespace

int main() {
  run("doubling, 20 levels", doubling(20));
  run("doubling, 30 levels", doubling(30));
  run("doubling, 40 levels", doubling(40));
  run("fan-out, 30,000 items named 16,000 times", fan_out(30000, 16000));
  run("fan-out, 1,000 items named 50 times", fan_out(1000, 50));
}
