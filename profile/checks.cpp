#include "checks.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "actions.h"
#include "arithmetic.h"
#include "positions.h"
#include "syntax_tree.h"

namespace Profile {

namespace {

constexpr WarningCode kWarningCodes[] = {
    {"duplicate-key", "a dictionary gives the same key twice"},
    {"json-tag-attribute", "an attribute named _type_, _class_, _id_ or _children_"},
    {"value-extra-attribute", "a Value object with attributes besides value"},
    {"non-numeric-value", "arithmetic uses a Value that holds no number"},
    {"reference-cycle", "values that are computed from themselves"},
    {"unevaluable-expression", "arithmetic using a Value that holds arithmetic or a reference"},
    {"float-out-of-range", "a float literal that no double can hold"},
    {"float-exponent-fraction", "a float literal whose exponent has a fraction, which is dropped"},
    {"keyword-prefix-id", "an id starting with true or false, which no bare reference can name"},
    {"include-missing", "an Include whose path names no file"},
    {"include-invalid", "an Include whose file does not parse"},
    {"unused-suppression", "a suppression comment that silences no warning"},
};

constexpr std::string_view kJsonTags[] = {"_type_", "_class_", "_id_", "_children_"};

// The spans of a dictionary's keys, in order, from the syntax tree: the keys have no spans of
// their own in the profile's tree. Empty when the tree holds no dictionary at `dict`.
std::vector<SourceInfo> dictionary_key_spans(const SyntaxTree& tree, SourceInfo dict) {
  std::vector<SourceInfo> keys;
  uint32_t node = node_at(tree, dict.offset);
  while (node != kNoNode &&
         !(kind_of(tree, node) == SyntaxKind::Dict && tree.nodes[node].begin == dict.offset)) {
    node = tree.nodes[node].parent;
  }
  if (node == kNoNode) return keys;
  for (const uint32_t item : children(tree, node)) {
    if (kind_of(tree, item) != SyntaxKind::KeyVal) continue;
    const SyntaxNode& key = tree.nodes[item + 1];  // the Identifier or String, first in its KeyVal
    keys.push_back({key.begin, key.end - key.begin});
  }
  return keys;
}

// What a value-ID holds, as arithmetic sees it: nothing to say for numbers and expressions.
struct Holding {
  bool numeric = true;
  std::string what;  // "a string", ... when not numeric
};

struct Checker {
  const ParsedProfile& profile;
  std::optional<SyntaxTree> tree;  // of the profile's source, built when a check needs it
  std::vector<CheckFinding> findings;
  // Value-IDs of the table in the order their objects are met, and each one's references to
  // value-IDs (the edges of the graph searched for cycles).
  std::vector<const Text*> value_ids;
  struct Use {
    const Text* target;  // the table's key
    const ReferenceNode* reference;
  };
  std::unordered_map<const Text*, std::vector<Use>> uses;
  std::unordered_map<const Text*, Holding> holdings;  // keyed by the table's keys
  std::unordered_set<std::string> reported_cycles;
  std::unordered_set<const Text*> on_cycle;               // value-IDs of reported cycles
  std::vector<const NumericExpressionNode*> expressions;  // every one, in the order met
  // The value-ID whose value holds the object being visited, if any.
  const Text* current_owner = nullptr;

  explicit Checker(const ParsedProfile& p) : profile(p) {}

  const SyntaxTree& syntax() {
    if (!tree) tree = syntax_tree(std::string(profile.source));
    return *tree;
  }

  void add(SourceInfo span, std::string code, std::string message, std::string hint = {},
           std::optional<RelatedPlace> related = {}) {
    findings.push_back(
        {span, std::move(code), std::move(message), std::move(hint), std::move(related)});
  }

  SourceInfo name_span(const AttributeNode& attribute) const {
    return {attribute.source_info.offset, attribute.name.size()};
  }

