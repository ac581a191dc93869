#include "json_writer.h"

#include <charconv>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "expression.h"
#include "float_text.h"
#include "output_scope.h"

namespace Profile {

namespace {

// Bytes that JSON does not admit unescaped inside a string.
constexpr bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

void append_escaped(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      default: {
        constexpr char hex[] = "0123456789abcdef";
        const char code[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(code, sizeof code);
      }
    }
  }
  out.append(text.substr(run));
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

// Where a run of references through the value table ends: at a value that is not a reference
// (`value`, held by the value-ID `name`), or, with no value, at `name`, which is not in the
// table or closes a cycle. `walk_index` marks an entry of the walk still in progress.
struct ChainEnd {
  static constexpr size_t kDone = static_cast<size_t>(-1);
  const Value* value = nullptr;
  const std::string_view* name = nullptr;
  size_t walk_index = kDone;
};

// Nesting of open blocks past which references are no longer replaced by their values, so
// that value-IDs whose containers refer to each other cannot nest the output without bound.
// Real documents are far shallower. Each open block costs a few kilobytes of stack in a
// sanitizer build, so this stays well inside an 8 MiB stack there too.
constexpr uint64_t kExpansionDepthLimit = 256;

struct JsonWriter {
  std::string output;
  uint64_t depth = 0;
  const ParsedProfile& profile;
  bool eval_expressions;
  // The evaluation table for parseExpression, copied from the profile's value table when the
  // first expression is met.
  ValueTable values;
  bool values_filled = false;
  // Where parseExpression builds the nodes of a result; only its kind is looked at.
  Arena arena;
  // Where each value-ID's run of references ends, filled as references are met (keyed by the
  // address of the profile's table key), so a long run is walked once, not once per reference to
  // it.
  std::unordered_map<const std::string_view*, ChainEnd> chain_ends;
  // The value-IDs whose values are being written: meeting one again would never end.
  std::unordered_set<const std::string_view*> expanding;

  // A member with a fixed key that needs no escaping.
  void member(OutputScope& scope, std::string_view key) {
    scope.key(key);
    output.append(": ");
  }

  void write_tagged(std::string_view type, std::string_view field, std::string_view text) {
    OutputScope scope(output, depth, "{", ",", "}", true);
    member(scope, "_type_");
    append_json_string(output, type);
    member(scope, field);
    append_json_string(output, text);
    scope.close();
  }

  void write_object(const ObjectNode& node) {
    OutputScope scope(output, depth, "{", ",", "}", true);
    member(scope, "_type_");
    output.append("\"object\"");
    member(scope, "_class_");
    append_json_string(output, node.classname);
    if (!node.id.empty()) {
      member(scope, "_id_");
      append_json_string(output, node.id);
    }
    if (!node.children.empty()) {
      member(scope, "_children_");
      OutputScope children(output, depth, "[", ",", "]", true);
      for (const auto& child : node.children) {
        children.member_prefix();
        write_object(*child);
      }
      children.close();
    }
    for (const auto& attribute : node.attributes) {
      scope.member_prefix();
      append_json_string(output, attribute->name);
      output.append(": ");
      write_value(attribute->value);
    }
    scope.close();
  }

  // Follows `name` through the table while it names another reference. Iterative: a run of
  // value-IDs naming each other can be as long as the profile.
  ChainEnd resolve(const std::string_view& name) {
    const auto& table = profile.id_info.values;
    auto entry = table.find(name);
    if (entry == table.end()) return {nullptr, &name};
    std::vector<const std::string_view*> walk;
    ChainEnd end;
    while (true) {
      const std::string_view* id = &entry->first;
      if (const auto known = chain_ends.find(id); known != chain_ends.end()) {
        if (known->second.walk_index == ChainEnd::kDone) {
          end = known->second;
          break;
        }
        // Back to a name of this walk: the run is a cycle entered at `id`. Each name on the
        // cycle ends at itself, each name before it at the entry.
        const size_t entered = known->second.walk_index;
        for (size_t i = entered; i < walk.size(); ++i) chain_ends[walk[i]] = {nullptr, walk[i]};
        walk.resize(entered);
        end = {nullptr, id};
        break;
      }
      chain_ends[id] = {nullptr, nullptr, walk.size()};
      walk.push_back(id);
      const Value& value = entry->second->value;
      if (value.index() != 1) {
        end = {&value, id};
        break;
      }
      const std::string_view& next = std::get<1>(value)->reference;
      entry = table.find(next);
      if (entry == table.end()) {
        end = {nullptr, &next};
        break;
      }
    }
    for (const std::string_view* id : walk) chain_ends[id] = end;
    return end;
  }

