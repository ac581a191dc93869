// Drives arbitrary bytes through the whole library. Every input that parses is validated,
// written by every writer, has its expressions evaluated and its values substituted, and the
// round trips that must hold are checked; a broken one aborts. The formatter and the checks
// have a harness of their own, tools_fuzzer.cpp. Only the failures the library
// documents are caught, so anything else reaches the fuzzer as a crash.
//
// An input that starts with kRecipe is not a profile but the recipe of one: named values that
// refer to themselves, to each other and to one another many times over, in every form a value
// takes, which random text reaches too rarely.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/broken.h"
#include "profile/diagnostics.h"
#include "profile/expression.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/source_printer.h"
#include "profile/source_update.h"
#include "profile/validate.h"

namespace {

using namespace Profile;

// The runtime error of expression evaluation for a name that is not a number.
bool is_cannot_use(const std::runtime_error& e) {
  return dynamic_cast<const ProfileError*>(&e) == nullptr &&
         std::string_view(e.what()).starts_with("Cannot use '");
}

// Deterministic choices derived from the input, so every crash reproduces from its file.
struct Random {
  uint64_t state;
  uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

uint64_t hash_bytes(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A string the source update must refuse: the language cannot hold it between quotes.
bool is_unwritable(std::string_view s) {
  return s.find_first_of("\"\n\r") != std::string_view::npos ||
         s.find("${") != std::string_view::npos;
}

Value new_value(Random& random, bool unwritable) {
  static const int64_t integers[] = {0, 1, -1, 42, INT64_MAX, INT64_MIN, -1000000007};
  static const double floats[] = {0.0,         -0.0,     0.1,       2.5, 1234567.0, 1e-300,  1e300,
                                  -3.14159265, INFINITY, -INFINITY, NAN, 5e-324,    123456.0};
  static const char* const strings[] = {
      "", "hi", "tab\there", "\xc3\xa9t\xc3\xa9", "$ {x}", "#not a comment", "a}b{c", "\\"};
  static const char* const bad_strings[] = {"quote\"d", "line\nbreak", "cr\rhere", "${x}"};
  if (unwritable) return std::string_view(bad_strings[random.next() % std::size(bad_strings)]);
  switch (random.next() % 6) {
    case 0:
      return static_cast<int64_t>(random.next());
    case 1:
      return integers[random.next() % std::size(integers)];
    case 2: {
      uint64_t bits = random.next();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 3:
      return floats[random.next() % std::size(floats)];
    case 4:
      return (random.next() & 1) != 0;
    default:
      return std::string_view(strings[random.next() % std::size(strings)]);
  }
}

bool same_value(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto x = get_if<double>(&a)) {
    double y = get<double>(b);
    if (std::isnan(*x)) return std::isnan(y);
    return std::memcmp(&*x, &y, sizeof y) == 0;
  }
  if (const auto x = get_if<int64_t>(&a)) return *x == get<int64_t>(b);
  if (const auto x = get_if<bool>(&a)) return *x == get<bool>(b);
  if (const auto x = get_if<std::string_view>(&a)) return *x == get<std::string_view>(b);
  return false;
}

void collect_expressions(const Value& value, std::vector<const NumericExpressionNode*>& out);

void collect_expressions(const ObjectNode& object, std::vector<const NumericExpressionNode*>& out) {
  for (const auto& child : object.children()) collect_expressions(*child, out);
  for (const auto& attribute : object.attributes()) collect_expressions(attribute->value, out);
}

void collect_expressions(const Value& value, std::vector<const NumericExpressionNode*>& out) {
  switch (value.index()) {
    case 0:
      collect_expressions(*get<0>(value), out);
      break;
    case 2:
      out.push_back(get<2>(value));
      break;
    case 4:
      for (const Value& item : get<4>(value)->items()) collect_expressions(item, out);
      break;
    case 5:
      for (const KeyVal& entry : get<5>(value)->items()) collect_expressions(entry.value, out);
      break;
    default:
      break;
  }
}

void collect_attributes(const Value& value, std::vector<const AttributeNode*>& out);

void collect_attributes(const ObjectNode& object, std::vector<const AttributeNode*>& out) {
  for (const auto& child : object.children()) collect_attributes(*child, out);
  for (const auto& attribute : object.attributes()) {
    out.push_back(attribute);
    collect_attributes(attribute->value, out);
  }
}

void collect_attributes(const Value& value, std::vector<const AttributeNode*>& out) {
  if (const auto object = get_if<ObjectNode*>(&value)) {
    collect_attributes(**object, out);
  } else if (const auto list = get_if<ListNode*>(&value)) {
    for (const Value& item : (*list)->items()) collect_attributes(item, out);
  } else if (const auto dict = get_if<DictNode*>(&value)) {
    for (const KeyVal& entry : (*dict)->items()) collect_attributes(entry.value, out);
  }
}

// Whether a string anywhere inside `value` cannot be written between quotes.
bool holds_unwritable(const Value& value) {
  switch (value.index()) {
    case 0: {
      const ObjectNode& object = *get<0>(value);
      for (const auto& child : object.children()) {
        if (holds_unwritable(Value(child))) return true;
      }
      for (const auto& attribute : object.attributes()) {
        if (holds_unwritable(attribute->value)) return true;
      }
      return false;
    }
    case 3:
      for (const Fragment& fragment : get<3>(value)->fragments()) {
        const auto* text = std::get_if<Text>(&fragment);
        if (text != nullptr && is_unwritable(*text)) return true;
      }
      return false;
    case 4:
      for (const Value& item : get<4>(value)->items()) {
        if (holds_unwritable(item)) return true;
      }
      return false;
    case 5:
      for (const KeyVal& entry : get<5>(value)->items()) {
        if (is_unwritable(entry.key) || holds_unwritable(entry.value)) return true;
      }
      return false;
    case 9:
      return is_unwritable(get<9>(value));
    default:
      return false;
  }
}

std::string printed(const Value& value) {
  std::string out;
  print_value(out, value, 0);
  return out;
}

// A new value of any form: a scalar, a reference to a value-ID (its own among them), the value
// of some attribute of the profile (an object, list, dictionary, template or expression, shared
// with the tree), or a list that holds an unwritable string deep inside.
// New values built for one input; emptied when the next input starts.
Arena scratch;

Value any_new_value(Random& random, const ParsedProfile& profile,
                    const std::vector<const AttributeNode*>& attributes, bool unwritable) {
  if (unwritable && random.next() % 2 == 0) {
    const Value inner_items[] = {new_value(random, true)};
    const Value* inner_item = inner_items;
    ListNode* inner = ListNode::make(scratch, SourceInfo{}, 1, [&] { return *inner_item++; });
    const Value outer_items[] = {int64_t{1}, inner};
    const Value* outer_item = outer_items;
    return ListNode::make(scratch, SourceInfo{}, 2, [&] { return *outer_item++; });
  }
  if (unwritable) return new_value(random, true);
  switch (random.next() % 4) {
    case 0: {
      if (profile.id_info.values.empty()) return new_value(random, false);
      auto it = profile.id_info.values.begin();
      std::advance(it, random.next() % profile.id_info.values.size());
      return scratch.make<ReferenceNode>(SourceInfo{}, it->first);
    }
    case 1:
      if (!attributes.empty()) return attributes[random.next() % attributes.size()]->value;
      [[fallthrough]];
    default:
      return new_value(random, false);
  }
}

std::vector<ErrorLine> validation_lines(const ParsedProfile& profile, const RefPredicate& pred) {
  try {
    validate_profile(profile, pred);
  } catch (const ProfileError& e) {
    if (e.errors.empty()) broken("validation failed without a line");
    return e.errors;
  }
  return {};
}

// Accepting every name removes exactly the reference lines and changes nothing else.
void check_validation(const ParsedProfile& profile) {
  std::vector<ErrorLine> refused = validation_lines(profile, default_ref_callback);
  std::vector<ErrorLine> accepted =
      validation_lines(profile, [](const std::string&) { return true; });
  std::vector<ErrorLine> without_references;
  for (ErrorLine& line : refused) {
    std::string_view m = line.message;
    if (m.starts_with("Unresolved reference: ") || m.starts_with("Reference to '")) continue;
    without_references.push_back(std::move(line));
  }
  if (without_references.size() != accepted.size()) broken("validation: predicate changed lines");
  for (size_t i = 0; i < accepted.size(); ++i) {
    const ErrorLine& a = accepted[i];
    const ErrorLine& b = without_references[i];
    if (a.message != b.message || a.where.line != b.where.line ||
        a.where.column != b.where.column) {
      broken("validation: predicate changed lines", a.message + " / " + b.message);
    }
  }
}

ValueTable value_table(const ParsedProfile& profile) {
  ValueTable values;
  for (const auto& [id, attribute] : profile.id_info.values) values.emplace(id, attribute->value);
  return values;
}

// A strict reader of JSON text that only answers whether the text is well formed.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : text_(text) {}

  bool well_formed() {
    skip_blanks();
    if (!value()) return false;
    skip_blanks();
    return at_ == text_.size();
  }

 private:
  bool value() {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return members('}', true);
      case '[':
        return members(']', false);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool members(char close, bool keyed) {
    ++at_;
    skip_blanks();
    if (eat(close)) return true;
    do {
      skip_blanks();
      if (keyed) {
        if (at_ >= text_.size() || text_[at_] != '"' || !string()) return false;
        skip_blanks();
        if (!eat(':')) return false;
        skip_blanks();
      }
      if (!value()) return false;
      skip_blanks();
    } while (eat(','));
    return eat(close);
  }

  bool string() {
    ++at_;
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_++]))) {
            return false;
          }
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool number() {
    eat('-');
    if (eat('0')) {
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool digits() {
    size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool eat(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// `plain` is the JSON tree of `profile` without evaluation.
void check_json(const ParsedProfile& profile, const std::string& plain) {
  if (!JsonChecker(plain).well_formed()) broken("JSON tree is not well formed", plain);
  try {
    std::string evaluated = to_json_ast(profile, true);
    if (!JsonChecker(evaluated).well_formed()) {
      broken("evaluated JSON tree is not well formed", evaluated);
    }
    // The data form differs from it in floats only; the events of the same walk end where
    // they begin.
    std::string data = to_json_data(profile);
    if (!JsonChecker(data).well_formed()) broken("JSON data is not well formed", data);
    size_t open = 0;
    for (const DataEvent& event : to_data_events(profile).events) {
      if (event.kind == DataEvent::BeginObject || event.kind == DataEvent::BeginArray) ++open;
      if (event.kind == DataEvent::End && open-- == 0) broken("data events end a block twice");
    }
    if (open != 0) broken("data events leave a block open", data);
  } catch (const std::runtime_error& e) {
    // A name that is no number in arithmetic, or references that expand without bound.
    if (!is_cannot_use(e) &&
        std::string_view(e.what()).find("expands reference '") == std::string_view::npos) {
      throw;
    }
  }
}

// The canonical text reads back as the same tree, whose JSON is `before`.
void check_canonical_source(const ParsedProfile& profile, const std::string& before) {
  std::string canonical = to_profile_source(profile);
  ParsedProfile again;
  try {
    again = parse(canonical);
  } catch (const ProfileError& e) {
    broken("canonical text does not parse", canonical + "\n---\n" + e.what());
  }
  std::string after = to_json_ast(again, false);
  if (before != after) broken("canonical text reads back differently", before + "\n---\n" + after);
}

void check_expressions(const ParsedProfile& profile) {
  std::vector<const NumericExpressionNode*> expressions;
  collect_expressions(*profile.root, expressions);
  if (expressions.empty()) return;
  const ValueTable empty;
  const ValueTable values = value_table(profile);
  for (const NumericExpressionNode* node : expressions) {
    // Nothing resolves against an empty table: the same symbolic expression comes back.
    Value symbolic = parseExpression(node->value, empty);
    const auto again = get_if<NumericExpressionNode*>(&symbolic);
    if (!again || *again == nullptr) broken("expression text does not re-parse", node->value);
    if ((*again)->value != node->value ||
        (*again)->references().size() != node->references().size()) {
      broken("expression re-parses differently", node->value);
    }
    for (size_t i = 0; i < node->references().size(); ++i) {
      if ((*again)->references()[i]->reference != node->references()[i]->reference) {
        broken("expression re-parses with other references", node->value);
      }
    }
    try {
      Value evaluated = parseExpression(node->value, values);
      if (evaluated.index() == 0) broken("expression text does not evaluate", node->value);
    } catch (const std::runtime_error& e) {
      if (!is_cannot_use(e)) throw;
    }
  }
}

using Chosen = std::vector<std::pair<const AttributeNode*, const Value*>>;

// Checks `updated` against the source with each chosen span replaced by its new value printed,
// in the order of the spans, a name before an object head possibly in parentheses; a span
// inside one already replaced is skipped, the outer replacement wins. Gives the replacements
// made.
Chosen check_splice(const ParsedProfile& profile, Chosen chosen, const std::string& updated) {
  std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
    const SourceInfo& x = value_source_info(*a.first);
    const SourceInfo& y = value_source_info(*b.first);
    return x.offset != y.offset ? x.offset < y.offset : x.length > y.length;
  });
  const std::string_view source = profile.source;
  const std::string_view out = updated;
  Chosen replaced;
  size_t at = 0;
  uint64_t copied = 0;
  auto take = [&](std::string_view part) {
    if (!out.substr(at).starts_with(part)) return false;
    at += part.size();
    return true;
  };
  for (const auto& entry : chosen) {
    const SourceInfo& span = value_source_info(*entry.first);
    if (span.offset < copied) continue;
    if (!take(source.substr(copied, span.offset - copied)))
      broken("update changed bytes outside the replaced values", updated);
    const std::string value = printed(*entry.second);
    if (!take(value) && !(entry.second->index() == 1 && take("(" + value + ")")))
      broken("update wrote another value", value + "\n---\n" + updated);
    copied = span.offset + span.length;
    replaced.push_back(entry);
  }
  if (out.substr(at) != source.substr(copied))
    broken("update changed bytes outside the replaced values", updated);
  return replaced;
}

// The updated text parses (unless values copied from the tree repeat its ids), and each
// replaced value that `find` locates there reads back as given.
void check_read_back(
    const std::string& updated, const Chosen& replaced,
    const std::function<const Value*(const ParsedProfile&, const AttributeNode*)>& find) {
  ParsedProfile again;
  try {
    again = parse(updated);
  } catch (const ProfileError& e) {
    if (std::string_view(e.what()).starts_with("Error assembling object ID information")) return;
    broken("updated text does not parse", updated + "\n---\n" + e.what());
  }
  if (!find) return;
  for (const auto& [attribute, want] : replaced) {
    const Value* got = find(again, attribute);
    if (got == nullptr) broken("updated value is gone", updated);
    const bool same =
        want->index() >= 6 ? same_value(*got, *want) : printed(*got) == printed(*want);
    if (!same) broken("updated value reads back differently", printed(*want) + "\n" + updated);
  }
}

bool is_object_head_refusal(std::string_view message) {
  return message.ends_with("as part of an object head");
}

// Runs one update of `values` (by value-ID or by attribute) and checks its text, or that it was
// refused for the reasons the library gives.
template <typename Key>
void check_one_update(
    const ParsedProfile& profile, const std::unordered_map<Key, Value>& values,
    const Chosen& chosen,
    const std::function<const Value*(const ParsedProfile&, const AttributeNode*)>& find) {
  bool expect_refusal = false;
  bool may_refuse_boolean = false;
  for (const auto& entry : chosen) {
    expect_refusal = expect_refusal || holds_unwritable(*entry.second);
    may_refuse_boolean = may_refuse_boolean || entry.second->index() == 6;
  }
  std::string updated;
  try {
    updated = to_updated_source(profile, values);
  } catch (const std::invalid_argument& e) {
    // A boolean before a child object with no separator the language knows would read as an
    // object head: it is refused, naming the value.
    if (expect_refusal || (may_refuse_boolean && is_object_head_refusal(e.what()))) return;
    broken("writable value refused", e.what());
  }
  if (expect_refusal) broken("unwritable string written", updated);
  check_read_back(updated, check_splice(profile, chosen, updated), find);
}

// New values of every form for every value-ID, then for random attributes by node: bytes
// outside the replaced spans stay, and the new values read back. Also the refusals: an unknown
// value-ID, an attribute of another text.
void check_update(const ParsedProfile& profile, Random& random) {
  std::vector<const AttributeNode*> attributes;
  collect_attributes(*profile.root, attributes);
  if (!profile.id_info.values.empty()) {
    const bool with_unwritable = random.next() % 8 == 0;
    const size_t unwritable_at = random.next() % profile.id_info.values.size();
    std::unordered_map<std::string, Value> by_id;
    std::unordered_map<const AttributeNode*, std::string> id_of;
    size_t i = 0;
    for (const auto& [id, attribute] : profile.id_info.values) {
      const bool unwritable = with_unwritable && i++ == unwritable_at;
      by_id.emplace(id, any_new_value(random, profile, attributes, unwritable));
      id_of.emplace(attribute, id);
    }
    Chosen chosen;
    for (const auto& [attribute, id] : id_of) chosen.emplace_back(attribute, &by_id.at(id));
    check_one_update(profile, by_id, chosen,
                     [&](const ParsedProfile& again, const AttributeNode* attribute) {
                       auto it = again.id_info.values.find(id_of.at(attribute));
                       return it == again.id_info.values.end() ? nullptr : &it->second->value;
                     });
  }
  if (!attributes.empty() && random.next() % 2 == 0) {
    std::unordered_map<const AttributeNode*, Value> by_node;
    const size_t count = 1 + random.next() % 3;
    for (size_t i = 0; i < count; ++i) {
      by_node[attributes[random.next() % attributes.size()]] =
          any_new_value(random, profile, attributes, random.next() % 16 == 0);
    }
    Chosen chosen;
    for (const auto& [attribute, value] : by_node) chosen.emplace_back(attribute, &value);
    check_one_update(profile, by_node, chosen, nullptr);
  }
  if (random.next() % 16 == 0) {
    try {
      to_updated_source(profile, std::unordered_map<std::string, Value>{{"", int64_t{1}}});
      broken("update accepted a value-ID the profile does not declare");
    } catch (const std::runtime_error&) {
    }
  }
  if (random.next() % 16 == 0) {
    // Its span lies past the end of this text.
    const ParsedProfile other = parse(std::string(profile.source.size() + 8, ' ') + "A { a: 1 }");
    try {
      to_updated_source(profile, std::unordered_map<const AttributeNode*, Value>{
                                     {other.root->attributes()[0], int64_t{2}}});
      broken("update accepted an attribute of another text");
    } catch (const std::invalid_argument&) {
    }
  }
}

// A profile of named values built from `recipe`: each pair of bytes declares one value, its
// form chosen by the first byte and the value-IDs it names (itself, an earlier or a later one)
// by the second. Eight values at most and three names per value bound the expansion of
// references to a few thousand nodes.
std::string profile_of_recipe(std::string_view recipe) {
  const size_t count = std::min<size_t>(recipe.size() / 2, 8);
  if (count == 0) return "R r { }";
  auto id = [&](unsigned pick) { return "v" + std::to_string(pick % count); };
  std::string text = "R r {\n";
  for (size_t i = 0; i < count; ++i) {
    const unsigned form = static_cast<unsigned char>(recipe[2 * i]);
    const unsigned pick = static_cast<unsigned char>(recipe[2 * i + 1]);
    const std::string a = id(pick), b = id(pick >> 4), n = std::to_string(i);
    std::string value;
    switch (form % 12) {
      case 0:
        value = n;
        break;
      case 1:
        value = a;
        break;
      case 2:
        value = "[" + a + ", " + b + ", " + a + "]";
        break;
      case 3:
        value = "{k: " + a + ", \"q\": [" + b + "]}";
        break;
      case 4:
        value = a + " * 2 + " + b;
        break;
      case 5:
        value = "\"${" + a + "}-${" + b + "}\"";
        break;
      case 6:
        value = "O o" + n + " { x: " + a + " y: [" + b + "] }";
        break;
      case 7:
        value = "[" + a + ", [" + b + ", [" + a + "]]]";
        break;
      case 8:
        value = form & 0x10 ? "true" : "\"text\"";
        break;
      case 9:
        value = "(" + a + ")";
        break;
      case 10:
        value = "-" + a + " / (" + b + " - 1.5)";
        break;
      default:
        value = "O p" + n + " { Value w" + n + " { value: " + a + " } }";
        break;
    }
    text += "  Value v" + n + " { value: " + value + " }\n";
  }
  text += "  use: [" + id(0) + ", " + id(static_cast<unsigned char>(recipe[0])) + "]\n}\n";
  return text;
}

void check_everything(const ParsedProfile& profile, Random& random) {
  check_validation(profile);
  const std::string plain = to_json_ast(profile, false);
  check_json(profile, plain);
  check_canonical_source(profile, plain);
  check_expressions(profile);
  check_update(profile, random);
}

}  // namespace

constexpr char kRecipe = '\x01';

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Random random{hash_bytes(text)};
  scratch.reset();
  if (!text.empty() && text[0] == kRecipe) {
    const std::string built = profile_of_recipe(std::string_view(text).substr(1));
    ParsedProfile profile;
    try {
      profile = parse(built);
    } catch (const ProfileError& e) {
      broken("a recipe's profile does not parse", built + "\n---\n" + e.what());
    }
    check_everything(profile, random);
    return 0;
  }
  ParsedProfile profile;
  try {
    profile = parse(text);
  } catch (const ProfileError&) {
    return 0;
  }
  if (profile.source != text || profile.root == nullptr) broken("parse result incomplete");
  check_everything(profile, random);
  return 0;
}
