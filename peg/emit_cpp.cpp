// Writes a compiled grammar out as C++: each rule a function, each choice, repetition,
// predicate, capture and recovery inside it a small function of its own, with the first-byte
// tests and scan loops the interpreter takes, at the same places (so that both enter the same
// rule calls and trip the depth guard alike).
#include "peg/emit_cpp.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace peg {
namespace {

const std::set<std::string_view>& cpp_keywords() {
  static const std::set<std::string_view> words = {
      "alignas",       "alignof",     "and",
      "and_eq",        "asm",         "auto",
      "bitand",        "bitor",       "bool",
      "break",         "case",        "catch",
      "char",          "char8_t",     "char16_t",
      "char32_t",      "class",       "compl",
      "concept",       "const",       "consteval",
      "constexpr",     "constinit",   "const_cast",
      "continue",      "co_await",    "co_return",
      "co_yield",      "decltype",    "default",
      "delete",        "do",          "double",
      "dynamic_cast",  "else",        "enum",
      "explicit",      "export",      "extern",
      "false",         "float",       "for",
      "friend",        "goto",        "if",
      "inline",        "int",         "long",
      "mutable",       "namespace",   "new",
      "noexcept",      "not",         "not_eq",
      "nullptr",       "operator",    "or",
      "or_eq",         "private",     "protected",
      "public",        "register",    "reinterpret_cast",
      "requires",      "return",      "short",
      "signed",        "sizeof",      "static",
      "static_assert", "static_cast", "struct",
      "switch",        "template",    "this",
      "thread_local",  "throw",       "true",
      "try",           "typedef",     "typeid",
      "typename",      "union",       "unsigned",
      "using",         "virtual",     "void",
      "volatile",      "wchar_t",     "while",
      "xor",           "xor_eq",      "Rule"};
  return words;
}

// A C++ string literal holding exactly the bytes of `s`.
std::string string_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string char_literal(unsigned char c) {
  if (c == '\'' || c == '\\') return std::string("'\\") + static_cast<char>(c) + "'";
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  if (c == '\n') return "'\\n'";
  if (c == '\r') return "'\\r'";
  if (c == '\t') return "'\\t'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return buf;
}

// `text` as `//` comment lines at `indent`.
std::string comment(std::string_view text, std::string_view indent) {
  std::string out;
  size_t b = 0;
  while (b <= text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(b, e - b);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    out.append(indent).append("//");
    if (!line.empty()) out.append(" ").append(line);
    // A backslash at the end would join the next line to the comment.
    if (!line.empty() && line.back() == '\\') out += " //";
    out += '\n';
    b = e + 1;
  }
  return out;
}

// Long conditions broken before their outermost `&&` and `||`, continued four columns in.
std::string wrap_line(std::string_view line) {
  constexpr size_t kWidth = 100;
  if (line.size() <= kWidth || line.find("//") != std::string_view::npos) return std::string(line);
  const size_t indent = line.find_first_not_of(' ');
  // Depth of parentheses at each `&&` or `||`, outside literals.
  std::vector<std::pair<size_t, int>> breaks;
  int depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'' || c == '"') {
      for (++i; i < line.size() && line[i] != c; ++i)
        if (line[i] == '\\') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (i > indent && i + 3 < line.size() && line[i] == ' ' &&
               (line.substr(i + 1, 3) == "&& " || line.substr(i + 1, 3) == "|| ")) {
      breaks.push_back({i, depth});
    }
  }
  if (breaks.empty()) return std::string(line);
  int outer = breaks[0].second;
  for (const auto& b : breaks) outer = std::min(outer, b.second);
  // Each piece is wrapped again, at the next depth, while it is still too long.
  std::string out;
  size_t from = 0;
  std::string lead;
  for (const auto& [at, d] : breaks) {
    if (d != outer) continue;
    out += wrap_line(lead + std::string(line.substr(from, at - from)));
    out += '\n';
    lead.assign(indent + 4, ' ');
    from = at + 1;
  }
  return out + wrap_line(lead + std::string(line.substr(from)));
}

std::string wrap(std::string_view text) {
  std::string out;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    out += wrap_line(text.substr(b, e - b));
    out += '\n';
    b = e + 1;
  }
  return out;
}

class Emitter {
 public:
  explicit Emitter(const Grammar& g) : g_(g), nesting_(g.rules.size(), kUnknown) {
    for (const Definition& d : g.definitions) {
      if (cpp_keywords().count(d.name))
        throw EmitError("rule '" + d.name + "' is named like a C++ keyword");
    }
    for (uint32_t r = 0; r < g.rules.size(); ++r) nesting(r);
    find_prescans();
    outlined_.assign(g.rules.size(), false);
    std::vector<uint8_t> walked(g.rules.size(), 0);
    for (uint32_t r = 0; r < g.rules.size(); ++r)
      if (!walked[r]) find_outlined(r, walked);
    leads_.assign(g.rules.size(), kUnknown);
    for (uint32_t r = 0; r < g.rules.size(); ++r) levels_.push_back(levels(r));
  }

