#include "source_update.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "source_printer.h"

namespace Profile {

namespace {

// What keeps `text` from standing between the double quotes of a profile string, or empty.
std::string_view string_fault(std::string_view text) {
  if (text.find('"') != std::string_view::npos) return "a double quote";
  if (text.find_first_of("\r\n") != std::string_view::npos) return "a line break";
  if (text.find("${") != std::string_view::npos) return "'${', which would start a placeholder";
  return {};
}

// Why `value` cannot be written back as profile text that reads as the same value, or empty.
// Only strings can fail: the language has no escapes.
std::string_view value_fault(const Value& value) {
  switch (value.index()) {
    case 0: {
      const ObjectNode& node = *get<0>(value);
      for (const auto& child : node.children()) {
        if (auto fault = value_fault(Value(child)); !fault.empty()) return fault;
      }
      for (const auto& attribute : node.attributes()) {
        if (auto fault = value_fault(attribute->value); !fault.empty()) return fault;
      }
      return {};
    }
    case 3:
      for (const auto& fragment : get<3>(value)->fragments()) {
        if (const auto* text = std::get_if<Text>(&fragment)) {
          if (auto fault = string_fault(*text); !fault.empty()) return fault;
        }
      }
      return {};
    case 4:
      for (const auto& item : get<4>(value)->items()) {
        if (auto fault = value_fault(item); !fault.empty()) return fault;
      }
      return {};
    case 5:
      for (const auto& entry : get<5>(value)->items()) {
        if (auto fault = string_fault(entry.key); !fault.empty()) return fault;
        if (auto fault = value_fault(entry.value); !fault.empty()) return fault;
      }
      return {};
    case 9:
      return string_fault(get<9>(value));
    default:
      return {};
  }
}

void check_writable(const Value& value, std::string_view kind, std::string_view name) {
  const std::string_view fault = value_fault(value);
  if (fault.empty()) return;
  std::string message = "New value for ";
  message.append(kind).append(" '").append(name).append("' cannot be written as profile text: ");
  message.append("a string holds ").append(fault);
  throw std::invalid_argument(message);
}

bool holds(SourceInfo outer, SourceInfo inner) {
  return outer.offset <= inner.offset && inner.offset - outer.offset < outer.length;
}

const ObjectNode* object_holding(const ObjectNode& node, const AttributeNode& attribute);

const ObjectNode* object_holding_in(const Value& value, const AttributeNode& attribute) {
  if (const auto object = get_if<ObjectNode*>(&value)) {
    return object_holding(**object, attribute);
  }
  if (const auto list = get_if<ListNode*>(&value)) {
    for (const Value& item : (*list)->items()) {
      if (const ObjectNode* found = object_holding_in(item, attribute)) return found;
    }
  } else if (const auto dict = get_if<DictNode*>(&value)) {
    for (const KeyVal& entry : (*dict)->items()) {
      if (const ObjectNode* found = object_holding_in(entry.value, attribute)) return found;
    }
  }
  return nullptr;
}

// The object whose item `attribute` is, found by going down only into what holds its span;
// null when the tree under `node` has no such attribute.
const ObjectNode* object_holding(const ObjectNode& node, const AttributeNode& attribute) {
  if (!holds(node.source_info, attribute.source_info)) return nullptr;
  for (const auto& own : node.attributes()) {
    if (own == &attribute) return &node;
  }
  for (const auto& child : node.children()) {
    if (const ObjectNode* found = object_holding(*child, attribute)) return found;
  }
  for (const auto& own : node.attributes()) {
    if (!holds(own->source_info, attribute.source_info)) continue;
    if (const ObjectNode* found = object_holding_in(own->value, attribute)) return found;
  }
  return nullptr;
}

// Whether a word (a boolean, a bare name) written as the value of `attribute` would be read
// together with the item after it as the head of an object: in `v: true\n  Child {` the value
// reads as an object of class `true` with id `Child`, and the child is gone. That is so when
// the next item of the attribute's object is a child object whose head is a single name: a
// dotted class or an id after the name leaves no `{` where the joined head needs one.
bool joins_object_head(const ObjectNode& root, const AttributeNode& attribute) {
  const ObjectNode* owner = object_holding(root, attribute);
  if (owner == nullptr) return false;
  const uint64_t end = attribute.source_info.offset + attribute.source_info.length;
  // Children and attributes are each in source order.
  const Items<ObjectNode*> children = owner->children();
  const auto next_child =
      std::find_if(children.begin(), children.end(),
                   [end](const ObjectNode* child) { return child->source_info.offset >= end; });
  if (next_child == children.end()) return false;
  const uint64_t child_at = (*next_child)->source_info.offset;
  for (const auto& own : owner->attributes()) {
    if (own->source_info.offset >= end && own->source_info.offset < child_at) return false;
  }
  return (*next_child)->id.empty() &&
         (*next_child)->classname.view().find('.') == std::string_view::npos;
}

struct Replacement {
  const AttributeNode* attribute;
  const Value* value;
  std::string_view kind;  // "value-ID" or "attribute", for messages
  std::string_view name;
};

// Splices the new values into the source in the order of their spans. A span that starts
// inside the previous replaced span belongs to a value the outer replacement has already
// overwritten, so it is skipped. Throws std::invalid_argument for a value that cannot be
// written where it stands (the output is then never returned).
std::string splice(const ParsedProfile& profile, std::vector<Replacement>& replacements) {
  std::sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) {
    const SourceInfo& x = value_source_info(*a.attribute);
    const SourceInfo& y = value_source_info(*b.attribute);
    return x.offset != y.offset ? x.offset < y.offset : x.length > y.length;
  });
  const std::string_view source = profile.source;
  std::string output;
  output.reserve(source.size() + replacements.size() * 16);
  uint64_t copied = 0;
  for (const auto& replacement : replacements) {
    const SourceInfo& span = value_source_info(*replacement.attribute);
    if (span.offset < copied) continue;
    output.append(source, copied, span.offset - copied);
    const Value& value = *replacement.value;
    if ((value.index() == 1 || value.index() == 6) &&
        joins_object_head(*profile.root, *replacement.attribute)) {
      // A name in parentheses stays a name; a boolean has no other spelling.
      if (value.index() == 6) {
        std::string message = "New value for ";
        message.append(replacement.kind).append(" '").append(replacement.name);
        message.append("' cannot be written as profile text: the text after it would read ");
        message.append("as part of an object head");
        throw std::invalid_argument(message);
      }
      output.push_back('(');
      output.append(get<1>(value)->reference);
      output.push_back(')');
    } else {
      print_value(output, value, 0);
    }
    copied = span.offset + span.length;
  }
  output.append(source, copied);
  return output;
}

}  // namespace

