/*
 * Walks a parsed profile from its root and collects every problem instead of stopping at the first
 * one. For each object, visit_object applies the Profile or Include rules, checks for repeated
 * attribute names, recurses into the children and then passes each attribute value to check_value.
 * check_value recurses into nested objects and lists and checks each reference it meets. All calls
 * share one Validation record, which holds the profile, the predicate, the growing problem list
 * and a scratch map of names. validate_profile turns a non-empty list into a thrown ProfileError.
 */
#include "validate.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "positions.h"

namespace Profile {

// With this predicate, every reference has to resolve against the profile's own id_info.
const RefPredicate default_ref_callback = [](const std::string&) { return false; };

namespace {

// What one call of validation works with.
struct Validation {
  // Both references borrow the arguments of validation_problems, so a Validation must not outlive
  // that call.
  const ParsedProfile& profile;
  const RefPredicate& is_allowed_ref;
  // Problems are appended in visiting order: an object's own rules, then its repeated names, then
  // its children, then its attribute values.
  std::vector<Problem> problems;
  // Reused across objects: each object's names are checked before any other object is visited,
  // and taken out again one by one, since clear() costs the buckets that the largest object grew.
  std::unordered_map<std::string_view, const AttributeNode*> seen_names;
};

void report(Validation& v, std::string_view code, SourceInfo at, std::string_view name,
            std::string message, std::optional<SourceInfo> related = std::nullopt) {
  v.problems.push_back({code, at, name, std::move(message), related});
}

// A problem of an attribute stands on its name.
SourceInfo name_of(const AttributeNode& attribute) {
  // For example, an attribute at offset 40 named "path" gives the span {40, 4}.
  return {attribute.source_info.offset, attribute.name.size()};
}

// Each attribute yields at most one problem, either missing or of the wrong form. A description of
// the wrong kind is reported on the object's head, while a non-object application is reported on
// its own name.
void check_profile_rules(Validation& v, const ObjectNode& object) {
  const AttributeNode* description = find_attribute(object, "description");
  if (description == nullptr) {
    report(v, "profile-missing-description", head_span(object), {},
           "Profile object is missing description attribute");
  } else if (!holds_alternative<std::string_view>(description->value)) {
    report(v, "profile-description-not-string", head_span(object), {},
           "Profile description must be a (plain) string");
  }
  const AttributeNode* application = find_attribute(object, "application");
  if (application == nullptr) {
    report(v, "profile-missing-application", head_span(object), {},
           "Profile object is missing application attribute");
  } else if (!holds_alternative<ObjectNode*>(application->value)) {
    report(v, "application-not-object", name_of(*application), application->name,
           "Application must be an object");
  }
}

// The three checks are independent, so one Include can collect several problems.
void check_include_rules(Validation& v, const ObjectNode& object) {
  if (!object.children().empty()) {
    report(v, "include-children", head_span(object), {},
           "Include object does not support children");
  }
  bool has_path = find_attribute(object, "path") != nullptr;
  if (!has_path) {
    report(v, "include-missing-path", head_span(object), {},
           "Include object is missing path attribute");
  }
  // Counts the attributes the Include may legitimately hold. With path and an extra name, allowed
  // is 1 and the size is 2, so the object is reported. With two path attributes, find_attribute
  // counts path once, so the object gets include-extra-attribute as well as repeated-attribute.
  size_t allowed = (has_path ? 1 : 0) + (find_attribute(object, "values") != nullptr ? 1 : 0);
  if (object.attributes().size() != allowed) {
    report(v, "include-extra-attribute", head_span(object), {},
           "Include object contains unsupported attributes");
  }
}

void check_repeated_names(Validation& v, const ObjectNode& object) {
  // With fewer than two attributes there can be no repeat, so the map is left untouched.
  if (object.attributes().size() < 2) return;
  for (const auto& attribute : object.attributes()) {
    // try_emplace keeps the first attribute of each name. Three attributes named x therefore give
    // two problems, both related to the first x.
    const auto [first, added] = v.seen_names.try_emplace(attribute->name, attribute);
    if (!added) {
      report(v, "repeated-attribute", name_of(*attribute), attribute->name,
             "Attribute '" + std::string(attribute->name) + "' was declared multiple times",
             name_of(*first->second));
    }
  }
  // A repeated name is erased again, which does nothing; after the loop the map is empty before
  // the children are visited.
  for (const auto& attribute : object.attributes()) v.seen_names.erase(attribute->name);
}

SourceInfo span_of(const ReferenceNode& reference) {
  return {reference.source_info.offset, reference.reference.size()};
}

void report_unresolved(Validation& v, const ReferenceNode& reference) {
  report(v, "unresolved-reference", span_of(reference), reference.reference,
         "Unresolved reference: " + std::string(reference.reference));
}

void check_reference(Validation& v, const ReferenceNode& reference) {
  // The predicate is consulted first and receives a copy of the name.
  if (v.is_allowed_ref(std::string(reference.reference))) return;
  if (!v.profile.id_info.objects.contains(reference.reference)) report_unresolved(v, reference);
}

// Names in arithmetic must be declared values, not just any object.
void check_expression_reference(Validation& v, const ReferenceNode& reference) {
  // An unknown name that is also not a value gets two problems, unresolved-reference and
  // reference-in-expression, the second with no related span.
  if (v.is_allowed_ref(std::string(reference.reference))) return;
  const auto& objects = v.profile.id_info.objects;
  const auto named = objects.find(reference.reference);
  if (named == objects.end()) report_unresolved(v, reference);
  if (!v.profile.id_info.values.contains(reference.reference)) {
    report(v, "reference-in-expression", span_of(reference), reference.reference,
           "Reference to '" + std::string(reference.reference) + "' not allowed in expression",
           named != objects.end() ? std::optional(head_span(*named->second)) : std::nullopt);
  }
}

// Declared ahead because visit_object and check_value call each other.
void check_value(Validation& v, const Value& value);

void visit_object(Validation& v, const ObjectNode& object) {
  if (object.classname == "Profile") check_profile_rules(v, object);
  if (object.classname == "Include") check_include_rules(v, object);
  check_repeated_names(v, object);
  for (const auto& child : object.children()) visit_object(v, *child);
  for (const auto& attribute : object.attributes()) check_value(v, attribute->value);
}

void check_value(Validation& v, const Value& value) {
  // Cases 0 to 4 are object, reference, numeric expression, string expression and list.
  switch (value.index()) {
    case 0:
      visit_object(v, *get<0>(value));
      break;
    case 1:
      check_reference(v, *get<1>(value));
      break;
    case 2:
      for (const auto& reference : get<2>(value)->references()) {
        check_expression_reference(v, *reference);
      }
      break;
    case 3:
      for (const Fragment& fragment : get<3>(value)->fragments()) {
        // Text fragments are skipped, and references in strings follow the general rule, not the
        // expression rule.
        if (const auto* reference = std::get_if<ReferenceNode*>(&fragment)) {
          check_reference(v, **reference);
        }
      }
      break;
    case 4:
      // Lists are recursed item by item, so objects nested in lists are visited too.
      for (const Value& item : get<4>(value)->items()) check_value(v, item);
      break;
    default:
      // Dictionaries are opaque to validation; scalars hold no names.
      break;
  }
}

}  // namespace

std::vector<Problem> validation_problems(const ParsedProfile& profile,
                                         const RefPredicate& is_allowed_ref) {
  Validation v{profile, is_allowed_ref, {}, {}};
  visit_object(v, *profile.root);
  return std::move(v.problems);
}

void validate_profile(const ParsedProfile& profile, const RefPredicate& is_allowed_ref) {
  std::vector<Problem> problems = validation_problems(profile, is_allowed_ref);
  if (problems.empty()) return;
  // The line index is built only when there is something to report.
  throw ProfileError("Failed semantic validation",
                     error_lines(std::move(problems), line_index(profile), profile.source));
}

}  // namespace Profile