  std::string header(std::string_view ns, std::string_view source_name) {
    std::string rules;
    for (size_t r = 0; r < g_.rules.size(); ++r) rules += rule_function(static_cast<uint32_t>(r));
    std::string lexemes =
        "  // The bodies of the rules whose matches call no recursive rule and reach no recovery,\n"
        "  // written again for matches that make no values (see Runtime::lexeme).\n"
        "  template <uint32_t r>\n  bool blind_body(size_t& p, Frame& f) {\n";
    bool first = true;
    for (uint32_t r = 0; r < g_.rules.size(); ++r) {
      if (nesting_[r] == 0) continue;
      rules += rule_function(r, true);
      lexemes += std::string(first ? "    if" : "    else if") +
                 " constexpr (r == " + std::to_string(r) + ")\n      return " + name(r) +
                 "_blind_rule(p, f);\n";
      first = false;
    }
    lexemes += first ? "    (void)p, (void)f;\n    return false;\n  }\n\n"
                     : "    else\n      return false;\n  }\n\n";
    rules += lexemes;
    for (uint32_t r = 0; r < g_.rules.size(); ++r)
      if (prefix_[r]) rules += prescan_function(r);

    std::string o;
    o += "// Generated by peg_generate from " + std::string(source_name) + "; do not edit.\n";
    o += "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\n#include "
         "\"peg/generated_runtime.h\"\n\n";
    o += "namespace " + std::string(ns) + " {\n\n";
    o += "enum class Rule : uint32_t {\n";
    for (const Definition& d : g_.definitions) o += "  " + d.name + ",\n";
    o += "};\n\nnamespace detail {\n\n";
    o += sets();
    for (const Definition& d : g_.definitions) {
      o += "template <class A>\nconstexpr peg::gen::ActionOf<A> on_" + d.name + "() {\n";
      o += "  if constexpr (requires { &A::on_" + d.name + "; })\n";
      o += "    return &A::on_" + d.name + ";\n  else\n    return nullptr;\n}\n\n";
    }
    o += "template <class A, peg::gen::Mode M>\n";
    o += "class Parser : public peg::gen::Runtime<Parser<A, M>, A, M> {\n";
    o += "  using Base = peg::gen::Runtime<Parser<A, M>, A, M>;\n  friend Base;\n\n";
    o += " public:\n  using Base::Base;\n\n";
    o += tables();
    o += "  bool dispatch(uint32_t r, size_t& p) {\n    switch (static_cast<Rule>(r)) {\n";
    for (size_t r = 0; r < g_.rules.size(); ++r) {
      o += "      case Rule::" + g_.definitions[r].name + ":\n        return " +
           call(static_cast<uint32_t>(r)) + ";\n";
    }
    o += "    }\n    return false;\n  }\n\n";
    o += " private:\n  using Frame = peg::gen::Frame;\n";
    o +=
        "  using Base::any, Base::capture, Base::chr, Base::cls, Base::drop, Base::enter_silence,\n"
        "      Base::leave_silence, Base::lit, Base::mark, Base::may_start, "
        "Base::may_start_silently,\n"
        "      Base::alternatives, Base::may_start_alt, Base::run, Base::scan, Base::scan_any,\n"
        "      Base::blind_mark, Base::blind_drop, Base::run_of_rounds, Base::skip_rounds;\n\n";
    o += "  template <Rule R, auto Body, auto Prescan, uint32_t nesting, Rule... Inside>\n"
         "  [[gnu::always_inline]] bool prescanned(size_t& p) {\n"
         "    return Base::template prescanned<R, Body, Prescan, nesting, Inside...>(p);\n  }\n\n";
    o += "  template <Rule R, auto Body>\n  [[gnu::always_inline]] bool call(size_t& p) {\n"
         "    return Base::template call<R, Body>(p);\n  }\n\n";
    o += "  template <Rule R>\n  [[gnu::always_inline]] bool blind_call(size_t& p) {\n"
         "    return Base::template call_blind<R>(p);\n  }\n\n";
    o += "  template <unsigned char... stops>\n"
         "  [[gnu::always_inline]] void scan_any_of(size_t& p, const auto& stop) {\n"
         "    Base::template scan_any_of<stops...>(p, stop);\n  }\n\n";
    o += "  template <Rule R, auto Body>\n  bool recover(size_t& p) {\n"
         "    return Base::template recover<R, Body>(p);\n  }\n\n";
    o += rules;
    o += "};\n\n}  // namespace detail\n\n";
    o += "// Runs rule `start` over the whole text with actions A, as the interpreter would on\n"
         "// the same grammar with the same actions (see peg/generated_runtime.h). A view is\n"
         "// read from a copy, a Source in place.\n";
    for (const char* text : {"std::string_view", "const peg::gen::Source&"}) {
      o += "template <class A>\n"
           "bool parse(Rule start, " +
           std::string(text) +
           " text, typename A::context_type& context,\n"
           "           typename A::value_type& value, const peg::Log* log) {\n"
           "  return peg::gen::parse<detail::Parser, A>(static_cast<uint32_t>(start), text, "
           "context,\n"
           "                                            value, log);\n}\n\n";
    }
    o += "// Sets the actions of A on the interpreter's rules of the same grammar.\n";
    o += "template <class A>\nvoid attach_actions(peg::parser& parser) {\n"
         "  peg::gen::attach_actions<detail::Parser<A, peg::gen::Mode::Fast>, A>(parser);\n}\n\n";
    o += "}  // namespace " + std::string(ns) + "\n";
    return o;
  }

