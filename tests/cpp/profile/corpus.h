// The texts the differential tests start from: the fuzzing seeds and the examples, and small
// texts at every kind of error and the constructs around them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace profile_test {

// Reads every .profile file directly inside fuzz/seeds and then examples, both under
// PROFILEPARSER_SOURCE_DIR. Each folder's files are sorted by path, so the order does not depend
// on how the directory lists them. Binary mode passes the bytes through unchanged, including \r\n
// line breaks. directory_iterator throws if a folder is missing.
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

// Built once, on the first call, as a function-local static, and handed out by reference. Each
// text stops at a different kind of error or sits on an edge of the syntax.
inline const std::vector<std::string>& edge_texts() {
  // The literals after the escaped bytes join them through adjacent-literal concatenation, so
  // those three bytes and "A { }" make one text, not two.
  static const std::vector<std::string> texts = {
      "",
      "A",
      "A {",
      "A { x: }",
      "A { x: \"unclosed\n}",
      "A { x: [1, 2,, 3] }",
      "A { x: {1: \"a\"} }",
      "A { x: \"${\" }",
      "A { x: \"${ y \" }",
      "A { x: 99999999999999999999 }",
      "A { x: 99999999999999999999.5 }",
      "A { x: 1e400 }",
      "A { x: 1 } B { }",
      "A { B b { } B b { } }",
      "A { Value { value: 1 } }",
      "A { Value v { } }",
      "A {\n  # doc\n  // more\n  x: -(a + 2) * b / 4\n}\n",
      "A { x: \xff }",
      "\xef\xbb\xbf"
      "A { }",
      "A { x: 1 # last",
      "A { x: true_x y: false }",
  };
  return texts;
}

}  // namespace profile_test
