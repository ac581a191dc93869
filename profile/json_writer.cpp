#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expression.h"
#include "float_text.h"
#include "output_scope.h"

// Not under AddressSanitizer: g++ took over twenty minutes on the instrumented, flattened loop.
#if defined(__SANITIZE_ADDRESS__)
#define JSON_WRITER_FLATTEN
#else
#define JSON_WRITER_FLATTEN [[gnu::flatten]]
#endif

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

// A template string's text, its references written back as `${name}`, in pieces.
template <typename Append>
void append_template(const StringExpressionNode& node, Append append) {
  for (const auto& fragment : node.fragments()) {
    if (const auto* text = std::get_if<Text>(&fragment)) {
      append(*text);
    } else {
      append("${");
      append(std::get<ReferenceNode*>(fragment)->reference);
      append("}");
    }
  }
}

// Where a run of references through the value table ends: at a value that is not a reference
// (`value`, held by the value-ID `name`), or, with no value, at `name`, which is not in the
// table or closes a cycle. `walk_index` marks an entry of the walk still in progress.
struct ChainEnd {
  static constexpr size_t kDone = static_cast<size_t>(-1);
  const Value* value = nullptr;
  const Text* name = nullptr;
  size_t walk_index = kDone;
};

// Evaluated JSON may repeat a value as often as it is named, so a few hundred bytes of profile
// can name gigabytes ("billion laughs"). Past kExpansionFloor bytes of output, the output may
// be at most kExpansionFactor times the JSON the profile writes unevaluated; beyond that the
// call fails. Real configurations repeat values a few times; the floor alone covers any
// profile whose evaluated JSON stays below 16 MB.
constexpr size_t kExpansionFloor = size_t{16} << 20;
constexpr size_t kExpansionFactor = 10;

// The blocks the writer opens: an object (or a reference or expression left as one), the list
// of an object's children, a list value and a dictionary value.
enum class Block : uint8_t { Object, Children, List, Dict };

// The JSON text. Lists are written on one line, every other block one member per line.
struct TextOutput {
  using Scope = OutputScope;

  const detail::JsonOptions& options;
  std::string text;
  uint64_t depth = 0;

  size_t size() const { return text.size(); }

  Scope open(Block block) {
    const bool object = block == Block::Object || block == Block::Dict;
    return OutputScope(text, depth, object ? "{" : "[", ",", object ? "}" : "]",
                       block != Block::List);
  }
  void close(Scope& scope) { scope.close(); }
  void item(Scope& scope) { scope.member_prefix(); }
  // A key that needs no escaping.
  void key(Scope& scope, std::string_view name) {
    scope.key(name);
    text.append(": ");
  }
  void escaped_key(Scope& scope, std::string_view name) {
    scope.member_prefix();
    append_json_string(text, name);
    text.append(": ");
  }
  void string(std::string_view value) { append_json_string(text, value); }
  // A fixed text that needs no escaping.
  void tag(std::string_view value) {
    text.push_back('"');
    text.append(value);
    text.push_back('"');
  }
  void template_string(const StringExpressionNode& node) {
    text.push_back('"');
    append_template(node, [this](std::string_view piece) { append_escaped(text, piece); });
    text.push_back('"');
  }
  void boolean(bool value) { text.append(value ? "true" : "false"); }
  void integer(int64_t value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
  }
  void floating(double value) {
    if (options.float_numbers && std::isfinite(value)) {
      char digits[32];
      const auto written = std::to_chars(digits, digits + sizeof digits, value);
      const std::string_view number(digits, written.ptr - digits);
      text.append(number);
      // A number without a point or an exponent would read back as an integer.
      if (number.find_first_of(".e") == std::string_view::npos) text.append(".0");
      return;
    }
    text.push_back('"');
    append_float_text(text, value);
    if (text.back() == '.') text.push_back('0');
    text.push_back('"');
  }
};

// The same values as a sequence of data events.
struct DataOutput {
  struct Scope {};

  JsonData data;

  // What the events hold, counted as output for the limits.
  size_t size() const { return data.events.size() * sizeof(DataEvent) + data.texts_size; }

  void push(DataEvent::Kind kind, std::string_view text = {}) {
    data.events.push_back({kind, {}, text});
  }

  Scope open(Block block) {
    push(block == Block::Object || block == Block::Dict ? DataEvent::BeginObject
                                                        : DataEvent::BeginArray);
    return {};
  }
  void close(Scope&) { push(DataEvent::End); }
  void item(Scope&) {}
  void key(Scope&, std::string_view name) { push(DataEvent::Key, name); }
  void escaped_key(Scope&, std::string_view name) { push(DataEvent::Key, name); }
  void string(std::string_view value) { push(DataEvent::String, value); }
  void tag(std::string_view value) { push(DataEvent::String, value); }
  void template_string(const StringExpressionNode& node) {
    std::string& text = data.texts.emplace_back();
    append_template(node, [&text](std::string_view piece) { text.append(piece); });
    data.texts_size += text.size();
    push(DataEvent::String, text);
  }
  void boolean(bool value) { data.events.push_back({DataEvent::Bool, {.boolean = value}, {}}); }
  void integer(int64_t value) {
    data.events.push_back({DataEvent::Integer, {.integer = value}, {}});
  }
  void floating(double value) {
    data.events.push_back({DataEvent::Float, {.floating = value}, {}});
  }
};

