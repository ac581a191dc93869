// Properties over many generated profiles: printing and re-reading keeps the tree, printing is
// stable, substitution changes exactly the chosen values, and every JSON output is JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/source_printer.h"
#include "profile/source_update.h"

namespace {

using Profile::ParsedProfile;
using Profile::Value;

// Random small profiles that use every construct of the language, with odd numbers, odd
// layout and nesting. Every text it writes parses; ids are unique.
class ProfileGenerator {
 public:
  // Each seed gives one fixed sequence of profiles, so a failing seed can be replayed. docstrings
  // controls whether a comment may follow an object's "{".
  ProfileGenerator(uint64_t seed, bool docstrings) : random_(seed), docstrings_(docstrings) {}

  std::string profile() {
    // The object is wrapped in optional leading and trailing blank lines and comments, so printing
    // has to cope with text outside the object.
    std::string text = pick({"", "\n", "# leading comment\n"});
    text += object(0);
    text += pick({"", "\n", "\n// trailing\n", "  \n\n"});
    return text;
  }

  // A new value for a value object: the kinds a caller substitutes, odd ones included.
  Value new_value() {
    // Picks one of four kinds equally: bool, integer, real or string.
    switch (below(4)) {
      case 0:
        return below(2) == 0;
      case 1:
        return integer();
      case 2:
        return real();
      default:
        // Values hold views: the generator keeps the text.
        return std::string_view(texts_.emplace_back(string_text()));
    }
  }

 private:
  // Owns the text behind each string_view returned by new_value. A deque keeps existing elements
  // in place on emplace_back, so earlier views stay valid.
  std::deque<std::string> texts_;
  std::mt19937_64 random_;
  bool docstrings_;
  // One counter serves both the "o" ids of objects and the "v" ids of Value objects, so no two ids
  // are equal.
  int next_id_ = 0;

  // Returns a number in [0, n); n must not be zero.
  uint64_t below(uint64_t n) { return random_() % n; }
  bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }
  const char* pick(std::initializer_list<const char*> choices) {
    return choices.begin()[below(choices.size())];
  }

  // Two of six draws are the int64 extremes and one is a raw 64-bit pattern. The other three fall
  // in [-1000, 1000].
  int64_t integer() {
    switch (below(6)) {
      case 0:
        return std::numeric_limits<int64_t>::min();
      case 1:
        return std::numeric_limits<int64_t>::max();
      case 2:
        return static_cast<int64_t>(random_());
      default:
        return static_cast<int64_t>(below(2001)) - 1000;
    }
  }

