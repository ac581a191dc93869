// One value as the evaluated JSON writes it, for tools that show a single reference or a single
// piece of arithmetic (hover, inlay hints): the same value table and the same rules as
// to_json_ast(profile, true), so a tool never computes a number that the writer refuses.
#pragma once

#include <string>
#include <string_view>

#include "arena.h"
#include "expression.h"
#include "parsed_profile.h"

namespace Profile {

struct Evaluated {
  enum Kind : uint8_t {
    Written,     // `value` is what the writer writes: a number, a string, a node of the tree
    Unresolved,  // the writer keeps it as written: a name outside the table, a cycle
    Refused,     // the writer fails; `message` is its error text
  };
  Kind kind = Unresolved;
  Value value = static_cast<ObjectNode*>(nullptr);
  std::string message;
};

// The value table of one profile, built once for many evaluations.
struct Evaluator {
  explicit Evaluator(const ParsedProfile& profile);

  const ParsedProfile& profile;
  ValueTable values;
  Arena arena;  // nodes of the last result
};

// The value written in place of a reference to `name`: its run of value-IDs followed to a
// value that is no reference, and that value evaluated as the writer does.
Evaluated evaluate_reference(Evaluator& evaluator, std::string_view name);

// The value written for arithmetic whose source text is `text`.
Evaluated evaluate_expression(Evaluator& evaluator, std::string_view text);

}  // namespace Profile
