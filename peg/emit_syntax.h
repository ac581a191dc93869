// The third back end of a compiled grammar: C++ source of its syntax pass, which builds a
// lossless tree of any text (see peg/syntax_runtime.h). The tree's node kinds are the rule
// names, plus Token (bytes a rule matches itself) and Error.
//
// On text the grammar refuses, a second pass recovers, driven by the grammar's recovery
// labels and by a short declaration of where else to recover (the recovery file):
//
//   trivia S                 # a missing closer goes before the S that ends its node
//   item ObjectItem "\n}"    # a failing call becomes an Error up to one of these bytes; so
//                            # does text after a match that is neither those nor trivia,
//                            # unless the match began on a new line: then it is not taken
//   item EndOfFile "" Item   # ... and inside that Error, Item is matched where it can be
//   closer Object "}"        # this literal of the rule, when missing, is a zero-width Error
//
// Strings take the escapes \n \r \t \\ \". Every name must be a rule of the grammar and every
// closer a literal of its rule, or the declaration is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "peg/emit_cpp.h"
#include "peg/grammar.h"

namespace peg {

struct SyntaxRecovery {
  struct Item {
    std::string rule;
    std::string stops;
    std::vector<std::string> resume;
  };
  struct Closer {
    std::string rule;
    std::string text;
  };
  std::string trivia;
  std::vector<Item> items;
  std::vector<Closer> closers;
};

// Reads a recovery file. Throws EmitError, with the line, when it is malformed.
SyntaxRecovery read_recovery(std::string_view text);

// The header text of the syntax pass of `g` in namespace `ns`: the SyntaxKind enum, the
// names of the kinds, the label messages and parse_syntax(text). Throws EmitError when
// `recovery` names what `g` does not hold.
std::string emit_syntax(const Grammar& g, const SyntaxRecovery& recovery, std::string_view ns,
                        std::string_view source_name);

}  // namespace peg