  // The defaults (9 to 11) give multiples of 1/64 in [-1562.5, 1562.5], all exact in a double. For
  // example, 100064 gives (100064 - 100000) / 64 = 1.0.
  double real() {
    switch (below(12)) {
      case 0:
        return std::numeric_limits<double>::infinity();
      case 1:
        return -std::numeric_limits<double>::infinity();
      case 2:
        return std::numeric_limits<double>::quiet_NaN();
      case 3:
        return -0.0;
      case 4:
        return 5e-324;
      case 5:
        return std::numeric_limits<double>::max();
      case 6:
        return 1234567.0;
      case 7:
        return 0.123456789;
      case 8: {
        double value;
        // Reinterprets random bits as a double and redraws when the exponent gives infinity or
        // NaN, which cases 0 to 2 already cover.
        do {
          const uint64_t bits = random_();
          std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        return value;
      }
      default:
        return static_cast<double>(static_cast<int64_t>(below(200001)) - 100000) / 64.0;
    }
  }

  // Concatenates zero to seven pieces. The pieces hold characters that a printer must escape or
  // keep: quotes, backslash, braces, comment marks, whitespace and escaped bytes.
  std::string string_text() {
    static const char* const pieces[] = {
        "a",  "Z", " ", "\t",       "\\",           "'", "$", "{", "}", "#",
        "//", ",", ":", "\xc3\xa9", "\xe2\x82\xac", "7"};
    std::string text;
    for (uint64_t n = below(8); n > 0; --n) text += pieces[below(std::size(pieces))];
    // "$" then "{" would start a placeholder.
    for (size_t at; (at = text.find("${")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

  std::string name() {
    return pick({"w", "h", "v0", "v1", "v2", "speed", "inf", "nan", "x_1", "_u", "values"});
  }

  std::string separator() {
    // Every comment separator ends in a newline, so the text after it is not swallowed by the
    // comment.
    return pick({" ", "\n", "\n\n    ", "\t", " # comment \"quoted\" \\ \n  ", "// c\n", "\r\n  "});
  }

  std::string maybe_separator() { return chance(50) ? "" : separator(); }

  std::string literal() {
    char text[64];
    // Cases 11 to 19 all fall to the default, so small plain integers are the most common literal.
    switch (below(20)) {
      case 0:
        return pick({"true", "false"});
      case 1:
        return std::to_string(static_cast<int64_t>(below(2001)) - 1000);
      case 2:
        // Spells the int64 limits directly and through arithmetic, including one sum that passes
        // the maximum.
        return pick({"9223372036854775807", "-9223372036854775807 - 1", "9223372036854775807 + 1",
                     "0", "+7", "- 3"});
      case 3:
        return pick({"2.5", ".5", "1.", "-0.0", "1e3", "1.5E-3", "2e+2", "0.1", "100.0"});
      case 4:
        // Division by zero, exponents beyond the double range and mixed integer–real products.
        return pick({"1 / 0", "-1 / 0", "0 / 0", "7 / 2", "1e400", "-1e400", "2 * 3.5"});
      case 5:
        return pick({"1234567.0", "0.123456789", "3.14159265", "123456.0", "4.9e-324",
                     "2.2250738585072014e-308", "1e-5", "999999.5"});
      case 6: {
        double value;
        do {
          const uint64_t bits = random_();
          std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        // %.17e writes 17 digits after the point, which is enough to read back the same finite
        // double.
        std::snprintf(text, sizeof text, "%.17e", value);
        return text;
      }
      case 7:
        return "\"" + string_text() + "\"";
      case 8:
        // A placeholder with optional spaces inside its braces, between random string text,
        // sometimes followed by a second placeholder.
        return "\"" + string_text() + "${" + pick({"", " "}) + name() + pick({"", "  "}) + "}" +
               string_text() + (chance(50) ? "${w}" : "") + "\"";
      case 9:
        // Usually a bare name; otherwise names that begin with a boolean word or carry a unary
        // plus.
        return chance(90) ? name() : pick({"(true_x)", "+false", "(truer)", "( falsey )"});
      case 10:
        // Expressions with parentheses, unary minus, and newlines or comments in the middle.
        return pick({"(w)", "+h", "-w", "w * 2 + (h - 3) / 4", "x_1 * 0", "w +\n  1",
                     "w * # note \"q\"\n    2.5", "-(v0 - v1)", "1 + 2 * w"});
      default:
        return std::to_string(below(100));
    }
  }

  std::string value(int depth) {
    // From depth 3 on, kind 9 always falls through to literal(), which bounds the nesting. Below
    // that, one draw in twelve gives an object, two a list and one a map.
    const uint64_t kind = depth >= 3 ? 9 : below(12);
    if (kind == 0) return object(depth + 1);
    if (kind == 1 || kind == 2) {
      std::string text = "[" + maybe_separator();
      const uint64_t n = below(4);
      for (uint64_t i = 0; i < n; ++i) {
        if (i > 0) text += maybe_separator() + "," + maybe_separator();
        text += value(depth + 1);
      }
      // A trailing comma after the last element is allowed one time in five, but only when the
      // list is not empty.
      if (n > 0 && chance(20)) text += ",";
      return text + maybe_separator() + "]";
    }
    if (kind == 3) {
      std::string text = "{" + maybe_separator();
      const uint64_t n = below(4);
      for (uint64_t i = 0; i < n; ++i) {
        if (i > 0) text += maybe_separator() + "," + maybe_separator();
        // A map key is either a bare name or a quoted string.
        text += chance(50) ? name() : "\"" + string_text() + "\"";
        text += maybe_separator() + ":" + maybe_separator() + value(depth + 1);
      }
      if (n > 0 && chance(20)) text += ",";
      return text + maybe_separator() + "}";
    }
    return literal();
  }

  std::string object(int depth) {
    std::string text = pick({"A", "Stage", "a.b.C", "Kind.Step", "value"});
    // Sixty percent of objects get an id; the text before the id may be a comment that ends with a
    // newline.
    if (chance(60))
      text += std::string(pick({" ", "\n", " // c\n "})) + "o" + std::to_string(next_id_++);
    text += maybe_separator() + "{";
    if (docstrings_ && chance(40)) {
      text += pick({" # doc\n", "\n  // doc line \"q\"\n  #\n", "\n\n   #  spaced\n"});
    }
    text += pick({"", " ", "\n    "});
    // At depth 3 or more an object has at most one item.
    const uint64_t items = depth >= 3 ? below(2) : below(6);
    for (uint64_t i = 0; i < items; ++i) {
      if (i > 0) text += separator();
      const uint64_t kind = below(10);
      // At depth 3 a draw below 2 does not nest another object; it falls to the Value branch
      // instead.
      if (kind < 2 && depth < 3) {
        text += object(depth + 1);
      } else if (kind < 4) {
        // Each Value object gets a fresh "v" id, which keeps ids unique.
        text += "Value v" + std::to_string(next_id_++) + maybe_separator() + "{ value" +
                maybe_separator() + ":" + maybe_separator() + value(depth + 1) + " }";
      } else {
        // The attribute's value is built at the object's own depth, because the attribute itself
        // does not add a level.
        text += name() + maybe_separator() + ":" + maybe_separator() + value(depth);
      }
    }
    // A comment right after "{" would be a docstring.
    return text + (items > 0 || docstrings_ ? maybe_separator() : " ") + "}";
  }
};

// A strict JSON reader that only says whether the whole text is one JSON value.
class JsonChecker {
 public:
  // Holds only a view, so the checked text must outlive the checker.
  explicit JsonChecker(std::string_view text) : text_(text) {}

  // Allows whitespace around a single value only. For example, "[1] 2" parses "[1]" and then fails
  // because at_ has not reached the end.
  bool valid() {
    space();
    if (!value()) return false;
    space();
    return at_ == text_.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;

  bool more() const { return at_ < text_.size(); }
  // Returns '\0' at the end, which matches no case below, so truncated input fails.
  char peek() const { return more() ? text_[at_] : '\0'; }
  void space() {
    while (more() && std::strchr(" \t\n\r", text_[at_]) != nullptr) ++at_;
  }
  bool literal(std::string_view word) {
    // substr clamps at the end, and at_ never passes size(), so a short tail simply mismatches
    // instead of throwing.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool digits() {
    const size_t start = at_;
    while (more() && std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
    return at_ > start;
  }
  // A lone leading zero ends the integer part, so "01" reads "0" and valid() then finds "1" left
  // over. A point must be followed by digits, so "1." fails.
  bool number() {
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    // The comma expression steps past the '.' and then requires at least one digit.
    if (peek() == '.' && (++at_, !digits())) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    if (!literal("\"")) return false;
    while (more()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      // Raw control characters are rejected, which is why the tab inside "a\tb" fails.
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (!more()) return false;
      const char escape = text_[at_++];
      if (escape == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (!std::isxdigit(static_cast<unsigned char>(peek()))) return false;
          ++at_;
        }
      } else if (std::strchr("\"\\/bfnrt", escape) == nullptr || escape == '\0') {
        return false;
      }
    }
    // The text ended before a closing quote.
    return false;
  }
  template <typename Member>
  bool sequence(char close, Member member) {
    space();
    if (peek() == close) return ++at_, true;
    while (true) {
      space();
      if (!member()) return false;
      space();
      if (peek() == close) return ++at_, true;
      if (!literal(",")) return false;
    }
  }
  bool value() {
    // Dispatches on the first character. 't', 'f' and 'n' must spell the whole word, and
    // everything else is tried as a number.
    switch (peek()) {
      case '{':
        ++at_;
        return sequence('}', [this] {
          if (!string()) return false;
          space();
          if (!literal(":")) return false;
          space();
          return value();
        });
      case '[':
        ++at_;
        return sequence(']', [this] { return value(); });
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
};

TEST(JsonChecker, TellsJsonFromNearMisses) {
  for (const char* good : {"{}", "[]", "{\"a\": [1, -2.5e+3, true, null, \"\\u00e9\\n\"]}", "0"}) {
    EXPECT_TRUE(JsonChecker(good).valid()) << good;
  }
  for (const char* bad : {"{", "[1,]", "\"a\tb\"", "\"a\\qb\"", "01", "{\"a\" 1}", "[1] 2", "1."}) {
    EXPECT_FALSE(JsonChecker(bad).valid()) << bad;
  }
}

// Compares the variant index first so that get<double>(b) cannot throw. Doubles are compared by
// their bits, so -0.0 and 0.0 differ, while any NaN matches any NaN regardless of its bits.
bool same_value(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto x = get_if<double>(&a)) {
    const double y = get<double>(b);
    return std::isnan(*x) ? std::isnan(y) : std::memcmp(&*x, &y, sizeof y) == 0;
  }
  return a == b;
}

// Seeds 0 to 399, the same set on every run.
constexpr int kProfiles = 400;

TEST(RoundTrip, PrintedSourceReadsBackAsTheSameTree) {
  for (int seed = 0; seed < kProfiles; ++seed) {
    ProfileGenerator generator(seed, true);
    const std::string text = generator.profile();
    SCOPED_TRACE("profile:\n" + text);
    const ParsedProfile profile = Profile::parse(text);
    const std::string printed = Profile::to_profile_source(profile);
    SCOPED_TRACE("printed:\n" + printed);
    const ParsedProfile again = Profile::parse(printed);
    // The unevaluated JSON tree serves as the comparison of the two parsed trees.
    ASSERT_EQ(Profile::to_json_ast(again, false), Profile::to_json_ast(profile, false));
  }
}

// Docstrings are left out: their lines are printed after "# ", so each print adds a blank.
TEST(RoundTrip, PrintingIsStable) {
  for (int seed = 0; seed < kProfiles; ++seed) {
    ProfileGenerator generator(seed, false);
    const std::string printed = Profile::to_profile_source(Profile::parse(generator.profile()));
    SCOPED_TRACE("printed:\n" + printed);
    // After the first print, printing must be a fixed point: parsing and printing again yields the
    // same text.
    ASSERT_EQ(Profile::to_profile_source(Profile::parse(printed)), printed);
  }
}

TEST(RoundTrip, JsonOutputIsJson) {
  for (int seed = 0; seed < kProfiles; ++seed) {
    ProfileGenerator generator(seed, true);
    const std::string text = generator.profile();
    SCOPED_TRACE("profile:\n" + text);
    const ParsedProfile profile = Profile::parse(text);
    const std::string plain = Profile::to_json_ast(profile, false);
    // Unevaluated output must always be JSON. Evaluation may fail, but only with a runtime_error
    // whose message starts with "Cannot use '". rfind with position 0 tests for that prefix.
    ASSERT_TRUE(JsonChecker(plain).valid()) << plain;
    try {
      const std::string evaluated = Profile::to_json_ast(profile, true);
      ASSERT_TRUE(JsonChecker(evaluated).valid()) << evaluated;
    } catch (const std::runtime_error& error) {
      ASSERT_EQ(std::string(error.what()).rfind("Cannot use '", 0), 0u) << error.what();
    }
  }
}

// Every value-ID gets a new value; the result reads back with exactly those values, and the
// text between the replaced spans is the original text byte for byte.
TEST(RoundTrip, SubstitutionChangesExactlyTheChosenValues) {
  for (int seed = 0; seed < kProfiles; ++seed) {
    ProfileGenerator generator(seed, true);
    const std::string text = generator.profile();
    SCOPED_TRACE("profile:\n" + text);
    const ParsedProfile profile = Profile::parse(text);
    std::unordered_map<std::string, Value> values;
    // One new value per Value id of the parsed profile, all drawn from the same generator.
    for (const auto& [id, attribute] : profile.id_info.values) {
      values.emplace(id, generator.new_value());
    }
    const std::string result = Profile::to_updated_source(profile, values);
    SCOPED_TRACE("updated:\n" + result);
    const ParsedProfile updated = Profile::parse(result);

    // Value objects inside another chosen value are replaced together with it.
    std::vector<std::pair<Profile::SourceInfo, std::string>> outer;
    for (const auto& [id, attribute] : profile.id_info.values) {
      // Pairs each value's source span with its id; sorting by offset puts them in text order.
      outer.emplace_back(value_source_info(*attribute), id);
    }
    std::sort(outer.begin(), outer.end(),
              [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
    size_t kept = 0;
    // Keeps only outermost spans. For example, a span at offset 10 of length 30 sets end to 40, so
    // a span at 15 is nested and skipped.
    for (size_t i = 0, end = 0; i < outer.size(); ++i) {
      if (outer[i].first.offset < end) continue;
      end = outer[i].first.offset + outer[i].first.length;
      outer[kept++] = outer[i];
    }
    outer.resize(kept);

    // Nested Value objects vanish with the value that held them, so only the outermost ids remain.
    ASSERT_EQ(updated.id_info.values.size(), outer.size());
    uint64_t old_end = 0;
    uint64_t new_end = 0;
    for (const auto& [span, id] : outer) {
      const auto found = updated.id_info.values.find(id);
      ASSERT_NE(found, updated.id_info.values.end()) << id;
      EXPECT_TRUE(same_value(found->second->value, values.at(id))) << id;
      const Profile::SourceInfo& new_span = value_source_info(*found->second);
      // The text between consecutive replaced spans must match byte for byte in the old and new
      // sources.
      ASSERT_EQ(text.substr(old_end, span.offset - old_end),
                result.substr(new_end, new_span.offset - new_end));
      old_end = span.offset + span.length;
      new_end = new_span.offset + new_span.length;
    }
    // The text after the last replaced span must also be unchanged.
    ASSERT_EQ(text.substr(old_end), result.substr(new_end));
  }
}

}  // namespace