 private:
  const Grammar& g_;
  std::map<std::array<uint64_t, 4>, size_t> set_index_;
  std::vector<std::pair<ByteSet, std::string>> sets_;
  std::map<std::string, size_t> alternative_index_;  // keyed by the rows as bytes
  std::vector<std::string> alternative_tables_;
  std::string rule_;    // the rule being written
  bool blind_ = false;  // its variant that makes no values
  static constexpr uint32_t kUnknown = static_cast<uint32_t>(-1);
  std::vector<uint32_t> nesting_;  // see nesting()
  size_t helper_count_ = 0;
  std::string helpers_;
  // By rule: how many leading items of its sequence the fast pass first matches blind (see
  // find_prescans); 0: none.
  std::vector<uint32_t> prefix_;
  // By rule: called out of line by the fast pass (see find_outlined).
  std::vector<bool> outlined_;
  std::vector<uint32_t> leads_;   // see lead()
  std::vector<uint32_t> levels_;  // see levels()
  // The first set that the call of the next helper has just found at p (kNoSet: none).
  uint32_t known_ = kNoSet;

  const Node& node(uint32_t id) const { return g_.nodes[id]; }
  uint32_t kid(const Node& n, uint32_t i) const { return g_.kids[n.a + i]; }
  const std::string& name(uint32_t r) const { return g_.definitions[r].name; }

  std::string set(const ByteSet& s, std::string what) {
    auto [it, added] = set_index_.emplace(s.bits, sets_.size());
    if (added) sets_.push_back({s, std::move(what)});
    return "kSet" + std::to_string(it->second);
  }
  std::string set(uint32_t index, std::string what) { return set(g_.sets[index], std::move(what)); }

  // The 257 rows of a choice's alternatives (Grammar::alternatives), as a table of its own.
  std::string alternatives(uint32_t first) {
    const std::string rows(g_.alternatives.begin() + first, g_.alternatives.begin() + first + 257);
    auto [it, added] = alternative_index_.emplace(rows, alternative_tables_.size());
    if (added) alternative_tables_.push_back(rows);
    return "kAlternatives" + std::to_string(it->second);
  }

  std::string sets() const {
    std::string o;
    for (size_t i = 0; i < sets_.size(); ++i) {
      o += comment(sets_[i].second, "");
      const bool zero = sets_[i].first.test(0);
      o += "inline constexpr peg::gen::ByteTable<" + std::string(zero ? "true" : "false") +
           "> kSet" + std::to_string(i) + "{{";
      for (unsigned c = 0; c < 256; ++c) {
        o += c % 32 == 0 ? "\n    " : " ";
        o += sets_[i].first.test(static_cast<unsigned char>(c)) ? "1," : "0,";
      }
      o += "\n}};\n\n";
    }
    for (size_t i = 0; i < alternative_tables_.size(); ++i) {
      o += "// alternatives of a choice that may start at each byte (the last: the end), as bits\n";
      const std::string& rows = alternative_tables_[i];
      o += "inline constexpr peg::gen::AlternativeRows<" +
           std::string(rows[0] == rows[256] ? "true" : "false") + "> kAlternatives" +
           std::to_string(i) + "{{";
      for (size_t c = 0; c < 257; ++c) {
        o += c % 16 == 0 ? "\n    " : " ";
        o += std::to_string(static_cast<uint8_t>(rows[c])) + ",";
      }
      o += "\n}};\n\n";
    }
    return o;
  }

  std::string tables() const {
    std::string o =
        "  // name, expected item, token, repeats, ignored, choice, capture, recursive,\n"
        "  // reusable, has error message, error message, reach begin and end, nesting,\n"
        "  // outlined\n"
        "  static constexpr peg::gen::RuleTraits kRules[" +
        std::to_string(g_.rules.size()) + "] = {\n";
    std::vector<uint32_t> reach;
    for (size_t r = 0; r < g_.rules.size(); ++r) {
      const RuleInfo& info = g_.rules[r];
      const Definition& d = g_.definitions[r];
      o += "      {\"" + d.name + "\", " + std::to_string(info.item) + ", " + flag(info.token) +
           flag(info.token && repeats(info.expr)) + flag(d.ignored) + flag(info.choice) +
           flag(info.has_capture) + flag(info.recursive) + flag(info.reusable) +
           flag(info.has_error_message) + string_literal(info.error_message) + ", " +
           std::to_string(reach.size());
      reach.insert(reach.end(), info.reach.begin(), info.reach.end());
      o += ", " + std::to_string(reach.size()) + ", " + std::to_string(nesting_[r]) + ", " +
           std::to_string(levels_[r]) + "},\n";
    }
    o += "  };\n  static constexpr uint32_t kReach[" + std::to_string(reach.size()) + "] = {";
    for (size_t i = 0; i < reach.size(); ++i)
      o += (i % 16 == 0 ? "\n      " : " ") + std::to_string(reach[i]) + ",";
    o += "\n  };\n  // What failed terminals expected, as messages show it.\n";
    o +=
        "  static constexpr std::string_view kItems[" + std::to_string(g_.items.size()) + "] = {\n";
    for (const std::string& item : g_.items) o += "      " + string_literal(item) + ",\n";
    // The bounds are written out: Clang 14 does not evaluate these arrays in constant
    // expressions without them.
    o += "  };\n  static constexpr peg::gen::ActionOf<A> kActions[" +
         std::to_string(g_.rules.size()) + "] = {\n";
    for (const Definition& d : g_.definitions) o += "      on_" + d.name + "<A>(),\n";
    // Whether each rule has an action, apart: GCC does not fold comparisons of function
    // addresses in constant expressions under the undefined-behaviour sanitizer.
    o += "  };\n  static constexpr bool kHasAction[" + std::to_string(g_.rules.size()) + "] = {\n";
    for (const Definition& d : g_.definitions) o += "      requires { &A::on_" + d.name + "; },\n";
    o += "  };\n\n";
    return o;
  }