  void write_reference(const ReferenceNode& node) {
    if (!eval_expressions) {
      write_tagged("reference", "reference", node.reference);
      return;
    }
    const ChainEnd end = resolve(node.reference);
    if (end.value == nullptr) {
      // Not in the table, or part of a cycle of references.
      write_tagged("reference", "reference", *end.name);
      return;
    }
    // A value met again inside itself is written as the reference; so is one met past the
    // expansion depth limit, where value-IDs holding containers refer on and on.
    if (depth >= kExpansionDepthLimit || !expanding.insert(end.name).second) {
      write_tagged("reference", "reference", node.reference);
      return;
    }
    write_value(*end.value);
    expanding.erase(end.name);
  }

  void write_expression(const NumericExpressionNode& node) {
    if (eval_expressions) {
      if (!values_filled) {
        values.reserve(profile.id_info.values.size());
        for (const auto& [id, attribute] : profile.id_info.values)
          values.emplace(id, attribute->value);
        values_filled = true;
      }
      arena.reset();
      const Value result = parseExpression(node.value, values, arena);
      // A symbolic result keeps the text as written; a text that no longer parses (an empty
      // object handle) can only be shown as that text too.
      if (result.index() != 2 && result.index() != 0) {
        write_value(result);
        return;
      }
    }
    write_tagged("expression", "value", node.value);
  }

  void write_template(const StringExpressionNode& node) {
    output.push_back('"');
    for (const auto& fragment : node.fragments) {
      if (const auto* text = std::get_if<std::string_view>(&fragment)) {
        append_escaped(output, *text);
      } else {
        output.append("${");
        append_escaped(output, std::get<ReferenceNode*>(fragment)->reference);
        output.push_back('}');
      }
    }
    output.push_back('"');
  }

  void write_value(const Value& value) {
    switch (value.index()) {
      case 0:
        write_object(*std::get<0>(value));
        break;
      case 1:
        write_reference(*std::get<1>(value));
        break;
      case 2:
        write_expression(*std::get<2>(value));
        break;
      case 3:
        write_template(*std::get<3>(value));
        break;
      case 4: {
        OutputScope scope(output, depth, "[", ",", "]", false);
        for (const auto& item : std::get<4>(value)->items) {
          scope.member_prefix();
          write_value(item);
        }
        scope.close();
        break;
      }
      case 5: {
        OutputScope scope(output, depth, "{", ",", "}", true);
        for (const auto& entry : std::get<5>(value)->items) {
          scope.member_prefix();
          append_json_string(output, entry.key);
          output.append(": ");
          write_value(entry.value);
        }
        scope.close();
        break;
      }
      case 6:
        output.append(std::get<6>(value) ? "true" : "false");
        break;
      case 7: {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, std::get<7>(value));
        output.append(digits, written.ptr);
        break;
      }
      case 8:
        output.push_back('"');
        append_float_text(output, std::get<8>(value));
        if (output.back() == '.') output.push_back('0');
        output.push_back('"');
        break;
      case 9:
        append_json_string(output, std::get<9>(value));
        break;
    }
  }
};

}  // namespace

std::string to_json_ast(const ParsedProfile& profile, bool eval_expressions) {
  JsonWriter writer{{}, 0, profile, eval_expressions, {}, false, {}, {}, {}};
  // The JSON form of a typical profile is about twice the size of its text.
  writer.output.reserve(profile.source.size() * 2 + 256);
  if (profile.root) writer.write_object(*profile.root);
  return std::move(writer.output);
}

}  // namespace Profile