  void visit_object(const ObjectNode& node) {
    const bool is_value = node.classname == "Value";
    // This object's value, when the table holds it (the first declaration of its id).
    const Text* declared = nullptr;
    const AttributeNode* declared_value = nullptr;
    if (is_value) {
      const auto entry = profile.id_info.values.find(node.id);
      if (entry != profile.id_info.values.end() && entry->second == value_attribute(node)) {
        declared = &entry->first;
        declared_value = entry->second;
        value_ids.push_back(declared);
      }
    }
    for (const auto& attribute : node.attributes()) {
      for (std::string_view tag : kJsonTags) {
        if (attribute->name != tag) continue;
        add(name_span(*attribute), "json-tag-attribute",
            "Attribute " + quoted(tag) + " is named like a JSON tag",
            "the object's JSON output has its own " + quoted(tag) +
                " key, and a reader keeps only one of the two; rename the attribute");
      }
      if (is_value && attribute->name != "value") {
        add(name_span(*attribute), "value-extra-attribute",
            "Value " + quoted(node.id) + " has an attribute " + quoted(attribute->name) +
                " besides 'value'",
            "tools read and change only 'value'; keep other settings outside the Value object");
      }
    }
    for (const auto& child : node.children()) visit_object(*child);
    for (const auto& attribute : node.attributes()) {
      visit_value(attribute->value, attribute == declared_value ? declared : nullptr);
    }
  }

  // `owner`: the value-ID whose value this is part of, if any.
  void visit_value(const Value& value, const Text* owner) {
    if (const auto object = get_if<ObjectNode*>(&value)) {
      // An object held by a declared value is part of that value.
      visit_object_in(**object, owner);
    } else if (const auto ref = get_if<ReferenceNode*>(&value)) {
      use(owner, **ref);
    } else if (const auto expr = get_if<NumericExpressionNode*>(&value)) {
      expressions.push_back(*expr);
      for (const auto& reference : (*expr)->references()) {
        use(owner, *reference);
        check_arithmetic_use(*reference);
      }
    } else if (const auto text = get_if<StringExpressionNode*>(&value)) {
      for (const auto& fragment : (*text)->fragments()) {
        if (const auto* reference = std::get_if<ReferenceNode*>(&fragment)) use(owner, **reference);
      }
    } else if (const auto list = get_if<ListNode*>(&value)) {
      for (const Value& item : (*list)->items()) visit_value(item, owner);
    } else if (const auto dict = get_if<DictNode*>(&value)) {
      check_keys(**dict);
      for (const KeyVal& item : (*dict)->items()) visit_value(item.value, owner);
    }
  }

  void visit_object_in(const ObjectNode& node, const Text* owner) {
    if (owner == nullptr) {
      visit_object(node);
      return;
    }
    // The references of an object nested in a declared value belong to that value too.
    const Text* saved = current_owner;
    current_owner = owner;
    visit_object(node);
    current_owner = saved;
  }

  void use(const Text* owner, const ReferenceNode& reference) {
    if (owner == nullptr) owner = current_owner;
    if (owner == nullptr) return;
    const auto target = profile.id_info.values.find(reference.reference);
    if (target == profile.id_info.values.end()) return;
    uses[owner].push_back({&target->first, &reference});
  }

  void check_keys(const DictNode& dict) {
    std::unordered_map<std::string_view, size_t> first;
    std::vector<std::pair<size_t, size_t>> repeats;  // (repeated item, its first)
    const Items<KeyVal> items = dict.items();
    for (size_t i = 0; i < items.size(); ++i) {
      const auto [it, inserted] = first.emplace(items[i].key, i);
      if (!inserted) repeats.emplace_back(i, it->second);
    }
    if (repeats.empty()) return;
    std::vector<SourceInfo> spans = dictionary_key_spans(syntax(), dict.source_info);
    if (spans.size() != items.size()) spans.assign(items.size(), dict.source_info);
    for (const auto& [item, earlier] : repeats) {
      const std::string key = quoted(items[item].key);
      add(spans[item], "duplicate-key", "Dictionary key " + key + " is given more than once",
          "first given at " + position_text(profile, spans[earlier].offset) +
              "; the JSON output would hold the key twice, and a reader keeps only one",
          RelatedPlace{spans[earlier], key + " is first given here"});
    }
  }