  static std::string flag(bool b) { return b ? "true, " : "false, "; }

  // The grammar text of an expression, for comments.
  std::string describe(uint32_t id) const {
    const Node& n = node(id);
    auto inner = [&](uint32_t k) {
      Op op = node(k).op;
      std::string s = describe(k);
      return op == Op::Seq || op == Op::Choice ? "(" + s + ")" : s;
    };
    switch (n.op) {
      case Op::Empty:
        return "''";
      case Op::Char:
      case Op::Literal:
      case Op::Class:
        return g_.items[n.item];
      case Op::Any:
        return ".";
      case Op::Ref:
        return name(n.a);
      case Op::Seq:
      case Op::Choice: {
        std::string s;
        for (uint32_t i = 0; i < n.b; ++i) {
          if (i) s += n.op == Op::Seq ? " " : " / ";
          s += n.op == Op::Seq && node(kid(n, i)).op == Op::Choice ? inner(kid(n, i))
                                                                   : describe(kid(n, i));
        }
        return s;
      }
      case Op::Opt:
        return inner(n.a) + "?";
      case Op::Star:
        return inner(n.a) + "*";
      case Op::Plus:
        return inner(n.a) + "+";
      case Op::And:
        return "&" + inner(n.a);
      case Op::Not:
        return "!" + inner(n.a);
      case Op::Capture:
        return "<" + describe(n.a) + ">";
      case Op::Recover:
        return inner(n.a) + "^" + name(n.b);
    }
    return "";
  }

  bool has_capture(uint32_t id) const {
    return any_node(g_, id, [](const Node& n) { return n.op == Op::Capture; });
  }

  bool repeats(uint32_t id) const {
    return any_node(g_, id, [](const Node& n) { return n.op == Op::Star || n.op == Op::Plus; });
  }

  // The value-stack mark of the function being written, and the drop back to it: a body that
  // makes no values keeps none.
  std::string mark_call() const { return blind_ ? "blind_mark()" : "mark()"; }
  std::string drop_call() const { return blind_ ? "blind_drop(m)" : "drop(m)"; }

  std::string call(uint32_t r) const {
    if (blind_) return "blind_call<Rule::" + name(r) + ">(p)";
    if (prefix_[r]) {
      // The rules the prefix calls, whose actions must all be pure for the skip to be sound.
      const Node& n = node(g_.rules[r].expr);
      uint32_t deepest = 0;
      std::string inside;
      for (uint32_t i = 0; i < prefix_[r]; ++i) {
        for (uint32_t x : callees(kid(n, i))) {
          deepest = std::max(deepest, nesting_[x]);
          inside += ", Rule::" + name(x);
        }
      }
      return "prescanned<Rule::" + name(r) + ", &Parser::" + name(r) +
             "_rule, &Parser::" + name(r) + "_prescan, " + std::to_string(deepest + 1) + inside +
             ">(p)";
    }
    return "call<Rule::" + name(r) + ", &Parser::" + name(r) + "_rule>(p)";
  }

  // Whether node `id` can be matched blind (see Runtime::lexeme): every rule it calls can, and
  // it holds no recovery and no capture.
  bool blindable(uint32_t id) const {
    return !any_node(g_, id, [this](const Node& n) {
      return n.op == Op::Recover || n.op == Op::Capture || (n.op == Op::Ref && !nesting_[n.a]);
    });
  }

  // A recursive rule tried before another alternative of a choice often fails a few items in
  // (an object head followed by no brace). Where its sequence begins with items that can be
  // matched blind, calling at least one rule that gives a value and ending in a terminal, the
  // fast pass matches those first, blind, and enters the rule only when they match.
  void find_prescans() {
    prefix_.assign(g_.rules.size(), 0);
    std::vector<bool> tried_before_another(g_.rules.size(), false);
    for (const Node& n : g_.nodes) {
      if (n.op != Op::Choice) continue;
      for (uint32_t i = 0; i + 1 < n.b; ++i)
        if (node(kid(n, i)).op == Op::Ref) tried_before_another[node(kid(n, i)).a] = true;
    }
    for (uint32_t r = 0; r < g_.rules.size(); ++r) {
      const Node& n = node(g_.rules[r].expr);
      if (!g_.rules[r].recursive || !tried_before_another[r] || n.op != Op::Seq) continue;
      bool valued = false;
      for (uint32_t i = 0; i < n.b && blindable(kid(n, i)); ++i) {
        const Node& k = node(kid(n, i));
        if (k.op == Op::Ref && !g_.definitions[k.a].ignored) valued = true;
        const bool terminal = k.op == Op::Char || k.op == Op::Literal || k.op == Op::Class;
        if (valued && terminal) prefix_[r] = i + 1;
      }
    }
  }