template <typename Output>
struct JsonWriter {
  // An open block of output that the writer comes back to. The writer keeps its own stack of
  // these rather than recursing, so values nested through references to any depth are written
  // on a fixed native stack.
  struct Frame {
    enum Kind : uint8_t { Children, Attributes, Items, Entries } kind;
    typename Output::Scope scope;
    const void* node;  // ObjectNode, ListNode or DictNode
    size_t next = 0;
  };

  // A value-ID whose value is being written in place of a reference: it ends when the stack is
  // back to `stack_size` frames.
  struct Expansion {
    const Text* name;
    bool* expanding;  // the value-ID's flag in `expanding`
    size_t stack_size;
  };

  JsonWriter(const ParsedProfile& profile, const detail::JsonOptions& options, Output output)
      : output(std::move(output)),
        profile(profile),
        options(options),
        limit{"JSON", profile.source.size(), options.output_floor} {}

  Output output;
  const ParsedProfile& profile;
  const detail::JsonOptions& options;
  OutputLimit limit;
  // The evaluation table for parseExpression, copied from the profile's value table when the
  // first expression is met.
  ValueTable values;
  bool values_filled = false;
  // Where parseExpression builds the nodes of a result; only its kind is looked at.
  Arena arena;
  // Where each value-ID's run of references ends, filled as references are met (keyed by the
  // address of the profile's table key), so a long run is walked once, not once per reference to
  // it.
  std::unordered_map<const Text*, ChainEnd> chain_ends;
  // Where each reference node's run ends, so a reference met again (inside values that are
  // written many times) costs one look-up by address.
  std::unordered_map<const ReferenceNode*, ChainEnd> reference_ends;
  // Whether each value-ID's value is being written: meeting it again would never end.
  std::unordered_map<const Text*, bool> expanding;
  std::vector<Frame> stack;
  std::vector<Expansion> expansions;
  // The output size at which expansion is checked next (see kExpansionFloor).
  size_t expansion_limit = kExpansionFloor;
  bool unevaluated_known = false;

  void write_tagged(std::string_view type, std::string_view field, std::string_view text) {
    auto scope = output.open(Block::Object);
    output.key(scope, "_type_");
    output.tag(type);
    output.key(scope, field);
    output.string(text);
    output.close(scope);
  }

  // Writes the object's head and leaves frames for its children and attributes.
  void open_object(const ObjectNode& node) {
    auto scope = output.open(Block::Object);
    output.key(scope, "_type_");
    output.tag("object");
    output.key(scope, "_class_");
    output.string(node.classname);
    if (!node.id.empty()) {
      output.key(scope, "_id_");
      output.string(node.id);
    }
    const bool children = !node.children().empty();
    if (children) output.key(scope, "_children_");
    stack.push_back({Frame::Attributes, scope, &node});
    if (children) stack.push_back({Frame::Children, output.open(Block::Children), &node});
  }

  // Follows `name` through the table while it names another reference. Iterative: a run of
  // value-IDs naming each other can be as long as the profile.
  ChainEnd resolve(const Text& name) {
    const auto& table = profile.id_info.values;
    auto entry = table.find(name);
    if (entry == table.end()) return {nullptr, &name};
    std::vector<const Text*> walk;
    ChainEnd end;
    while (true) {
      const Text* id = &entry->first;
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
      const Text& next = get<1>(value)->reference;
      entry = table.find(next);
      if (entry == table.end()) {
        end = {nullptr, &next};
        break;
      }
    }
    for (const Text* id : walk) chain_ends[id] = end;
    return end;
  }

  void write_reference(const ReferenceNode& node) {
    if (!options.eval_expressions) {
      write_tagged("reference", "reference", node.reference);
      return;
    }
    auto [known, added] = reference_ends.try_emplace(&node);
    if (added) known->second = resolve(node.reference);
    const ChainEnd end = known->second;
    if (end.value == nullptr) {
      // Not in the table, or part of a cycle of references.
      write_tagged("reference", "reference", *end.name);
      return;
    }
    // A value met again inside itself is written as the reference.
    bool& flag = expanding[end.name];
    if (flag) {
      write_tagged("reference", "reference", node.reference);
      return;
    }
    flag = true;
    expansions.push_back({end.name, &flag, stack.size()});
    write_value(*end.value);
    end_expansions();
  }

  void end_expansions() {
    while (!expansions.empty() && stack.size() <= expansions.back().stack_size) {
      *expansions.back().expanding = false;
      expansions.pop_back();
    }
  }