  // What a value-ID holds once references from one value to another are followed. Without
  // recursion: a run of values naming each other can be as long as the profile.
  Holding holding_of(std::string_view id) {
    std::vector<const Text*> run;
    Holding result;
    auto entry = profile.id_info.values.find(id);
    while (true) {
      const Text* name = &entry->first;
      if (const auto known = holdings.find(name); known != holdings.end()) {
        result = known->second;
        break;
      }
      // Met again on this run: a cycle, reported on its own.
      holdings.emplace(name, Holding{});
      run.push_back(name);
      const Value& value = entry->second->value;
      const auto ref = get_if<ReferenceNode*>(&value);
      if (!ref) {
        result = holding_of_value(value);
        break;
      }
      const std::string_view next = (*ref)->reference;
      entry = profile.id_info.values.find(next);
      if (entry != profile.id_info.values.end()) continue;
      if (const auto object = profile.id_info.objects.find(next);
          object != profile.id_info.objects.end()) {
        result = {false, "the object " + quoted(next) + " (" +
                             std::string(object->second->classname) + ")"};
      }
      break;
    }
    for (const Text* member : run) holdings[member] = result;
    return result;
  }

  static Holding holding_of_value(const Value& value) {
    switch (value.index()) {
      case 0:
        return {false, "an object"};
      case 3:
        return {false, "a template string"};
      case 4:
        return {false, "a list"};
      case 5:
        return {false, "a dictionary"};
      case 6:
        return {false, "a boolean"};
      case 9:
        return {false, "a string"};
      default:  // numbers and arithmetic
        return {};
    }
  }

  void check_arithmetic_use(const ReferenceNode& reference) {
    const auto entry = profile.id_info.values.find(reference.reference);
    if (entry == profile.id_info.values.end()) return;
    const Holding holding = holding_of(entry->first);
    if (holding.numeric) return;
    const auto object = profile.id_info.objects.find(reference.reference);
    const SourceInfo declared = object != profile.id_info.objects.end()
                                    ? object->second->source_info
                                    : entry->second->source_info;
    const std::string name = quoted(reference.reference);
    add(reference.source_info, "non-numeric-value",
        "Value " + name + " is used in arithmetic but holds " + holding.what,
        name + " is declared at " + position_text(profile, declared.offset) +
            "; arithmetic needs a number or an expression",
        RelatedPlace{declared, name + " is declared here"});
  }

  // Each cycle of references between values once: a depth-first search from the value-IDs in
  // the order met, without recursion (a run of values can be as long as the profile).
  void check_cycles() {
    enum class State : char { kNew, kOpen, kDone };
    std::unordered_map<const Text*, State> state;
    struct Frame {
      const Text* id;
      size_t next = 0;
    };
    for (const Text* start : value_ids) {
      if (state[start] != State::kNew) continue;
      std::vector<Frame> stack{{start}};
      state[start] = State::kOpen;
      while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto edges = uses.find(frame.id);
        if (edges == uses.end() || frame.next == edges->second.size()) {
          state[frame.id] = State::kDone;
          stack.pop_back();
          continue;
        }
        const Text* target = edges->second[frame.next++].target;
        State& seen = state[target];
        if (seen == State::kNew) {
          seen = State::kOpen;
          stack.push_back({target});
        } else if (seen == State::kOpen) {
          report_cycle(stack, target);
        }
      }
    }
  }

