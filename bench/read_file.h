// What the benchmarks run on: the file named on the command line, read whole (a file that
// cannot be read ends the program, exit 2), or else a generated profile.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// GCC 12 reports a false -Wrestrict inside std::string concatenation in the generator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "profile_generator.h"
#pragma GCC diagnostic pop

inline std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Input {
  std::string text;
  std::string name;  // the file's path, or "generated"
};

// The file named by the first argument, or a generated profile of about `size` bytes.
inline Input profile_input(int argc, char** argv, size_t size = 1000000) {
  if (argc > 1) return {read_file(argv[1]), argv[1]};
  return {generate_profile(size), "generated"};
}
