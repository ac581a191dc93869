// peg_generate GRAMMAR_FILE OUTPUT_HEADER NAMESPACE [--syntax SYNTAX_HEADER [RECOVERY_FILE]]
//              [--actions ACTIONS_HEADER]...:
// writes the C++ parser of a grammar file, and with --syntax its syntax pass too (see
// peg/emit_syntax.h). Each --actions header is checked first: an action `on_X` there whose X
// is no rule fails the build. A header is rewritten only when its text changes, so that what
// includes it is not rebuilt for nothing.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "peg/emit_cpp.h"
#include "peg/emit_syntax.h"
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

// Writes `text` to `path` unless the file holds it already.
bool write_if_changed(const std::string& path, const std::string& text) {
  std::string old;
  if (read_file(path, old) && old == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << path << ": cannot write the file\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args, actions;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--actions" && i + 1 < argc)
      actions.push_back(argv[++i]);
    else
      args.push_back(argv[i]);
  }
  const size_t count = args.size();
  const bool syntax = count >= 5 && count <= 6 && args[3] == "--syntax";
  if (count != 3 && !syntax) {
    std::cerr << "usage: peg_generate GRAMMAR_FILE OUTPUT_HEADER NAMESPACE"
                 " [--syntax SYNTAX_HEADER [RECOVERY_FILE]] [--actions ACTIONS_HEADER]...\n";
    return 2;
  }
  const std::string &grammar_path = args[0], &header_path = args[1], &ns = args[2];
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
  bool stray_found = false;
  for (const std::string& path : actions) {
    std::string source;
    if (!read_file(path, source)) {
      std::cerr << path << ": cannot read the file\n";
      return 1;
    }
    for (const peg::StrayAction& stray : peg::stray_actions(*grammar, source)) {
      std::cerr << path << ":" << stray.line << ": on_" << stray.name << " names no rule of "
                << grammar_path << "\n";
      stray_found = true;
    }
  }
  if (stray_found) return 1;
  std::string header, syntax_header;
  try {
    std::string name = grammar_path.substr(grammar_path.find_last_of('/') + 1);
    header = peg::emit_cpp(*grammar, ns, name);
    if (syntax) {
      peg::SyntaxRecovery recovery;
      if (count == 6) {
        std::string recovery_text;
        if (!read_file(args[5], recovery_text)) {
          std::cerr << args[5] << ": cannot read the file\n";
          return 1;
        }
        recovery = peg::read_recovery(recovery_text);
      }
      syntax_header = peg::emit_syntax(*grammar, recovery, ns, name);
    }
  } catch (const peg::EmitError& e) {
    std::cerr << grammar_path << ": " << e.what() << "\n";
    return 1;
  }
  if (!write_if_changed(header_path, header)) return 1;
  if (syntax && !write_if_changed(args[4], syntax_header)) return 1;
  return 0;
}
