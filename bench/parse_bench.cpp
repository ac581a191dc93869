// Parse speed, the memory a parsed tree holds, and how fast many repeated ids fail.
//
//   parse_bench [profile-file]
//
// Without a file the deterministic generated profile is used: about 1 MB for the speed, about
// 10 MB for the memory the tree holds. With a file, both figures are taken on that file.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "profile/diagnostics.h"
#include "profile/grammar.h"
#include "profile/parse.h"

// GCC 12 reports a false -Wrestrict inside std::string concatenation in the generator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "profile_generator.h"
#pragma GCC diagnostic pop

#include "alloc_count.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void bench_speed(const std::string& text) {
  // Warm up, then take the best and the median of several runs.
  Profile::parse(text);
  std::vector<double> times;
  auto all = std::chrono::steady_clock::now();
  while (times.size() < 5 || (seconds_since(all) < 2.0 && times.size() < 50)) {
    auto start = std::chrono::steady_clock::now();
    Profile::ParsedProfile p = Profile::parse(text);
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("parse %.2f MB: best %.1f MB/s, median %.1f MB/s (%zu runs)\n", mb,
              mb / times.front(), mb / times[times.size() / 2], times.size());
}

// Heap bytes as the allocator hands them out (malloc_usable_size), without its own 8-byte
// header per block.
void bench_memory(std::string text) {
  const double source = static_cast<double>(text.size());
  const int64_t bytes_before = live_bytes - static_cast<int64_t>(malloc_usable_size(text.data()));
  const int64_t blocks_before = live_blocks - 1;
  Profile::ParsedProfile p = Profile::parse(std::move(text));
  const int64_t with_source = live_bytes - bytes_before;
  const int64_t source_bytes = static_cast<int64_t>(malloc_usable_size(p.source.data()));
  const int64_t blocks = live_blocks - blocks_before - 1;
  {
    Profile::ObjectIdInfo tables = std::move(p.id_info);
    p.id_info = {};
  }
  const int64_t tree = live_bytes - bytes_before - source_bytes;
  const int64_t tables = with_source - source_bytes - tree;
  std::printf("tree of a %.2f MB profile: %.1f MB in %lld blocks, %.2f x the source\n",
              source / 1e6, static_cast<double>(tree) / 1e6, static_cast<long long>(blocks),
              static_cast<double>(tree) / source);
  std::printf("id tables: %.1f MB (%.2f x); tree, tables and source: %.2f x\n",
              static_cast<double>(tables) / 1e6, static_cast<double>(tables) / source,
              static_cast<double>(with_source) / source);
}

void bench_repeated_ids() {
  const size_t count = 100000;
  std::string text = "A {\n";
  for (size_t i = 0; i < count; ++i) text += "  B same { x: 1 }\n";
  text += "}\n";
  auto start = std::chrono::steady_clock::now();
  size_t lines = 0;
  try {
    Profile::parse(text);
  } catch (const Profile::ProfileError& e) {
    lines = e.errors.size();
  }
  std::printf("%zu repeated ids (%.2f MB): failed in %.3f s with %zu lines\n", count,
              static_cast<double>(text.size()) / 1e6, seconds_since(start), lines);
}

}  // namespace

int main(int argc, char** argv) {
  Profile::default_parser_instance();  // the grammar is not part of any figure
  if (argc > 1) {
    std::string text = read_file(argv[1]);
    bench_speed(text);
    bench_memory(std::move(text));
  } else {
    bench_speed(generate_profile(1000000));
    bench_memory(generate_profile(10000000));
  }
  bench_repeated_ids();
}
