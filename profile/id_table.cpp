#include "id_table.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "positions.h"

namespace Profile {

namespace {

struct IdWalk {
  ObjectIdInfo& id_info;
  std::vector<Problem>& problems;

  void report(std::string_view code, const ObjectNode& object, std::string message,
              std::optional<SourceInfo> related = std::nullopt) {
    problems.push_back({code, head_span(object), object.id, std::move(message), related});
  }

  // The walk takes one frame per nesting level: all but the recursion is out of line, so that
  // the frame stays small (the parse may nest as deep as its share of the stack allows).
  void visit(const ObjectNode& object) {
    take(object);
    for (const auto& child : object.children()) visit(*child);
    for (const auto& attribute : object.attributes()) visit(attribute->value);
  }

  [[gnu::noinline]] void take(const ObjectNode& object) {
    // The nodes below were written long before (the tree is larger than the caches): asked
    // for now, they are in cache when the walk reaches them.
    for (const ObjectNode* child : object.children()) __builtin_prefetch(&child->id);
    for (const AttributeNode* attribute : object.attributes())
      __builtin_prefetch(&attribute->value);
    if (!object.id.empty()) {
      const auto [first, added] = id_info.objects.try_emplace({&object});
      if (!added) {
        report("repeated-id", object,
               "Object id '" + std::string(object.id) + "' was declared multiple times",
               head_span(*first->second));
      }
    }
    if (object.classname == "Value") {
      if (object.id.empty()) report("value-missing-id", object, "Value object is missing id");
      if (value_attribute(object) == nullptr) {
        report("missing-value", object,
               "Value object '" + std::string(object.id) + "' is missing 'value' attribute");
      } else {
        id_info.values.try_emplace({&object});
      }
    }
  }

  // Objects in dictionaries are not visited.
  void visit(const Value& value) {
    if (const auto object = get_if<ObjectNode*>(&value)) {
      visit(**object);
    } else if (const auto list = get_if<ListNode*>(&value)) {
      for (const Value& item : (*list)->items()) visit(item);
    }
  }
};

}  // namespace

void assemble_id_info(const ObjectNode& root, ObjectIdInfo& id_info,
                      std::vector<Problem>& problems) {
  IdWalk walk{id_info, problems};
  walk.visit(root);
  // Room kept for entries that did not come (objects in dictionaries, or tables not reserved).
  id_info.objects.shrink_to_fit();
  id_info.values.shrink_to_fit();
}

void assemble_id_info(const ObjectNode& root, std::string_view source, const LazyLineIndex& lines,
                      ObjectIdInfo& id_info, std::vector<ErrorLine>& errors) {
  std::vector<Problem> problems;
  assemble_id_info(root, id_info, problems);
  std::vector<ErrorLine> lines_of = error_lines(std::move(problems), lines.get(source), source);
  errors.insert(errors.end(), std::make_move_iterator(lines_of.begin()),
                std::make_move_iterator(lines_of.end()));
}

}  // namespace Profile
