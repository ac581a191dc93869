/*
 * Evaluates one reference or one arithmetic text against a value table built once per profile. The
 * reference path follows references through the table and hands arithmetic to the expression path.
 * Both sort each outcome into written, unresolved or refused.
 */
#include "evaluation.h"

#include <stdexcept>
#include <unordered_set>

namespace Profile {

namespace {

Evaluated unresolved() {
  return {Evaluated::Unresolved, static_cast<ObjectNode*>(nullptr), {}};
}
Evaluated written(const Value& value) {
  return {Evaluated::Written, value, {}};
}

}  // namespace

Evaluator::Evaluator(const ParsedProfile& profile) : profile(profile) {
  values.reserve(profile.id_info.values.size());
  for (const auto& [id, attribute] : profile.id_info.values) values.emplace(id, attribute->value);
}

Evaluated evaluate_expression(Evaluator& evaluator, std::string_view text) {
  // Each call frees the nodes of the previous result, so a prior `Evaluated` holding tree nodes
  // goes stale.
  evaluator.arena.reset();
  try {
    const Value result = parseExpression(text, evaluator.values, evaluator.arena);
    // Still symbolic, or no longer readable: the writer keeps the text as written.
    if (result.index() == 2 || result.index() == 0) return unresolved();
    return written(result);
  } catch (const std::runtime_error& refused) {
    return {Evaluated::Refused, static_cast<ObjectNode*>(nullptr), refused.what()};
  }
}

Evaluated evaluate_reference(Evaluator& evaluator, std::string_view name) {
  const auto& table = evaluator.profile.id_info.values;
  std::unordered_set<std::string_view> seen;
  // Follows a chain of references, such as a naming b naming c, until one maps to a non-reference
  // or leaves the table. With a naming b and b naming a, the second visit to a fails to insert.
  for (auto entry = table.find(name); entry != table.end(); entry = table.find(name)) {
    if (!seen.insert(entry->first).second) return unresolved();  // a cycle
    const Value& value = entry->second->value;
    if (const auto expression = get_if<NumericExpressionNode*>(&value))
      return evaluate_expression(evaluator, (*expression)->value);
    // Alternative 1 holds a reference, so the loop goes on with the name it holds.
    if (value.index() != 1) return written(value);
    name = get<ReferenceNode*>(value)->reference;
  }
  return unresolved();
}

}  // namespace Profile
