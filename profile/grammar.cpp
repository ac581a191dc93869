#include "grammar.h"

#include <stdexcept>

#include "actions.h"

namespace Profile {

peg::parser create_parser() {
  peg::parser parser(profile_grammar);
  if (!parser) throw std::runtime_error("Failed to load profile grammar");
  attach_actions(parser);
  return parser;
}

const peg::parser& default_parser_instance() {
  // A function-local static is initialised once even when first calls race; if create_parser
  // throws, nothing is stored and the next call tries again.
  static const peg::parser instance = create_parser();
  return instance;
}

}  // namespace Profile
