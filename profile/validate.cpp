#include "validate.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "positions.h"

namespace Profile {

const RefPredicate default_ref_callback = [](const std::string&) { return false; };

namespace {

// What one call of validate_profile works with.
struct Validation {
  const ParsedProfile& profile;
  const RefPredicate& is_allowed_ref;
  std::vector<ErrorLine> errors;
  // Reused across objects: each object's names are checked before any other object is visited,
  // and taken out again one by one, since clear() costs the buckets that the largest object grew.
  std::unordered_set<std::string_view> seen_names;
};

void report(Validation& v, const SourceInfo& at, std::string message) {
  v.errors.push_back(
      {line_info_at(line_index(v.profile), v.profile.source, at.offset), std::move(message)});
}

const AttributeNode* find_attribute(const ObjectNode& object, std::string_view name) {
  for (const auto& attribute : object.attributes) {
    if (attribute->name == name) return attribute;
  }
  return nullptr;
}

void check_profile_rules(Validation& v, const ObjectNode& object) {
  const AttributeNode* description = find_attribute(object, "description");
  if (description == nullptr) {
    report(v, object.source_info, "Profile object is missing description attribute");
  } else if (!std::holds_alternative<std::string_view>(description->value)) {
    report(v, object.source_info, "Profile description must be a (plain) string");
  }
  const AttributeNode* application = find_attribute(object, "application");
  if (application == nullptr) {
    report(v, object.source_info, "Profile object is missing application attribute");
  } else if (!std::holds_alternative<ObjectNode*>(application->value)) {
    report(v, application->source_info, "Application must be an object");
  }
}

void check_include_rules(Validation& v, const ObjectNode& object) {
  if (!object.children.empty()) {
    report(v, object.source_info, "Include object does not support children");
  }
  bool has_path = find_attribute(object, "path") != nullptr;
  if (!has_path) report(v, object.source_info, "Include object is missing path attribute");
  size_t allowed = (has_path ? 1 : 0) + (find_attribute(object, "values") != nullptr ? 1 : 0);
  if (object.attributes.size() != allowed) {
    report(v, object.source_info, "Include object contains unsupported attributes");
  }
}

void check_repeated_names(Validation& v, const ObjectNode& object) {
  if (object.attributes.size() < 2) return;
  for (const auto& attribute : object.attributes) {
    if (!v.seen_names.insert(attribute->name).second) {
      report(v, attribute->source_info,
             "Attribute '" + std::string(attribute->name) + "' was declared multiple times");
    }
  }
  for (const auto& attribute : object.attributes) v.seen_names.erase(attribute->name);
}

void report_unresolved(Validation& v, const ReferenceNode& reference) {
  report(v, reference.source_info, "Unresolved reference: " + std::string(reference.reference));
}

void check_reference(Validation& v, const ReferenceNode& reference) {
  if (v.is_allowed_ref(std::string(reference.reference))) return;
  if (!v.profile.id_info.objects.contains(reference.reference)) report_unresolved(v, reference);
}

// Names in arithmetic must be declared values, not just any object.
void check_expression_reference(Validation& v, const ReferenceNode& reference) {
  if (v.is_allowed_ref(std::string(reference.reference))) return;
  if (!v.profile.id_info.objects.contains(reference.reference)) report_unresolved(v, reference);
  if (!v.profile.id_info.values.contains(reference.reference)) {
    report(v, reference.source_info,
           "Reference to '" + std::string(reference.reference) + "' not allowed in expression");
  }
}

void check_value(Validation& v, const Value& value);

void visit_object(Validation& v, const ObjectNode& object) {
  if (object.classname == "Profile") check_profile_rules(v, object);
  if (object.classname == "Include") check_include_rules(v, object);
  check_repeated_names(v, object);
  for (const auto& child : object.children) visit_object(v, *child);
  for (const auto& attribute : object.attributes) check_value(v, attribute->value);
}

void check_value(Validation& v, const Value& value) {
  switch (value.index()) {
    case 0:
      visit_object(v, *std::get<0>(value));
      break;
    case 1:
      check_reference(v, *std::get<1>(value));
      break;
    case 2:
      for (const auto& reference : std::get<2>(value)->references) {
        check_expression_reference(v, *reference);
      }
      break;
    case 3:
      for (const Fragment& fragment : std::get<3>(value)->fragments) {
        if (const auto* reference = std::get_if<ReferenceNode*>(&fragment)) {
          check_reference(v, **reference);
        }
      }
      break;
    case 4:
      for (const Value& item : std::get<4>(value)->items) check_value(v, item);
      break;
    default:
      // Dictionaries are opaque to validation; scalars hold no names.
      break;
  }
}

}  // namespace

void validate_profile(const ParsedProfile& profile, const RefPredicate& is_allowed_ref) {
  Validation v{profile, is_allowed_ref, {}, {}};
  visit_object(v, *profile.root);
  if (!v.errors.empty()) throw ProfileError("Failed semantic validation", std::move(v.errors));
}

}  // namespace Profile