  template <typename Stack>
  void report_cycle(const Stack& stack, const Text* target) {
    size_t from = stack.size() - 1;
    while (stack[from].id != target) --from;
    std::string path;
    for (size_t i = from; i < stack.size(); ++i) {
      path += *stack[i].id;
      path += " -> ";
    }
    path += *target;
    for (size_t i = from; i < stack.size(); ++i) on_cycle.insert(stack[i].id);
    if (!reported_cycles.insert(path).second) return;
    // At the reference that leaves the first value of the cycle.
    const auto& first = stack[from];
    const ReferenceNode* leaving = uses.at(first.id)[first.next - 1].reference;
    add(leaving->source_info, "reference-cycle", "Reference cycle: " + path,
        "no value on the cycle can be computed; one of them needs a value of its own");
  }

  // Arithmetic that evaluation refuses at a value-ID holding arithmetic or a reference, where
  // the warnings above say nothing: one that holds no number, or one on a cycle.
  void check_evaluation() {
    for (const NumericExpressionNode* expression : expressions) {
      for (const ReferenceNode* reference : expression->references()) {
        const auto entry = profile.id_info.values.find(reference->reference);
        if (entry == profile.id_info.values.end()) continue;  // left as written, not refused
        const Value& held = entry->second->value;
        if (evaluation_operand(held)) continue;
        // Evaluation stops at the first name it refuses.
        if (holding_of(entry->first).numeric && on_cycle.count(&entry->first) == 0) {
          report_unevaluable(*expression, *reference, held);
        }
        break;
      }
    }
  }

  void report_unevaluable(const NumericExpressionNode& expression, const ReferenceNode& reference,
                          const Value& held) {
    std::string holds;
    if (const auto ref = get_if<ReferenceNode*>(&held)) {
      holds = std::string((*ref)->reference) + ", which is a reference";
    } else if (const auto expr = get_if<NumericExpressionNode*>(&held)) {
      holds = std::string((*expr)->value) + ", which is arithmetic";
    } else {
      return;  // no number, reported as non-numeric-value
    }
    const std::string name(reference.reference);
    add(reference.source_info, "unevaluable-expression",
        std::string(expression.value) + " cannot be computed: " + name + " holds " + holds,
        "the JSON output evaluates arithmetic only with Values that hold a number; give " +
            quoted(name) + " a number, or write its arithmetic here");
  }

  // Literals like `1e2.5`: the parse notes them, as the reading of the literal leaves the
  // exponent's point and what follows unread.
  void check_exponent_fractions() {
    for (const SourceInfo span : profile.exponent_fractions) {
      const std::string_view literal = profile.source.substr(span.offset, span.length);
      const detail::FloatRead read = detail::read_float_literal(literal);
      add(span, "float-exponent-fraction",
          "Float literal " + std::string(literal) + " reads as " + float_text(read.value) +
              ": an exponent has no fraction, and " + quoted(literal.substr(read.length)) +
              " is dropped",
          "write the exponent as a whole number");
    }
  }

  static std::string float_text(double value) {
    char shown[32];
    const auto written = std::to_chars(shown, shown + sizeof shown, value);
    std::string text(shown, written.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
  }

  // Ids a bare value cannot name: `true_north` as a value reads as the boolean true.
  void check_keyword_ids() {
    for (const auto& [id, object] : profile.id_info.objects) {
      for (const std::string_view keyword : {std::string_view("true"), std::string_view("false")}) {
        if (!id.view().starts_with(keyword)) continue;
        const uint64_t offset = static_cast<uint64_t>(id.data() - profile.source.data());
        add({offset, id.size()}, "keyword-prefix-id",
            "Id " + quoted(id) + " starts with " + quoted(keyword) +
                ", so no bare reference can name it",
            "as a value, " + quoted(id) + " reads as the boolean " + std::string(keyword) +
                (id.size() > keyword.size() ? " followed by " + quoted(id.substr(keyword.size()))
                                            : std::string()) +
                "; write it in parentheses, (" + std::string(id) + "), or rename it");
      }
    }
  }

  // Float literals the parse noted as read past the largest double or near zero (list items
  // and dictionary values keep no spans, and a folded expression keeps no literal).
  void check_float_literals() {
    for (const SourceInfo span : profile.floats_out_of_range)
      check_float(span.offset, profile.source.substr(span.offset, span.length));
  }

  void check_float(size_t offset, std::string_view literal) {
    const double read = detail::float_literal(literal);
    // Only what no double can hold: too large (it reads as the largest double) or so small
    // that it reads as zero. Ordinary rounding and subnormal values are not reported.
    const bool overflow = std::fabs(read) == DBL_MAX;
    const bool underflow =
        read == 0 && literal.find_first_of("123456789") < literal.find_first_of("eE");
    if (!overflow && !underflow) return;
    double exact = 0;
    const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), exact);
    if (ec != std::errc::result_out_of_range) return;  // DBL_MAX written out, or zero
    char shown[32];
    const auto written = std::to_chars(shown, shown + sizeof shown, read);
    add({offset, literal.size()}, "float-out-of-range",
        "Float literal " + std::string(literal) + " is out of range: it reads as " +
            std::string(shown, written.ptr));
  }
};

}  // namespace

