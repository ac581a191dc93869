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
      const ObjectNode& node = *std::get<0>(value);
      for (const auto& child : node.children) {
        if (auto fault = value_fault(Value(child)); !fault.empty()) return fault;
      }
      for (const auto& attribute : node.attributes) {
        if (auto fault = value_fault(attribute->value); !fault.empty()) return fault;
      }
      return {};
    }
    case 3:
      for (const auto& fragment : std::get<3>(value)->fragments) {
        if (const auto* text = std::get_if<std::string>(&fragment)) {
          if (auto fault = string_fault(*text); !fault.empty()) return fault;
        }
      }
      return {};
    case 4:
      for (const auto& item : std::get<4>(value)->items) {
        if (auto fault = value_fault(item); !fault.empty()) return fault;
      }
      return {};
    case 5:
      for (const auto& entry : std::get<5>(value)->items) {
        if (auto fault = string_fault(entry.key); !fault.empty()) return fault;
        if (auto fault = value_fault(entry.value); !fault.empty()) return fault;
      }
      return {};
    case 9:
      return string_fault(std::get<9>(value));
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

struct Replacement {
  const AttributeNode* attribute;
  const Value* value;
};

// Splices the new values into the source in the order of their spans. A span that starts
// inside the previous replaced span belongs to a value the outer replacement has already
// overwritten, so it is skipped.
std::string splice(const ParsedProfile& profile, std::vector<Replacement>& replacements) {
  std::sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) {
    const SourceInfo& x = a.attribute->value_source_info;
    const SourceInfo& y = b.attribute->value_source_info;
    return x.offset != y.offset ? x.offset < y.offset : x.length > y.length;
  });
  const std::string& source = profile.source;
  std::string output;
  output.reserve(source.size() + replacements.size() * 16);
  uint64_t copied = 0;
  for (const auto& replacement : replacements) {
    const SourceInfo& span = replacement.attribute->value_source_info;
    if (span.offset < copied) continue;
    output.append(source, copied, span.offset - copied);
    print_value(output, *replacement.value, 0);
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
    replacements.push_back({found->second, &value});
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
    const SourceInfo& span = attribute->value_source_info;
    if (span.offset > profile.source.size() || span.length > profile.source.size() - span.offset) {
      throw std::invalid_argument("Attribute '" + attribute->name +
                                  "' does not belong to the profile being updated");
    }
    check_writable(value, "attribute", attribute->name);
    replacements.push_back({attribute, &value});
  }
  return splice(profile, replacements);
}

}  // namespace Profile
