#include "validate.h"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "positions.h"

namespace Profile {

const RefPredicate default_ref_callback = [](const std::string&) { return false; };

namespace {

const AttributeNode* find_attribute(const ObjectNode& object, std::string_view name) {
  for (const auto& attribute : object.attributes) {
    if (attribute->name == name) return attribute.get();
  }
  return nullptr;
}

class Validation {
 public:
  Validation(const ParsedProfile& profile, const RefPredicate& is_allowed_ref)
      : profile_(profile), is_allowed_ref_(is_allowed_ref) {
    positions_.source = profile.source;
  }

  void visit_object(const ObjectNode& object) {
    if (object.classname == "Profile") check_profile_rules(object);
    if (object.classname == "Include") check_include_rules(object);
    check_repeated_names(object);
    for (const auto& child : object.children) visit_object(*child);
    for (const auto& attribute : object.attributes) check_value(attribute->value);
  }

  std::vector<ErrorLine> take_errors() { return std::move(errors_); }

 private:
  void report(const SourceInfo& at, std::string message) {
    errors_.push_back({line_info_at(positions_, at.offset), std::move(message)});
  }

  void check_profile_rules(const ObjectNode& object) {
    const AttributeNode* description = find_attribute(object, "description");
    if (description == nullptr) {
      report(object.source_info, "Profile object is missing description attribute");
    } else if (!std::holds_alternative<std::string>(description->value)) {
      report(object.source_info, "Profile description must be a (plain) string");
    }
    const AttributeNode* application = find_attribute(object, "application");
    if (application == nullptr) {
      report(object.source_info, "Profile object is missing application attribute");
    } else if (!std::holds_alternative<std::shared_ptr<ObjectNode>>(application->value)) {
      report(application->source_info, "Application must be an object");
    }
  }

  void check_include_rules(const ObjectNode& object) {
    if (!object.children.empty()) {
      report(object.source_info, "Include object does not support children");
    }
    bool has_path = find_attribute(object, "path") != nullptr;
    if (!has_path) report(object.source_info, "Include object is missing path attribute");
    size_t allowed = (has_path ? 1 : 0) + (find_attribute(object, "values") != nullptr ? 1 : 0);
    if (object.attributes.size() != allowed) {
      report(object.source_info, "Include object contains unsupported attributes");
    }
  }

  void check_repeated_names(const ObjectNode& object) {
    // The set is reused across objects: it is cleared before each object's names go in and the
    // check is over before any child is visited.
    seen_names_.clear();
    for (const auto& attribute : object.attributes) {
      if (!seen_names_.insert(attribute->name).second) {
        report(attribute->source_info,
               "Attribute '" + attribute->name + "' was declared multiple times");
      }
    }
  }

  void check_value(const Value& value) {
    switch (value.index()) {
      case 0:
        visit_object(*std::get<0>(value));
        break;
      case 1:
        check_reference(*std::get<1>(value));
        break;
      case 2:
        for (const auto& reference : std::get<2>(value)->references) {
          check_expression_reference(*reference);
        }
        break;
      case 3:
        for (const Fragment& fragment : std::get<3>(value)->fragments) {
          if (const auto* reference = std::get_if<std::shared_ptr<ReferenceNode>>(&fragment)) {
            check_reference(**reference);
          }
        }
        break;
      case 4:
        for (const Value& item : std::get<4>(value)->items) check_value(item);
        break;
      default:
        // Dictionaries are opaque to validation; scalars hold no names.
        break;
    }
  }

  void check_reference(const ReferenceNode& reference) {
    if (is_allowed_ref_(reference.reference)) return;
    if (!profile_.id_info.objects.contains(reference.reference)) report_unresolved(reference);
  }

  void check_expression_reference(const ReferenceNode& reference) {
    if (is_allowed_ref_(reference.reference)) return;
    if (!profile_.id_info.objects.contains(reference.reference)) report_unresolved(reference);
    if (!profile_.id_info.values.contains(reference.reference)) {
      report(reference.source_info,
             "Reference to '" + reference.reference + "' not allowed in expression");
    }
  }

  void report_unresolved(const ReferenceNode& reference) {
    report(reference.source_info, "Unresolved reference: " + reference.reference);
  }

  const ParsedProfile& profile_;
  const RefPredicate& is_allowed_ref_;
  LineIndex positions_;
  std::vector<ErrorLine> errors_;
  std::unordered_set<std::string_view> seen_names_;
};

}  // namespace

void validate_profile(const ParsedProfile& profile, const RefPredicate& is_allowed_ref) {
  Validation validation(profile, is_allowed_ref);
  validation.visit_object(*profile.root);
  std::vector<ErrorLine> errors = validation.take_errors();
  if (!errors.empty()) throw ProfileError("Failed semantic validation", std::move(errors));
}

}  // namespace Profile