std::span<const WarningCode> warning_codes() {
  return kWarningCodes;
}

std::vector<CheckFinding> check_profile(const ParsedProfile& profile) {
  Checker checker(profile);
  checker.visit_object(*profile.root);
  checker.check_cycles();
  checker.check_evaluation();
  checker.check_float_literals();
  checker.check_exponent_fractions();
  checker.check_keyword_ids();
  std::stable_sort(
      checker.findings.begin(), checker.findings.end(),
      [](const CheckFinding& a, const CheckFinding& b) { return a.span.offset < b.span.offset; });
  return std::move(checker.findings);
}

namespace {

void collect_includes(const ObjectNode& node, std::vector<IncludePath>& out);

void collect_includes_in(const Value& value, std::vector<IncludePath>& out) {
  if (const auto object = get_if<ObjectNode*>(&value)) {
    collect_includes(**object, out);
  } else if (const auto list = get_if<ListNode*>(&value)) {
    for (const Value& item : (*list)->items()) collect_includes_in(item, out);
  } else if (const auto dict = get_if<DictNode*>(&value)) {
    for (const KeyVal& item : (*dict)->items()) collect_includes_in(item.value, out);
  }
}

void collect_includes(const ObjectNode& node, std::vector<IncludePath>& out) {
  if (node.classname == "Include") {
    if (const AttributeNode* attribute = find_attribute(node, "path")) {
      if (const auto path = get_if<std::string_view>(&attribute->value))
        out.push_back({value_source_info(*attribute), std::string(*path)});
    }
  }
  for (const auto& child : node.children()) collect_includes(*child, out);
  for (const auto& attribute : node.attributes()) collect_includes_in(attribute->value, out);
}

}  // namespace

std::vector<IncludePath> include_paths(const ParsedProfile& profile) {
  std::vector<IncludePath> paths;
  collect_includes(*profile.root, paths);
  std::stable_sort(paths.begin(), paths.end(), [](const IncludePath& a, const IncludePath& b) {
    return a.span.offset < b.span.offset;
  });
  return paths;
}

std::vector<DeclaredId> declared_ids(const ParsedProfile& profile) {
  std::vector<DeclaredId> ids;
  ids.reserve(profile.id_info.objects.size());
  for (const auto& [id, object] : profile.id_info.objects) {
    ids.push_back(
        {id, object->classname, profile.id_info.values.count(id) != 0, object->source_info});
  }
  std::sort(ids.begin(), ids.end(),
            [](const DeclaredId& a, const DeclaredId& b) { return a.span.offset < b.span.offset; });
  return ids;
}

std::string quoted(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('\'');
  out.append(name);
  out.push_back('\'');
  return out;
}

std::string position_text(const ParsedProfile& profile, uint64_t offset) {
  const LineInfo where = line_info_at(line_index(profile), profile.source, offset);
  return std::to_string(where.line) + ":" + std::to_string(where.column);
}

}  // namespace Profile
