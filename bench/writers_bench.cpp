// Output speed of the writers on one profile: the JSON tree (plain and evaluated), the
// canonical source, and the in-place update with 1,000 substitutions, beside the parse time.
//
//   writers_bench [PROFILE_PATH]
//
// Without a path it measures the deterministic ~1 MB profile of generate_profile(1000000, 1).
// Each figure is the best of several runs in wall-clock time and in the thread's CPU time (the
// steadier one on a shared machine), with the median wall-clock time. MB/s counts output bytes
// (input bytes for the parse).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "profile/expression.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/source_printer.h"
#include "profile/source_update.h"
// GCC 12 reports a false -Wrestrict inside std::string concatenation at -O3.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "profile_generator.h"
#include "read_file.h"
#pragma GCC diagnostic pop

namespace {

constexpr int kRuns = 15;

struct Timing {
  double best_ms;
  double median_ms;
  double best_cpu_ms;
};

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Timing measure(const std::function<void()>& run) {
  std::vector<double> wall;
  double best_cpu = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const double cpu_start = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto stop = std::chrono::steady_clock::now();
    best_cpu = std::min(best_cpu, cpu_ms() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(wall.begin(), wall.end());
  return {wall.front(), wall[wall.size() / 2], best_cpu};
}

void report(const char* name, size_t bytes, const Timing& t) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf(
      "%-31s %6.2f MB | wall best %7.2f ms %7.1f MB/s, median %7.2f ms |"
      " cpu best %7.2f ms %7.1f MB/s\n",
      name, mb, t.best_ms, mb * 1e3 / t.best_ms, t.median_ms, t.best_cpu_ms,
      mb * 1e3 / t.best_cpu_ms);
}

// Every expression text of the tree, to time their evaluation on its own.
void collect_expressions(const Profile::Value& value, std::vector<const Profile::Text*>& out);

void collect_expressions(const Profile::ObjectNode& node, std::vector<const Profile::Text*>& out) {
  for (const auto& child : node.children()) collect_expressions(*child, out);
  for (const auto& attribute : node.attributes()) collect_expressions(attribute->value, out);
}

void collect_expressions(const Profile::Value& value, std::vector<const Profile::Text*>& out) {
  if (const auto object = get_if<0>(&value)) collect_expressions(**object, out);
  if (const auto expression = get_if<2>(&value)) out.push_back(&(*expression)->value);
  if (const auto list = get_if<4>(&value)) {
    for (const auto& item : (*list)->items()) collect_expressions(item, out);
  }
  if (const auto dict = get_if<5>(&value)) {
    for (const auto& entry : (*dict)->items()) collect_expressions(entry.value, out);
  }
}

std::string load(int argc, char** argv) {
  if (argc < 2) return generate_profile(1000000, 1);
  return read_file(argv[1]);
}

// 1,000 value-IDs spread over the profile, each given a new value of a varying kind.
// New strings are views into `texts`, which the caller keeps.
std::unordered_map<std::string, Profile::Value> substitutions_for(
    const Profile::ParsedProfile& profile, std::deque<std::string>& texts) {
  std::vector<std::string> ids;
  for (const auto& entry : profile.id_info.values) ids.emplace_back(entry.first);
  std::sort(ids.begin(), ids.end());
  std::unordered_map<std::string, Profile::Value> substitutions;
  const size_t step = std::max<size_t>(1, ids.size() / 1000);
  for (size_t i = 0; i < ids.size() && substitutions.size() < 1000; i += step) {
    switch (i % 4) {
      case 0:
        substitutions.emplace(ids[i], static_cast<int64_t>(i) * 37);
        break;
      case 1:
        substitutions.emplace(ids[i], static_cast<double>(i) / 7.0);
        break;
      case 2:
        substitutions.emplace(
            ids[i], std::string_view(texts.emplace_back("new value " + std::to_string(i))));
        break;
      default:
        substitutions.emplace(ids[i], i % 8 == 3);
        break;
    }
  }
  return substitutions;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = load(argc, argv);
  std::printf("profile: %zu bytes\n", source.size());

  Profile::ParsedProfile profile;
  const Timing parse = measure([&] { profile = Profile::parse(source); });
  report("parse (MB in)", source.size(), parse);

  size_t bytes = 0;
  Timing t = measure([&] { bytes = Profile::to_json_ast(profile, false).size(); });
  report("to_json_ast(false)", bytes, t);
  t = measure([&] { bytes = Profile::to_json_ast(profile, true).size(); });
  report("to_json_ast(true)", bytes, t);
  t = measure([&] { bytes = Profile::to_json_data(profile).size(); });
  report("to_json_data()", bytes, t);
  size_t events = 0;
  t = measure([&] { events = Profile::to_data_events(profile).events.size(); });
  std::printf("%-31s %zu events, cpu best %.2f ms\n", "to_data_events()", events, t.best_cpu_ms);

  // The share of the evaluated JSON spent re-parsing expression texts.
  std::vector<const Profile::Text*> expressions;
  collect_expressions(*profile.root, expressions);
  Profile::ValueTable table;
  for (const auto& [id, attribute] : profile.id_info.values) table.emplace(id, attribute->value);
  t = measure([&] {
    for (const Profile::Text* text : expressions) Profile::parseExpression(*text, table);
  });
  std::printf("%-31s %zu texts, cpu best %.2f ms (%.2f us each)\n", "  of which parseExpression",
              expressions.size(), t.best_cpu_ms,
              t.best_cpu_ms * 1e3 / static_cast<double>(std::max<size_t>(1, expressions.size())));

  t = measure([&] { bytes = Profile::to_profile_source(profile).size(); });
  report("to_profile_source()", bytes, t);

  std::deque<std::string> texts;
  const auto substitutions = substitutions_for(profile, texts);
  const Timing update =
      measure([&] { bytes = Profile::to_updated_source(profile, substitutions).size(); });
  char name[64];
  std::snprintf(name, sizeof name, "to_updated_source(%zu values)", substitutions.size());
  report(name, bytes, update);
  std::printf("%-31s %.4f of the parse time (cpu best)\n", "  update / parse",
              update.best_cpu_ms / parse.best_cpu_ms);
  return 0;
}