std::string to_updated_source(const ParsedProfile& profile,
                              const std::unordered_map<std::string, Value>& values) {
  std::vector<Replacement> replacements;
  replacements.reserve(values.size());
  for (const auto& [id, value] : values) {
    const auto found = profile.id_info.values.find(id);
    if (found == profile.id_info.values.end()) {
      throw std::runtime_error("Invalid value-ID given for updating source");
    }
    check_writable(value, "value-ID", id);
    replacements.push_back({found->second, &value, "value-ID", id});
  }
  return splice(profile, replacements);
}

std::string to_updated_source(const ParsedProfile& profile,
                              const std::unordered_map<const AttributeNode*, Value>& values) {
  std::vector<Replacement> replacements;
  replacements.reserve(values.size());
  for (const auto& [attribute, value] : values) {
    // A span past the end of the text cannot come from this profile; refuse it rather than
    // read outside the text.
    const SourceInfo& span = value_source_info(*attribute);
    if (span.offset > profile.source.size() || span.length > profile.source.size() - span.offset) {
      throw std::invalid_argument("Attribute '" + std::string(attribute->name) +
                                  "' does not belong to the profile being updated");
    }
    check_writable(value, "attribute", attribute->name);
    replacements.push_back({attribute, &value, "attribute", attribute->name});
  }
  return splice(profile, replacements);
}

}  // namespace Profile