  // The recursive rules that the fast pass calls in frames of their own: those a depth-first
  // walk of the calls from rule r reaches again while it is still walking from them (marked
  // in `walked`: 1 while walking from a rule, 2 after). Every cycle of calls holds one, so the
  // calls of the other recursive rules are made in their callers' frames, and a number
  // passed up through the arithmetic takes one frame instead of one per level.
  void find_outlined(uint32_t r, std::vector<uint8_t>& walked) {
    walked[r] = 1;
    for (uint32_t x : callees(g_.rules[r].expr)) {
      if (walked[x] == 1)
        outlined_[x] = true;
      else if (walked[x] == 0)
        find_outlined(x, walked);
    }
    walked[r] = 2;
  }

  // For a rule the fast pass calls in its caller's frame: the longest chain of such calls from
  // it, itself included, that ends in a call of an outlined rule; 0 when none does. These
  // rules call each other in no cycle, so the chain is finite.
  uint32_t lead(uint32_t r) {
    if (leads_[r] != kUnknown) return leads_[r];
    uint32_t longest = 0;
    bool reaches = false;
    for (uint32_t x : callees(g_.rules[r].expr)) {
      if (outlined_[x]) {
        reaches = true;
      } else if (const uint32_t l = lead(x)) {
        reaches = true;
        longest = std::max(longest, l);
      }
    }
    return leads_[r] = reaches ? 1 + longest : 0;
  }

  // For an outlined rule: the rule calls that the fast pass counts as nesting for one call of
  // it, those of the chain up to the next outlined call included (see lead); 0 for any other
  // rule.
  uint32_t levels(uint32_t r) {
    if (!outlined_[r]) return 0;
    uint32_t longest = 0;
    for (uint32_t x : callees(g_.rules[r].expr))
      if (!outlined_[x]) longest = std::max(longest, lead(x));
    return 1 + longest;
  }

  // The prefix of rule r's sequence (see find_prescans), matched blind from p.
  std::string prescan_function(uint32_t r) {
    rule_ = name(r) + "_prescan";
    blind_ = true;
    helper_count_ = 0;
    helpers_.clear();
    const Node& n = node(g_.rules[r].expr);
    std::string items, text;
    for (uint32_t i = 0; i < prefix_[r]; ++i) {
      if (i) {
        items += " && ";
        text += ' ';
      }
      items += sub(kid(n, i));
      text += describe(kid(n, i));
    }
    std::string o = helpers_;
    o += comment(text + "  (the start of " + name(r) + ", blind)", "  ");
    o += "  bool " + rule_ + "(size_t p) {\n    return (" + items + ");\n  }\n\n";
    blind_ = false;
    return o;
  }

  // An expression that matches node `id` as a part of another, advancing p (the
  // interpreter's `sub`): with the first-byte test where the interpreter makes it. `bit`, for
  // an alternative of a choice that looked its byte up (see choice), is the alternative's bit:
  // the test of a `det` alternative is then that bit. `known`: a first set found at p just
  // before; a test of the same set there would give the same answer, so it is left out.
  // `test`, when given, receives the first-byte test apart (and is left empty without one):
  // the expression returned is then the match alone.
  std::string sub(uint32_t id, uint32_t bit = 0, uint32_t known = kNoSet,
                  std::string* test_apart = nullptr) {
    const Node& n = node(id);
    auto guarded = [test_apart](const std::string& t, const std::string& m) {
      if (test_apart) {
        *test_apart = t;
        return m;
      }
      return "(" + t + " && " + m + ")";
    };
    const bool tested = known != kNoSet && (n.step == Step::QuickRef || n.step == Step::Quick) &&
                        g_.sets[known].bits == g_.sets[n.quick].bits;
    if (tested && n.step == Step::QuickRef) return call(n.a);
    if (tested) {
      known_ = known;
      const std::string m = match(id);
      known_ = kNoSet;
      return m;
    }
    auto test = [&](uint32_t set_index, const std::string& what) {
      const std::string s = set(set_index, what);
      if (bit && n.det) return "may_start_alt(alts, " + std::to_string(bit) + ", p, " + s + ")";
      return "may_start(p, " + s + ")";
    };
    switch (n.step) {
      case Step::Char:
        return "chr(p, " + char_literal(n.c) + ", " + std::to_string(n.item) + ")";
      case Step::Class:
        return "cls(p, " + set(n.a, g_.items[n.item]) + ", " + std::to_string(n.item) + ")";
      case Step::Run:
        return repetition(id);
      case Step::QuickRef:
        return guarded(test(n.quick, "first bytes of " + name(n.a)), call(n.a));
      case Step::Ref:
        return call(n.a);
      case Step::Quick: {
        const std::string t = test(n.quick, "first bytes of " + describe(id));
        // Entered only where its first set was found: an option's own test, or the test of a
        // sequence's first item, is the same (the digits of a number's integer part).
        if (n.det || n.op == Op::Opt) known_ = n.quick;
        if (n.det) {
          const std::string m = match(id);
          known_ = kNoSet;
          return guarded(t, m);
        }
        const std::string m = match(id);
        known_ = kNoSet;
        return "(!" + t + " || " + m + ")";
      }
      case Step::Other:
        break;
    }
    return match(id);
  }

