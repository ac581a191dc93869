// Placeholder definitions so the library links; the engine follows.
#include "peg/peg.h"

#include <stdexcept>

namespace peg {

struct Grammar {};

bool Definition::parse(std::string_view, std::any&, std::any&) const {
  return false;
}

parser::parser(std::string_view grammar, Log log) {
  load_grammar(grammar, std::move(log));
}

bool parser::load_grammar(std::string_view, Log) {
  grammar_.reset();
  return false;
}

Definition& parser::operator[](std::string_view name) {
  throw std::out_of_range("no rule " + std::string(name));
}

const Definition& parser::operator[](std::string_view name) const {
  throw std::out_of_range("no rule " + std::string(name));
}

bool parser::parse(std::string_view text, std::any& value) const {
  std::any none;
  return parse(text, none, value);
}

bool parser::parse(std::string_view, std::any&, std::any&) const {
  return false;
}

}  // namespace peg
