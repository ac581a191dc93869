// peg_generate GRAMMAR_FILE OUTPUT_HEADER NAMESPACE: writes the C++ parser of a grammar file.
// The header is rewritten only when its text changes, so that what includes it is not rebuilt
// for nothing.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "peg/emit_cpp.h"
#include "peg/grammar.h"
#include "peg/text.h"

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: peg_generate GRAMMAR_FILE OUTPUT_HEADER NAMESPACE\n";
    return 2;
  }
  const std::string grammar_path = argv[1], header_path = argv[2], ns = argv[3];
  std::string text;
  if (!read_file(grammar_path, text)) {
    std::cerr << grammar_path << ": cannot read the file\n";
    return 1;
  }
  bool failed = false;
  peg::Log log = [&](size_t line, size_t column, const std::string& message, const std::string&) {
    std::cerr << grammar_path << ":" << line << ":" << column << ": " << message << "\n";
    failed = true;
  };
  auto grammar = peg::compile_grammar(text, log);
  if (!grammar) {
    if (!failed) std::cerr << grammar_path << ": the grammar does not compile\n";
    return 1;
  }
  std::string header;
  try {
    std::string name = grammar_path.substr(grammar_path.find_last_of('/') + 1);
    header = peg::emit_cpp(*grammar, ns, name);
  } catch (const peg::EmitError& e) {
    std::cerr << grammar_path << ": " << e.what() << "\n";
    return 1;
  }
  std::string old;
  if (read_file(header_path, old) && old == header) return 0;
  std::ofstream out(header_path, std::ios::binary | std::ios::trunc);
  out << header;
  out.close();
  if (!out) {
    std::cerr << header_path << ": cannot write the file\n";
    return 1;
  }
  return 0;
}