  // An expression that matches node `id` itself (the interpreter's `match`).
  std::string match(uint32_t id) {
    const Node& n = node(id);
    switch (n.op) {
      case Op::Empty:
        return "true";
      case Op::Char:
      case Op::Class:
        return sub(id);
      case Op::Literal:
        return "lit(p, " + string_literal(std::string_view(g_.pool).substr(n.a, n.b)) + ", " +
               std::to_string(n.item) + ")";
      case Op::Any:
        return "any(p, " + std::to_string(n.item) + ")";
      case Op::Ref:
        return call(n.a);
      case Op::Seq: {
        const uint32_t known = std::exchange(known_, kNoSet);
        std::string s = "(";
        for (uint32_t i = 0; i < n.b; ++i)
          s += (i ? " && " : "") + sub(kid(n, i), 0, i ? kNoSet : known);
        return s + ")";
      }
      case Op::Star:
      case Op::Plus:
        return repetition(id);
      default:
        return helper(id);
    }
  }

  std::string repetition(uint32_t id) {
    const Node& n = node(id);
    if (!n.run) return helper(id);
    const Node& k = node(n.a);
    return "run(p, " + set(k.a, g_.items[k.item]) + ", " + std::to_string(k.item) + ", " +
           (n.op == Op::Plus ? "true" : "false") + ")";
  }

  // A function of its own for a choice, option, loop, predicate, capture or recovery.
  std::string helper(uint32_t id) {
    const Node& n = node(id);
    const uint32_t known = std::exchange(known_, kNoSet);
    // A call of a rule that calls others (`S?`) leaves p and the values as they were when it
    // fails, so its option needs nothing put back and is matched in place. A terminal-only
    // rule may be matched in its caller's frame, moving p before it fails.
    if (n.op == Op::Opt && node(n.a).op == Op::Ref && !g_.rules[node(n.a).a].token)
      return "(" + sub(n.a, 0, known) + " || true)";
    const bool cap = has_capture(id);
    const std::string fn = rule_ + "_" + std::to_string(++helper_count_);
    std::string body;
    const std::string save_cap = cap ? "    const size_t c = f.cap_begin;\n" : "";
    const std::string restore = "p = q, " + drop_call() + (cap ? ", f.cap_begin = c;" : ";");
    switch (n.op) {
      case Op::Choice:
        body = choice(n, cap, false);
        break;
      case Op::Opt:
        body = "    const size_t q = p, m = " + mark_call() + ";\n" + save_cap + "    if (" +
               sub(n.a, 0, known) + ") return true;\n    " + restore + "\n    return true;\n";
        break;
      case Op::Star:
      case Op::Plus:
        body = loop(n, cap, restore);
        break;
      case Op::And:
      case Op::Not: {
        const Node& k = node(n.a);
        if (k.det) {
          body = "    if (!may_start_silently(p, " +
                 set(k.first, "first bytes of " + describe(n.a)) + ")) return " +
                 (n.op == Op::Not ? "true" : "false") + ";\n";
        }
        body += "    const size_t q = p, m = " + mark_call() + ";\n" + save_cap +
                "    enter_silence();\n" + "    const bool ok = " + match(n.a) +
                ";\n    leave_silence();\n    " + restore + "\n    return " +
                (n.op == Op::Not ? "!ok" : "ok") + ";\n";
        break;
      }
      case Op::Capture:
        body = "    const size_t q = p;\n    if (!" + sub(n.a) +
               ") return false;\n    capture(f, q, p);\n    return true;\n";
        break;
      case Op::Recover:
        // The capture of a failed `e` is kept, as the interpreter keeps it.
        body = "    const size_t q = p, m = " + mark_call() + ";\n    if (" + sub(n.a) +
               ") return true;\n    p = q, " + drop_call() +
               ";\n    return recover<Rule::" + name(n.b) + ", &Parser::" + name(n.b) +
               "_rule>(p);\n";
        break;
      default:
        break;
    }
    helpers_ += comment(describe(id), "  ");
    helpers_ +=
        "  bool " + fn + "(size_t& p" + (cap ? ", Frame& f" : "") + ") {\n" + body + "  }\n\n";
    return fn + (cap ? "(p, f)" : "(p)");
  }

  // The alternatives in order, each tried from the same place; `top` marks the rule's own
  // choice, which records the alternative taken.
  // A choice of at most eight alternatives looks its byte up once: which alternatives may
  // start there.
  std::string choice(const Node& n, bool cap, bool top) {
    std::string o = "    const size_t q = p, m = " + mark_call() + ";\n";
    if (cap) o += "    const size_t c = f.cap_begin;\n";
    bool table = false;
    for (uint32_t i = 0; i < n.b && n.aux != kNoSet; ++i) {
      const Node& k = node(kid(n, i));
      table = table || (k.det && (k.step == Step::QuickRef || k.step == Step::Quick));
    }
    if (table) o += "    const unsigned alts = alternatives(p, " + alternatives(n.aux) + ");\n";
    // Where an alternative's first-byte test fails nothing moved: no restore is needed.
    for (uint32_t i = 0; i < n.b; ++i) {
      std::string test;
      const std::string m = sub(kid(n, i), table ? 1u << i : 0u, kNoSet, &test);
      const std::string in = test.empty() ? "    " : "      ";
      if (!test.empty()) o += "    if (" + test + ") {\n";
      o += in + "if (" + m + ") ";
      if (top)
        o += "{\n" + in + "  f.alt = " + std::to_string(i) + ";\n" + in + "  return true;\n" + in +
             "}\n";
      else
        o += "return true;\n";
      o += in + "p = q, " + drop_call() + (cap ? ", f.cap_begin = c;\n" : ";\n");
      if (!test.empty()) o += "    }\n";
    }
    return o + "    return false;\n";
  }

