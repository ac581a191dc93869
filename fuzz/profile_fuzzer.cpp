// Drives arbitrary bytes through the whole library. Every input that parses is validated,
// written by every writer, has its expressions evaluated and its values substituted, is
// formatted, and the round trips that must hold are checked; a broken one aborts. Only the failures
// the library documents are caught, so anything else reaches the fuzzer as a crash.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profile/checks.h"
#include "profile/diagnostics.h"
#include "profile/expression.h"
#include "profile/format.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/source_printer.h"
#include "profile/source_update.h"
#include "profile/validate.h"

namespace {

using namespace Profile;

[[noreturn]] void broken(const char* invariant, std::string_view detail = {}) {
  std::fprintf(stderr, "\nbroken invariant: %s\n%.*s\n", invariant, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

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
  if (const double* x = std::get_if<double>(&a)) {
    double y = std::get<double>(b);
    if (std::isnan(*x)) return std::isnan(y);
    return std::memcmp(x, &y, sizeof y) == 0;
  }
  if (const int64_t* x = std::get_if<int64_t>(&a)) return *x == std::get<int64_t>(b);
  if (const bool* x = std::get_if<bool>(&a)) return *x == std::get<bool>(b);
  if (const auto* x = std::get_if<std::string_view>(&a)) return *x == std::get<std::string_view>(b);
  return false;
}

void collect_expressions(const Value& value, std::vector<const NumericExpressionNode*>& out);

void collect_expressions(const ObjectNode& object, std::vector<const NumericExpressionNode*>& out) {
  for (const auto& child : object.children) collect_expressions(*child, out);
  for (const auto& attribute : object.attributes) collect_expressions(attribute->value, out);
}

void collect_expressions(const Value& value, std::vector<const NumericExpressionNode*>& out) {
  switch (value.index()) {
    case 0:
      collect_expressions(*std::get<0>(value), out);
      break;
    case 2:
      out.push_back(std::get<2>(value));
      break;
    case 4:
      for (const Value& item : std::get<4>(value)->items) collect_expressions(item, out);
      break;
    case 5:
      for (const KeyVal& entry : std::get<5>(value)->items) collect_expressions(entry.value, out);
      break;
    default:
      break;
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

  void skip_blanks() {
    while (at_ < text_.size() &&
           std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

void check_json(const ParsedProfile& profile) {
  std::string plain = to_json_ast(profile, false);
  if (!JsonChecker(plain).well_formed()) broken("JSON tree is not well formed", plain);
  try {
    std::string evaluated = to_json_ast(profile, true);
    if (!JsonChecker(evaluated).well_formed()) {
      broken("evaluated JSON tree is not well formed", evaluated);
    }
  } catch (const std::runtime_error& e) {
    if (!is_cannot_use(e)) throw;
  }
}

// The canonical text reads back as the same tree.
void check_canonical_source(const ParsedProfile& profile) {
  std::string canonical = to_profile_source(profile);
  ParsedProfile again;
  try {
    again = parse(canonical);
  } catch (const ProfileError& e) {
    broken("canonical text does not parse", canonical + "\n---\n" + e.what());
  }
  std::string before = to_json_ast(profile, false);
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
    const auto* again = std::get_if<NumericExpressionNode*>(&symbolic);
    if (again == nullptr || *again == nullptr)
      broken("expression text does not re-parse", node->value);
    if ((*again)->value != node->value || (*again)->references.size() != node->references.size()) {
      broken("expression re-parses differently", node->value);
    }
    for (size_t i = 0; i < node->references.size(); ++i) {
      if ((*again)->references[i]->reference != node->references[i]->reference) {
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

// New values for every value-ID: bytes outside the replaced spans stay, and the new values read
// back. Where one value lies inside another, the outer replacement wins.
void check_update(const ParsedProfile& profile, Random& random) {
  if (profile.id_info.values.empty()) return;
  bool with_unwritable = random.next() % 8 == 0;
  size_t unwritable_at = random.next() % profile.id_info.values.size();
  std::unordered_map<std::string, Value> by_id;
  std::map<uint64_t, std::pair<const AttributeNode*, std::string>> by_offset;
  bool expect_refusal = false;
  size_t i = 0;
  for (const auto& [id, attribute] : profile.id_info.values) {
    Value value = new_value(random, with_unwritable && i++ == unwritable_at);
    if (const auto* s = std::get_if<std::string_view>(&value); s && is_unwritable(*s)) {
      expect_refusal = true;
    }
    by_offset.emplace(attribute->value_source_info.offset, std::pair{attribute, std::string(id)});
    by_id.emplace(std::string(id), value);
  }

  std::string updated;
  try {
    updated = to_updated_source(profile, by_id);
  } catch (const std::invalid_argument& e) {
    // A boolean before a child object with no separator the language knows would read as an
    // object head: it is refused, naming the value.
    const std::string_view message = e.what();
    const size_t quote = message.find("value-ID '");
    if (!expect_refusal && message.ends_with("as part of an object head") &&
        quote != std::string_view::npos) {
      const size_t begin = quote + 10;
      const std::string id(message.substr(begin, message.find('\'', begin) - begin));
      auto it = by_id.find(id);
      if (it == by_id.end() || !std::holds_alternative<bool>(it->second)) {
        broken("refused a value that is no boolean", message);
      }
      return;
    }
    if (!expect_refusal) broken("writable value refused", message);
    return;
  }
  if (expect_refusal) broken("unwritable string written", updated);

  std::string expected;
  std::vector<std::string> replaced;
  uint64_t copied = 0;
  for (const auto& [offset, entry] : by_offset) {
    if (offset < copied) continue;
    const SourceInfo& span = entry.first->value_source_info;
    expected.append(profile.source, copied, offset - copied);
    print_value(expected, by_id.at(entry.second), 0);
    copied = span.offset + span.length;
    replaced.push_back(entry.second);
  }
  expected.append(profile.source, copied);
  if (updated != expected) broken("update changed bytes outside the replaced values", updated);

  ParsedProfile again;
  try {
    again = parse(updated);
  } catch (const ProfileError& e) {
    broken("updated text does not parse", updated + "\n---\n" + e.what());
  }
  for (const std::string& id : replaced) {
    auto it = again.id_info.values.find(id);
    if (it == again.id_info.values.end() || !same_value(it->second->value, by_id.at(id))) {
      broken("updated value reads back differently", id + "\n" + updated);
    }
  }
}

}  // namespace

// Warnings, Include paths and declared ids point into the text, in source order.
void check_warnings(const ParsedProfile& profile) {
  const auto inside = [&](SourceInfo span) {
    return span.offset <= profile.source.size() &&
           span.length <= profile.source.size() - span.offset;
  };
  uint64_t last = 0;
  for (const CheckFinding& finding : check_profile(profile)) {
    if (!inside(finding.span) || finding.span.offset < last || finding.code.empty())
      broken("warning out of place");
    last = finding.span.offset;
  }
  for (const IncludePath& include : include_paths(profile)) {
    if (!inside(include.span) || profile.source[include.span.offset] != '"')
      broken("include path out of place");
  }
  for (const DeclaredId& declared : declared_ids(profile)) {
    if (!inside(declared.span) || declared.id.empty()) broken("declared id out of place");
  }
}

// The formatter keeps the tree (docstrings included) and formats its own result to itself.
void check_format(const ParsedProfile& profile) {
  const std::string formatted = format_text(profile.source);
  ParsedProfile again;
  try {
    again = parse(formatted);
  } catch (const ProfileError& e) {
    broken("format: the result does not parse", formatted + "\n" + e.what());
  }
  if (to_json_ast(again, false) != to_json_ast(profile, false) ||
      to_profile_source(again) != to_profile_source(profile)) {
    broken("format: the tree changed", formatted);
  }
  if (format_text(formatted) != formatted) broken("format: formatting again changes it", formatted);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ParsedProfile profile;
  try {
    profile = parse(text);
  } catch (const ProfileError&) {
    return 0;
  }
  if (profile.source != text || profile.root == nullptr) broken("parse result incomplete");
  Random random{hash_bytes(text)};
  check_validation(profile);
  check_json(profile);
  check_canonical_source(profile);
  check_expressions(profile);
  check_update(profile, random);
  check_warnings(profile);
  check_format(profile);
  return 0;
}
