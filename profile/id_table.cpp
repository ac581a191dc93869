#include "id_table.h"

#include <string>

#include "positions.h"

namespace Profile {

namespace {

struct IdWalk {
  ObjectIdInfo& id_info;
  std::vector<ErrorLine>& errors;
  LineIndex lines;

  void report(const ObjectNode& object, std::string message) {
    errors.push_back({line_info_at(lines, object.source_info.offset), std::move(message)});
  }

  void visit(const ObjectNode& object) {
    if (!object.id.empty() && !id_info.objects.try_emplace(object.id, &object).second) {
      report(object, "Object id '" + std::string(object.id) + "' was declared multiple times");
    }
    if (object.classname == "Value") {
      if (object.id.empty()) report(object, "Value object is missing id");
      const AttributeNode* value = nullptr;
      for (const auto& attribute : object.attributes) {
        if (attribute->name == "value") {
          value = attribute;
          break;
        }
      }
      if (value == nullptr) {
        report(object,
               "Value object '" + std::string(object.id) + "' is missing 'value' attribute");
      } else {
        id_info.values.try_emplace(object.id, value);
      }
    }
    for (const auto& child : object.children) visit(*child);
    for (const auto& attribute : object.attributes) visit(attribute->value);
  }

  // Objects in dictionaries are not visited.
  void visit(const Value& value) {
    if (const auto* object = std::get_if<ObjectNode*>(&value)) {
      visit(**object);
    } else if (const auto* list = std::get_if<ListNode*>(&value)) {
      for (const Value& item : (*list)->items) visit(item);
    }
  }
};

}  // namespace

void assemble_id_info(const ObjectNode& root, std::string_view source, ObjectIdInfo& id_info,
                      std::vector<ErrorLine>& errors) {
  IdWalk walk{id_info, errors, LineIndex{source, {}, 0, 1, 0}};
  walk.visit(root);
}

}  // namespace Profile