  std::string loop(const Node& n, bool cap, const std::string& restore) {
    const bool plus = n.op == Op::Plus;
    std::string o;
    if (const Steps body = steps(n.a); body.ok && body.first.bits == body.within.bits) {
      o += "    if (const auto run = run_of_rounds(p, " +
           set(body.within, "bytes of the rounds of " + describe(n.a)) + ", " +
           (plus ? "true" : "false") + ", " + (body.flat ? "true" : "false") + ")) return *run;\n";
    }
    if (plus) o += "    bool matched = false;\n";
    o += "    for (;;) {\n";
    if (const std::optional<Steps> runs = runs_in_rounds(n.a)) {
      const std::string skip =
          "skip_rounds(p, " + set(runs->within, "bytes of the runs in rounds of " + describe(n.a)) +
          ", " + (runs->flat ? "true" : "false") + ")";
      o += plus ? "      if (" + skip + ") matched = true;\n" : "      " + skip + ";\n";
    }
    if (n.scan) {
      // Rounds that stop no predicate match their tail alone: taken as a run.
      const Node& body = node(n.a);
      const Node& tail = node(kid(body, body.b - 1));
      const ByteSet& stop = g_.sets[n.aux];
      std::string step;
      if (tail.op == Op::Class) {
        ByteSet run = g_.sets[tail.a];
        for (size_t w = 0; w < 4; ++w) run.bits[w] &= ~stop.bits[w];
        step = "scan(p, " + set(run, g_.items[tail.item] + " where no predicate stops") + ")";
      } else {
        // A few ASCII stop bytes are looked for a word at a time (Runtime::scan_any_of).
        std::string listed;
        size_t count = 0;
        bool ascii = true;
        for (unsigned c = 0; c < 256; ++c) {
          if (!stop.test(static_cast<unsigned char>(c))) continue;
          ++count;
          ascii = ascii && c < 0x80;
          listed += (listed.empty() ? "" : ", ") + std::to_string(c);
        }
        const std::string stops = set(stop, "bytes that may start a predicate of " + describe(n.a));
        step = ascii && count >= 1 && count <= 4 ? "scan_any_of<" + listed + ">(p, " + stops + ")"
                                                 : "scan_any(p, " + stops + ")";
      }
      if (plus)
        o += "      const size_t b = p;\n      " + step + ";\n      if (p != b) matched = true;\n";
      else
        o += "      " + step + ";\n";
    }
    const std::string done = std::string("return ") + (plus ? "matched" : "true") + ";";
    // A round whose first-byte test fails has moved nothing: the loop ends without a restore.
    std::string test;
    const std::string round = sub(n.a, 0, kNoSet, &test);
    if (!test.empty()) o += "      if (!" + test + ") " + done + "\n";
    o += "      const size_t q = p, m = " + mark_call() + ";\n";
    if (cap) o += "      const size_t c = f.cap_begin;\n";
    o += "      if (!" + round + ") {\n        " + restore + "\n        " + done + "\n      }\n";
    if (plus) o += "      matched = true;\n";
    o += "      if (p == q) return true;  // a round that matched nothing would repeat forever\n";
    return o + "    }\n";
  }

  // What an expression matches as one round of a loop: where its byte is in `first` it
  // matches one or more bytes, all in `within`; elsewhere it fails at once. It makes no value
  // (rules it calls are ignored). A loop of such rounds with first == within matches the
  // longest run of those bytes. `ok` false: the expression is not of that kind.
  struct Steps {
    bool ok = false;
    ByteSet first;
    ByteSet within;
    // Every rule it calls is written of terminals only, without a capture: the passes without
    // actions call such rules in place, with the depth check alone (Runtime::flat_call).
    bool flat = true;
  };

  Steps steps(uint32_t id) const {
    const Node& n = node(id);
    Steps s;
    switch (n.op) {
      case Op::Char:
        s.ok = true;
        s.first.set(n.c);
        s.within = s.first;
        return s;
      case Op::Class:
        s.ok = true;
        s.first = s.within = g_.sets[n.a];
        return s;
      case Op::Plus: {
        const Node& k = node(n.a);
        if (k.op != Op::Class && k.op != Op::Char) return s;
        return steps(n.a);
      }
      case Op::Ref: {
        if (!g_.definitions[n.a].ignored) return s;
        s = steps(g_.rules[n.a].expr);
        s.flat = s.flat && g_.rules[n.a].token && !g_.rules[n.a].has_capture;
        return s;
      }
      case Op::Choice: {
        // A literal alternative is a step too when a later alternative is sure to match where
        // it fails: its bytes are then in `within` as well.
        std::vector<uint32_t> literals;
        for (uint32_t i = 0; i < n.b; ++i) {
          const uint32_t k = kid(n, i);
          if (node(k).op == Op::Literal) {
            literals.push_back(k);
            continue;
          }
          const Steps alt = steps(k);
          if (!alt.ok) return Steps{};
          s.flat = s.flat && alt.flat;
          for (size_t w = 0; w < 4; ++w) {
            s.first.bits[w] |= alt.first.bits[w];
            s.within.bits[w] |= alt.within.bits[w];
          }
          for (auto it = literals.begin(); it != literals.end();) {
            const Node& lit = node(*it);
            if (alt.first.test(static_cast<unsigned char>(g_.pool[lit.a])))
              it = literals.erase(it);
            else
              ++it;
          }
        }
        if (!literals.empty()) return Steps{};
        for (uint32_t i = 0; i < n.b; ++i) {
          const Node& k = node(kid(n, i));
          if (k.op != Op::Literal) continue;
          for (uint32_t j = 0; j < k.b; ++j)
            if (!s.within.test(static_cast<unsigned char>(g_.pool[k.a + j]))) return Steps{};
        }
        s.ok = true;
        return s;
      }
      default:
        return s;
    }
  }

