// The parser object: compiling, rule lookup, and running parses.
#include "peg/peg.h"

#include <stdexcept>

#include "peg/grammar.h"

namespace peg {

bool Definition::parse(std::string_view text, std::any& user_data, std::any& value) const {
  // A Definition not attached to a compiled grammar cannot run, so it reports no match; otherwise
  // it runs from its own rule index with no logger.
  if (!grammar) return false;
  return run_parse(*grammar, index, text, user_data, value, nullptr);
}

parser::parser(std::string_view grammar, Log log) {
  load_grammar(grammar, std::move(log));
}

bool parser::load_grammar(std::string_view grammar, Log log) {
  // A failed compile stores null here, so any earlier grammar is dropped and the parser then tests
  // false.
  grammar_ = compile_grammar(grammar, log);
  return grammar_ != nullptr;
}

Definition& parser::operator[](std::string_view name) {
  // Shares the const lookup and its exception, then casts away const on the Definition owned by
  // the grammar.
  const parser& self = *this;
  return const_cast<Definition&>(self[name]);
}

const Definition& parser::operator[](std::string_view name) const {
  if (grammar_) {
    auto it = grammar_->by_name.find(name);
    if (it != grammar_->by_name.end()) return grammar_->definitions[it->second];
  }
  throw std::out_of_range("no rule named '" + std::string(name) + "'");
}

bool parser::parse(std::string_view text, std::any& value) const {
  // Actions receive a fresh empty std::any as their user data.
  std::any none;
  return parse(text, none, value);
}

bool parser::parse(std::string_view text, std::any& user_data, std::any& value) const {
  if (!grammar_) return false;
  return run_parse(*grammar_, grammar_->start, text, user_data, value, &log_);
}

}  // namespace peg
