// Typed actions: each rule's action is one plain function over a value type of the user's
// choosing. A parser generated from the grammar calls it directly; the interpreter calls it
// through `typed_action`, so the two never carry separate copies of the actions.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "peg/peg.h"

namespace peg {

// What a typed action sees of its rule's match (the typed form of SemanticValues).
struct Match {
  std::string_view sv;       // the matched text
  std::string_view token;    // the first `< >` capture of the rule's expression; sv without
  size_t choice = 0;         // the alternative that matched, when the rule is a choice
  const char* ss = nullptr;  // start of the whole input: sv.data() - ss is the offset
};

// A rule's action: the parse's context, the match, and the values of the rule matches made
// directly inside it (movable from), in match order. V{} is the empty value.
template <typename V, typename C>
using TypedAction = V (*)(C& context, const Match& match, std::span<V> values);

// Names a rule whose action, given exactly one value, hands it on unchanged and does nothing
// else: always, or, for a choice, after the alternatives in `alternatives` (bit i: alternative
// i). A generated parser may then leave the value where it is (see gen::Runtime::enter).
struct PassThrough {
  std::string_view rule;
  uint32_t alternatives = ~uint32_t{0};
};

// Runs `fn` as an interpreter action. The interpreter's values hold V (an empty std::any is
// V{}); the parse's user data holds a `C*`.
template <typename V, typename C>
Action typed_action(TypedAction<V, C> fn) {
  return [fn](SemanticValues& vs, std::any& user_data) -> std::any {
    C& context = *std::any_cast<C*>(user_data);
    std::vector<V> values;
    values.reserve(vs.size());
    for (std::any& value : vs) {
      if (V* v = std::any_cast<V>(&value)) {
        values.push_back(std::move(*v));
      } else {
        values.emplace_back();
      }
    }
    return std::any(
        fn(context, Match{vs.sv(), vs.token(), vs.choice(), vs.ss}, std::span<V>(values)));
  };
}

}  // namespace peg