  // For a loop body that is a choice of steps (see Steps, first == within) and of other
  // alternatives that fail at once outside first sets apart from the steps' bytes: those
  // bytes. A run of them is what rounds of the steps match there, round after round; at any
  // other byte a round is matched as written. nullopt for any other body.
  std::optional<Steps> runs_in_rounds(uint32_t id) const {
    const Node& n = node(id);
    if (n.op != Op::Choice) return std::nullopt;
    Steps runs;
    runs.ok = true;
    ByteSet others;
    bool some_step = false, some_other = false;
    for (uint32_t i = 0; i < n.b; ++i) {
      const uint32_t k = kid(n, i);
      if (const Steps step = steps(k); step.ok && step.first.bits == step.within.bits) {
        some_step = true;
        runs.flat = runs.flat && step.flat;
        for (size_t w = 0; w < 4; ++w) runs.first.bits[w] |= step.first.bits[w];
      } else if (node(k).det) {
        some_other = true;
        for (size_t w = 0; w < 4; ++w) others.bits[w] |= g_.sets[node(k).first].bits[w];
      } else {
        return std::nullopt;
      }
    }
    // With no other alternative the whole loop is a run (see loop).
    if (!some_step || !some_other) return std::nullopt;
    for (size_t w = 0; w < 4; ++w)
      if (runs.first.bits[w] & others.bits[w]) return std::nullopt;
    runs.within = runs.first;
    return runs;
  }

  // The function that matches rule r; `blind`: its variant for matches that make no values,
  // whose calls are blind too and which keeps no marks of the value stack.
  std::string rule_function(uint32_t r, bool blind = false) {
    const RuleInfo& info = g_.rules[r];
    rule_ = name(r) + (blind ? "_blind" : "");
    blind_ = blind;
    helper_count_ = 0;
    helpers_.clear();
    const Node& n = node(info.expr);
    const bool uses_frame = info.choice ? true : has_capture(info.expr);
    std::string body;
    if (info.choice)
      body = choice(n, has_capture(info.expr), true);
    else
      body = "    return " + match(info.expr) + ";\n";
    std::string o = helpers_;
    o += comment(info.source, "  ");
    const bool empty = n.op == Op::Empty;
    // A recursive rule is matched in the frame that calls it: its caller's (see find_outlined)
    // or, when outlined, its entry's, which is its one caller and the frame each level takes.
    const bool inlined = !blind && info.recursive;
    o += std::string(inlined ? "  [[gnu::always_inline]] bool " : "  bool ") + rule_ +
         "_rule(size_t&" + (empty ? "" : " p") + ", Frame&" + (uses_frame ? " f" : "") + ") {\n" +
         body + "  }\n\n";
    blind_ = false;
    return o;
  }

  // For a rule whose matches call no recursive rule and reach no recovery, the deepest chain
  // of rule calls a match makes, itself included; 0 for any other rule.
  uint32_t nesting(uint32_t r) {
    if (nesting_[r] != kUnknown) return nesting_[r];
    const RuleInfo& info = g_.rules[r];
    bool blindable = info.reusable;
    for (uint32_t x : info.reach) blindable = blindable && !g_.rules[x].recursive;
    nesting_[r] = 0;
    if (!blindable) return 0;
    uint32_t deepest = 0;
    for (uint32_t x : callees(info.expr)) deepest = std::max(deepest, nesting(x));
    return nesting_[r] = 1 + deepest;
  }

  // The rules node `id` calls directly.
  std::vector<uint32_t> callees(uint32_t id) const {
    std::vector<uint32_t> calls;
    any_node(g_, id, [&calls](const Node& n) {
      if (n.op == Op::Ref) calls.push_back(n.a);
      return false;
    });
    return calls;
  }
};

}  // namespace

std::string emit_cpp(const Grammar& g, std::string_view ns, std::string_view source_name) {
  Emitter e(g);
  return wrap(e.header(ns, source_name));
}

std::vector<StrayAction> stray_actions(const Grammar& g, std::string_view source) {
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::vector<StrayAction> stray;
  size_t line = 1, counted = 0;
  for (size_t at = source.find("on_"); at != std::string_view::npos;
       at = source.find("on_", at + 3)) {
    if (at > 0 && word(source[at - 1])) continue;
    size_t end = at + 3;
    while (end < source.size() && word(source[end])) ++end;
    size_t next = end;
    while (next < source.size() && (source[next] == ' ' || source[next] == '\t')) ++next;
    if (end == at + 3 || next == source.size() || source[next] != '(') continue;
    const std::string_view name = source.substr(at + 3, end - at - 3);
    if (g.by_name.contains(name)) continue;
    line += static_cast<size_t>(std::count(source.begin() + counted, source.begin() + at, '\n'));
    counted = at;
    stray.push_back({line, std::string(name)});
  }
  return stray;
}

}  // namespace peg
