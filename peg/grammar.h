// The compiled form of a grammar: a flat operator tree shared read-only by every parse.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "peg/peg.h"

namespace peg {

constexpr uint32_t kNoSet = static_cast<uint32_t>(-1);

enum class Op : uint8_t {
  Empty,    // ''
  Char,     // one-byte literal: `c`
  Literal,  // literal of two or more bytes: pool[a, a + b)
  Class,    // byte set: sets[a]
  Any,      // `.`: one well-formed UTF-8 sequence
  Ref,      // rule call: rules[a]
  Seq,      // kids[a, a + b)
  Choice,   // kids[a, a + b)
  Opt,      // child a
  Star,     // child a
  Plus,     // child a
  And,      // child a
  Not,      // child a
  Capture,  // child a
  Recover,  // child a, label rule b
};

// The cheap cases of matching a node, told apart by one switch.
enum class Step : uint8_t {
  Other,     // matched by its operator
  Char,      // Op::Char
  Class,     // Op::Class
  Run,       // Node::run
  Ref,       // a rule call
  QuickRef,  // a rule call with a first set (quick)
  Quick,     // anything else with a first set (quick)
};

struct Node {
  Op op = Op::Empty;
  uint8_t c = 0;
  // Fails at once, having matched no rule, when the byte at its start is not in sets[first]
  // (or at the end of input). Lets the matcher skip attempts that cannot start.
  bool det = false;
  // Matches empty at once, having matched no rule, when the byte at its start is not in
  // sets[first] (or at the end of input): an option or repetition of a `det` expression, or
  // a sequence of such parts.
  bool skip = false;
  // Star/Plus whose body is `!p1 ... !pk T` (each p first-byte decidable, T a class or `.`):
  // at a byte outside sets[aux] every predicate fails at once, so the body is just T.
  bool scan = false;
  // Star/Plus of a class: a run of bytes in the class.
  bool run = false;
  // How the matcher takes this node as a part of another (see Step).
  Step step = Step::Other;
  uint32_t a = 0;
  uint32_t b = 0;
  // What a failure of this terminal expected (index into Grammar::items).
  uint32_t item = 0;
  uint32_t first = 0;
  // Scan: the stop set (above). Choice of at most 8 alternatives: the first of its 257 rows
  // in Grammar::alternatives (kNoSet without).
  uint32_t aux = kNoSet;
  // sets[first] when `det` or `skip`, else kNoSet: the one test the matcher makes.
  uint32_t quick = kNoSet;
};

struct ByteSet {
  std::array<uint64_t, 4> bits{};
  bool test(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  void set(unsigned char c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
};

struct RuleInfo {
  uint32_t expr = 0;
  std::string source;  // the definition as written, without the comments after it
  bool has_error_message = false;
  std::string error_message;
  // Written of terminals only: failures inside it expect the rule by name.
  bool token = false;
  uint32_t item = 0;  // "<Name>"
  bool det = false;   // as Node::det, for the rule's expression
  uint32_t first = 0;
  bool choice = false;       // the expression is an ordered choice
  bool has_capture = false;  // the expression holds a `< >`
  // Cannot reach itself and reaches no recovery: a match may be reused at the same position
  // when every rule in `reach` has a pure action or none (see Definition::pure).
  bool reusable = false;
  bool recursive = false;       // can reach itself
  std::vector<uint32_t> reach;  // the rules its matches may call, itself included
};

struct Grammar {
  std::vector<Definition> definitions;
  std::vector<RuleInfo> rules;
  std::vector<Node> nodes;
  std::vector<uint32_t> kids;
  std::string pool;
  std::vector<ByteSet> sets;
  // The same sets as one byte per member test: set i, byte c at [i * 256 + c].
  std::vector<uint8_t> set_bytes;
  // For a choice, by byte (row 256: the end of input), the alternatives that may match there
  // as bits: those that are not `det` and those whose first set holds the byte.
  std::vector<uint8_t> alternatives;
  // Display texts of expected items, quoted and escaped.
  std::vector<std::string> items;
  std::map<std::string, size_t, std::less<>> by_name;
  size_t start = 0;
};

// Whether `hit` holds for a node of the expression `id` of `g`, in order (rule calls are not
// followed).
template <class Hit>
bool any_node(const Grammar& g, uint32_t id, const Hit& hit) {
  const Node& n = g.nodes[id];
  if (hit(n)) return true;
  switch (n.op) {
    case Op::Opt:
    case Op::Star:
    case Op::Plus:
    case Op::And:
    case Op::Not:
    case Op::Capture:
    case Op::Recover:
      return any_node(g, n.a, hit);
    case Op::Seq:
    case Op::Choice:
      for (uint32_t i = 0; i < n.b; ++i)
        if (any_node(g, g.kids[n.a + i], hit)) return true;
      return false;
    default:
      return false;
  }
}

// Compiles `text`; null on failure, after reporting the problem through `log` when set.
std::shared_ptr<Grammar> compile_grammar(std::string_view text, const Log& log);

// Runs rule `rule` of `g` over the whole of `text`. Reports through `log` when set.
bool run_parse(const Grammar& g, size_t rule, std::string_view text, std::any& user_data,
               std::any& value, const Log* log);

}  // namespace peg
