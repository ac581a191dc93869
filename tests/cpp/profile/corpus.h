// The texts the differential tests start from: the fuzzing seeds and the examples.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace profile_test {

inline std::vector<std::string> corpus() {
  std::vector<std::string> texts;
  for (const char* folder : {"fuzz/seeds", "examples"}) {
    const std::filesystem::path dir = std::filesystem::path(PROFILEPARSER_SOURCE_DIR) / folder;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".profile") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      texts.push_back(content.str());
    }
  }
  return texts;
}

}  // namespace profile_test