  void write_expression(const NumericExpressionNode& node) {
    if (options.eval_expressions) {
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

  // Writes a value, or opens it and leaves a frame for what it holds.
  void write_value(const Value& value) {
    switch (value.index()) {
      case 0:
        open_object(*get<0>(value));
        break;
      case 1:
        write_reference(*get<1>(value));
        break;
      case 2:
        write_expression(*get<2>(value));
        break;
      case 3:
        output.template_string(*get<3>(value));
        break;
      case 4:
        stack.push_back({Frame::Items, output.open(Block::List), get<4>(value)});
        break;
      case 5:
        stack.push_back({Frame::Entries, output.open(Block::Dict), get<5>(value)});
        break;
      case 6:
        output.boolean(get<6>(value));
        break;
      case 7:
        output.integer(get<7>(value));
        break;
      case 8:
        output.floating(get<8>(value));
        break;
      case 9:
        output.string(get<9>(value));
        break;
    }
  }

  // One step of the frame on top: its next member, or its end.
  void step() {
    Frame& frame = stack.back();
    switch (frame.kind) {
      case Frame::Children: {
        const auto children = static_cast<const ObjectNode*>(frame.node)->children();
        if (frame.next == children.size()) break;
        output.item(frame.scope);
        open_object(*children[frame.next++]);
        return;
      }
      case Frame::Attributes: {
        const auto attributes = static_cast<const ObjectNode*>(frame.node)->attributes();
        if (frame.next == attributes.size()) break;
        const AttributeNode& attribute = *attributes[frame.next++];
        output.escaped_key(frame.scope, attribute.name);
        write_value(attribute.value);
        return;
      }
      case Frame::Items: {
        const auto items = static_cast<const ListNode*>(frame.node)->items();
        if (frame.next == items.size()) break;
        output.item(frame.scope);
        write_value(items[frame.next++]);
        return;
      }
      case Frame::Entries: {
        const auto entries = static_cast<const DictNode*>(frame.node)->items();
        if (frame.next == entries.size()) break;
        const KeyVal& entry = entries[frame.next++];
        output.escaped_key(frame.scope, entry.key);
        write_value(entry.value);
        return;
      }
    }
    output.close(frame.scope);
    stack.pop_back();
  }

  [[gnu::noinline]] void check_expansion() {
    if (expansions.empty()) {
      // Growth outside any reference is the profile's own: look again later.
      expansion_limit = output.size() + kExpansionFloor;
      return;
    }
    if (!unevaluated_known) {
      unevaluated_known = true;
      detail::JsonOptions unevaluated_options = options;
      unevaluated_options.eval_expressions = false;
      try {
        const size_t unevaluated = detail::write_json(profile, unevaluated_options).size();
        expansion_limit = std::max(kExpansionFloor, kExpansionFactor * unevaluated);
      } catch (const OutputLimitError&) {
        // The unevaluated JSON alone passes the output limit, which then bounds this output
        // more tightly than the expansion factor would.
        expansion_limit = static_cast<size_t>(-1);
      }
      if (output.size() <= expansion_limit) return;
    }
    throw std::runtime_error(
        "Evaluated JSON expands reference '" + std::string(*expansions.back().name) + "' past " +
        std::to_string(expansion_limit) + " bytes (" + std::to_string(kExpansionFactor) +
        " times the unevaluated JSON); refusing to expand it further");
  }

  // Flattened: with two outputs the compiler leaves std::string::push_back out of line.
  JSON_WRITER_FLATTEN void write(const ObjectNode& root) {
    open_object(root);
    while (!stack.empty()) {
      step();
      end_expansions();
      if (output.size() > expansion_limit) check_expansion();
      limit.check(output.size());
    }
  }
};

}  // namespace

std::string detail::write_json(const ParsedProfile& profile, const JsonOptions& options) {
  JsonWriter writer(profile, options, TextOutput{options, std::string(), 0});
  // The JSON form of a typical profile is about twice the size of its text.
  writer.output.text.reserve(profile.source.size() * 2 + 256);
  if (profile.root) writer.write(*profile.root);
  return std::move(writer.output.text);
}

std::string to_json_ast(const ParsedProfile& profile, bool eval_expressions) {
  return detail::write_json(profile, {.eval_expressions = eval_expressions});
}

std::string to_json_data(const ParsedProfile& profile) {
  return detail::write_json(profile, {.float_numbers = true});
}

JsonData to_data_events(const ParsedProfile& profile, size_t output_floor) {
  const detail::JsonOptions options{.float_numbers = true, .output_floor = output_floor};
  JsonWriter writer(profile, options, DataOutput{});
  // About one event for every five bytes of a typical profile.
  writer.output.data.events.reserve(profile.source.size() / 4 + 16);
  if (profile.root) writer.write(*profile.root);
  return std::move(writer.output.data);
}

}  // namespace Profile
