// Grammar text to operator tree, with the checks that make a grammar safe to run.
#include <cstring>
#include <optional>

#include "peg/grammar.h"
#include "peg/text.h"

namespace peg {
namespace {

// Thrown by fail() with the reader's offset at that moment; compile_grammar catches it and turns
// the offset into a line and column for the log.
struct SyntaxError {
  size_t pos;
  std::string message;
};

// A rule name read before all rules are known. node is the index of the Ref or Recover node to
// patch. When label is true, the name came after '^' and goes into the node's b; otherwise it goes
// into a.
struct PendingRef {
  uint32_t node;
  std::string name;
  size_t pos;
  bool label;
};

// One definition as read. pos is the offset of its start, '~' included, where duplicate and
// left-recursion errors point. expr is the root node index. Rules keep this order in
// Grammar::rules, so the same index works in both.
struct RawRule {
  std::string name;
  size_t pos;
  bool ignored;
  uint32_t expr;
  std::optional<std::string> error_message;
  std::string source;
};

// Recursive descent over the grammar notation.
class GrammarReader {
 public:
  // Reading appends nodes, kids, items, pool bytes and sets straight into g. Only rule names
  // remain unresolved: they wait in refs until compile_grammar has every rule.
  GrammarReader(std::string_view text, Grammar& g) : t_(text), g_(g) {}

  std::vector<RawRule> rules;
  std::vector<PendingRef> refs;

  // Leading blanks and comments are skipped first, so a grammar holding only comments fails here
  // rather than in definition().
  void read() {
    spacing();
    if (at_end()) fail("grammar has no rules");
    while (!at_end()) definition();
  }

 private:
  std::string_view t_;
  size_t p_ = 0;
  Grammar& g_;
  size_t depth_ = 0;

  // Marked noreturn so primary() and escape() may end in a call to it without a return value.
  [[noreturn]] void fail(std::string message) { throw SyntaxError{p_, std::move(message)}; }
  bool at_end() const { return p_ >= t_.size(); }
  // Yields '\0' past the end, so tests against a specific character fail there; code that must
  // tell the end apart uses at_end().
  char peek(size_t k = 0) const { return p_ + k < t_.size() ? t_[p_ + k] : '\0'; }

  // Skips blanks and '#' comments up to the newline. Each token reader calls it after its token,
  // so the next peek() sees a meaningful character.
  void spacing() {
    while (!at_end()) {
      char c = t_[p_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++p_;
      } else if (c == '#') {
        while (!at_end() && t_[p_] != '\n') ++p_;
      } else {
        break;
      }
    }
  }

  static bool ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

  std::string identifier() {
    if (!ident_start(peek())) fail("expected a rule name");
    size_t b = p_;
    while (!at_end() && ident_char(t_[p_])) ++p_;
    std::string name(t_.substr(b, p_ - b));
    spacing();
    return name;
  }

  // True when an identifier followed by `<-` starts here: the next definition.
  bool at_definition() const {
    size_t q = p_;
    if (q < t_.size() && t_[q] == '~') ++q;
    if (q >= t_.size() || !ident_start(t_[q])) return false;
    while (q < t_.size() && ident_char(t_[q])) ++q;
    for (;;) {
      while (q < t_.size() && (t_[q] == ' ' || t_[q] == '\t' || t_[q] == '\r' || t_[q] == '\n'))
        ++q;
      if (q < t_.size() && t_[q] == '#') {
        while (q < t_.size() && t_[q] != '\n') ++q;
        continue;
      }
      break;
    }
    return q + 1 < t_.size() && t_[q] == '<' && t_[q + 1] == '-';
  }

  // Nodes are always referred to by index, so growing g_.nodes never invalidates a reference held
  // elsewhere.
  uint32_t add(Node n) {
    g_.nodes.push_back(n);
    return static_cast<uint32_t>(g_.nodes.size() - 1);
  }

  // A linear search keeps one copy of each item text, so identical literals share an item index.
  uint32_t add_item(std::string text) {
    for (size_t i = 0; i < g_.items.size(); ++i)
      if (g_.items[i] == text) return static_cast<uint32_t>(i);
    g_.items.push_back(std::move(text));
    return static_cast<uint32_t>(g_.items.size() - 1);
  }

  void definition() {
    RawRule r;
    r.pos = p_;
    r.ignored = false;
    if (peek() == '~') {
      r.ignored = true;
      ++p_;
      spacing();
    }
    r.name = identifier();
    // identifier() has already skipped blanks, so "A<-" and "A <-" are both accepted.
    if (!(peek() == '<' && peek(1) == '-')) fail("expected '<-' after rule name");
    p_ += 2;
    spacing();
    r.expr = expression();
    if (peek() == '{') r.error_message = instruction();
    // A definition must end at the end of the text or just before the next one. For example, in "A
    // <- 'x' )" the ')' ends the sequence but starts no definition, so reading fails here.
    if (!at_end() && !at_definition()) fail("unexpected text after the expression");
    r.source = definition_text(r.pos);
    rules.push_back(std::move(r));
  }

  // The text from `begin` to here, without the blank lines and comment lines that end it.
  std::string definition_text(size_t begin) const {
    std::string_view text = t_.substr(begin, p_ - begin);
    for (;;) {
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                               text.back() == '\n'))
        text.remove_suffix(1);
      size_t line = text.rfind('\n');
      size_t start = line == std::string_view::npos ? 0 : line + 1;
      size_t first = text.find_first_not_of(" \t", start);
      if (start == 0 || first == std::string_view::npos || text[first] != '#') break;
      text = text.substr(0, start);
    }
    return std::string(text);
  }

  // Reads the form `{ error_message 'text' }` with the '{' at p_. No other word is accepted inside
  // the braces.
  std::string instruction() {
    ++p_;
    spacing();
    std::string word = ident_start(peek()) ? identifier() : std::string();
    if (word != "error_message") fail("expected 'error_message' in instruction block");
    if (peek() != '\'' && peek() != '"') fail("expected a quoted message");
    std::string message = literal_text();
    if (peek() != '}') fail("expected '}' closing the instruction block");
    ++p_;
    spacing();
    return message;
  }

  uint32_t expression() {
    // depth_ counts expressions nested through parentheses and captures. The limit of 200 bounds
    // the reader's own recursion.
    if (++depth_ > 200) fail("expression nested too deep");
    std::vector<uint32_t> alts{sequence()};
    while (peek() == '/') {
      ++p_;
      spacing();
      alts.push_back(sequence());
    }
    --depth_;
    // A lone alternative is returned unwrapped, so a Choice node always has at least two children.
    if (alts.size() == 1) return alts[0];
    return group(Op::Choice, alts);
  }

  // Children are stored next to each other in g_.kids. a is the first child's offset and b the
  // number of children; Seq and Choice nodes both use this layout.
  uint32_t group(Op op, const std::vector<uint32_t>& parts) {
    Node n;
    n.op = op;
    n.a = static_cast<uint32_t>(g_.kids.size());
    n.b = static_cast<uint32_t>(parts.size());
    g_.kids.insert(g_.kids.end(), parts.begin(), parts.end());
    return add(n);
  }

  bool sequence_ends() const {
    char c = peek();
    return at_end() || c == '/' || c == ')' || c == '>' || c == '{' || at_definition();
  }

  // An empty sequence, as in "()" or the first alternative of "/ 'x'", becomes an Empty node.
  uint32_t sequence() {
    std::vector<uint32_t> parts;
    while (!sequence_ends()) parts.push_back(prefix());
    if (parts.empty()) return add(Node{Op::Empty});
    if (parts.size() == 1) return parts[0];
    return group(Op::Seq, parts);
  }

  // Only one prefix is allowed per item. In "!!x", suffix() reaches primary() at the second '!'
  // and fails with "unexpected '!'".
  uint32_t prefix() {
    char c = peek();
    if (c == '&' || c == '!') {
      ++p_;
      spacing();
      Node n;
      n.op = c == '&' ? Op::And : Op::Not;
      n.a = suffix();
      return add(n);
    }
    return suffix();
  }

  // Postfix operators apply left to right, so "x*?" is Opt(Star(x)). '^name' wraps the node so far
  // in a Recover whose label rule is patched into b later.
  uint32_t suffix() {
    uint32_t e = primary();
    for (;;) {
      char c = peek();
      Node n;
      if (c == '?' || c == '*' || c == '+') {
        ++p_;
        spacing();
        n.op = c == '?' ? Op::Opt : c == '*' ? Op::Star : Op::Plus;
        n.a = e;
        e = add(n);
      } else if (c == '^') {
        ++p_;
        spacing();
        size_t at = p_;
        std::string label = identifier();
        n.op = Op::Recover;
        n.a = e;
        e = add(n);
        refs.push_back({e, std::move(label), at, true});
      } else {
        return e;
      }
    }
  }

  uint32_t primary() {
    char c = peek();
    Node n;
    if (ident_start(c)) {
      size_t at = p_;
      std::string name = identifier();
      n.op = Op::Ref;
      uint32_t id = add(n);
      refs.push_back({id, std::move(name), at, false});
      return id;
    }
    // '<' opens a capture only when not followed by '-'. Parentheses make no node of their own and
    // return the inner expression.
    if (c == '(' || (c == '<' && peek(1) != '-')) {
      ++p_;
      spacing();
      uint32_t inner = expression();
      char close = c == '(' ? ')' : '>';
      if (peek() != close) fail(std::string("expected '") + close + "'");
      ++p_;
      spacing();
      if (c == '(') return inner;
      n.op = Op::Capture;
      n.a = inner;
      return add(n);
    }
    if (c == '\'' || c == '"') {
      std::string lit = literal_text();
      // An empty literal becomes Empty and gets no item.
      if (lit.empty()) return add(Node{Op::Empty});
      n.item = add_item(quote(lit));
      // A one-byte literal becomes a Char holding that byte. Longer ones are copied into the pool,
      // with a as the offset and b as the length.
      if (lit.size() == 1) {
        n.op = Op::Char;
        n.c = static_cast<uint8_t>(lit[0]);
        return add(n);
      }
      n.op = Op::Literal;
      n.a = static_cast<uint32_t>(g_.pool.size());
      n.b = static_cast<uint32_t>(lit.size());
      g_.pool += lit;
      return add(n);
    }
    if (c == '[') return byte_class();
    if (c == '.') {
      ++p_;
      spacing();
      n.op = Op::Any;
      n.item = add_item("any character");
      return add(n);
    }
    if (at_end()) fail("unexpected end of grammar, expected an expression");
    fail(std::string("unexpected '") + c + "' in expression");
  }

  // Only single-character escapes exist; '^' is an escape only inside a class. On an unknown
  // escape, p_ steps back so the error points at the character after the backslash.
  char escape(bool in_class) {
    // p_ is just past the backslash.
    if (at_end()) fail("unfinished escape");
    char c = t_[p_++];
    switch (c) {
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case '\\':
      case '\'':
      case '"':
      case '[':
      case ']':
      case '-':
        return c;
      case '^':
        if (in_class) return c;
        break;
      default:
        break;
    }
    --p_;
    fail(std::string("unknown escape '\\") + c + "'");
  }

  // The literal closes only on its own opening quote, so '"' inside '...' is plain text. Trailing
  // blanks after the literal are consumed.
  std::string literal_text() {
    char q = t_[p_++];
    std::string out;
    for (;;) {
      if (at_end()) fail("unterminated literal");
      char c = t_[p_++];
      if (c == q) break;
      if (c == '\\') c = escape(false);
      out += c;
    }
    spacing();
    return out;
  }

  // A '^' right after '[' negates the class. A '-' counts as literal when it comes first, when ']'
  // follows it, or when it is the last character of the text. So "[a-]" holds 'a' and '-'.
  uint32_t byte_class() {
    size_t b = p_;
    ++p_;
    ByteSet set;
    bool negate = false;
    if (peek() == '^') {
      negate = true;
      ++p_;
    }
    auto one = [&]() -> unsigned char {
      if (at_end()) fail("unterminated character class");
      char c = t_[p_++];
      if (c == '\\') c = escape(true);
      return static_cast<unsigned char>(c);
    };
    for (;;) {
      if (at_end()) fail("unterminated character class");
      if (t_[p_] == ']') {
        ++p_;
        break;
      }
      unsigned char lo = one();
      unsigned char hi = lo;
      if (peek() == '-' && peek(1) != ']' && p_ + 1 < t_.size()) {
        ++p_;
        hi = one();
        if (hi < lo) fail("character range out of order");
      }
      // The counter is unsigned rather than unsigned char, so a range ending at 255 still
      // terminates.
      for (unsigned c = lo; c <= hi; ++c) set.set(static_cast<unsigned char>(c));
    }
    // The source is taken before negation, so the item shows the class as written. Negation flips
    // all 256 bits, so "[^a]" also matches bytes 0x80 and above.
    std::string source(t_.substr(b, p_ - b));
    spacing();
    if (negate)
      for (auto& w : set.bits) w = ~w;
    Node n;
    n.op = Op::Class;
    n.a = static_cast<uint32_t>(g_.sets.size());
    n.item = add_item(escape_text(source));
    g_.sets.push_back(set);
    return add(n);
  }
};

// Static facts about expressions, used by the checks.
class Analysis {
 public:
  // Each pass marks more rules nullable using what earlier passes found. The loop stops after a
  // pass that changes nothing, which takes at most one pass more than there are rules. Rule
  // references must already be resolved.
  explicit Analysis(const Grammar& g) : g_(g), rule_nullable_(g.rules.size(), false) {
    // Least fixpoint: a rule is nullable once its expression is with what is known so far.
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t r = 0; r < g.rules.size(); ++r) {
        if (!rule_nullable_[r] && nullable(g.rules[r].expr)) {
          rule_nullable_[r] = true;
          changed = true;
        }
      }
    }
  }

  // Tells whether the node can succeed without consuming input. Rule references read the table
  // instead of recursing, and the node tree is acyclic, so this terminates.
  bool nullable(uint32_t id) const {
    const Node& n = g_.nodes[id];
    switch (n.op) {
      case Op::Empty:
      case Op::Opt:
      case Op::Star:
      case Op::And:
      case Op::Not:
        return true;
      case Op::Char:
      case Op::Literal:
      case Op::Class:
      case Op::Any:
        return false;
      case Op::Ref:
        return rule_nullable_[n.a];
      case Op::Plus:
      case Op::Capture:
        return nullable(n.a);
      case Op::Recover:
        return nullable(n.a) || rule_nullable_[n.b];
      case Op::Seq:
        for (uint32_t i = 0; i < n.b; ++i)
          if (!nullable(g_.kids[n.a + i])) return false;
        return true;
      case Op::Choice:
        for (uint32_t i = 0; i < n.b; ++i)
          if (nullable(g_.kids[n.a + i])) return true;
        return false;
    }
    return false;
  }

  // Rules that may be called at the position where `id` starts, before anything is consumed.
  void first_calls(uint32_t id, std::vector<uint32_t>& out) const {
    const Node& n = g_.nodes[id];
    switch (n.op) {
      case Op::Ref:
        out.push_back(n.a);
        break;
      case Op::Recover:
        first_calls(n.a, out);
        out.push_back(n.b);
        break;
      case Op::Opt:
      case Op::Star:
      case Op::Plus:
      case Op::And:
      case Op::Not:
      case Op::Capture:
        first_calls(n.a, out);
        break;
      case Op::Seq:
        for (uint32_t i = 0; i < n.b; ++i) {
          first_calls(g_.kids[n.a + i], out);
          if (!nullable(g_.kids[n.a + i])) break;
        }
        break;
      case Op::Choice:
        for (uint32_t i = 0; i < n.b; ++i) first_calls(g_.kids[n.a + i], out);
        break;
      default:
        break;
    }
  }

  bool has_capture(uint32_t id) const {
    return any_node(g_, id, [](const Node& n) { return n.op == Op::Capture; });
  }

  // Every rule `id` may call, anywhere in it; `recovers` is set when it holds a recovery.
  void all_calls(uint32_t id, std::vector<uint32_t>& out, bool& recovers) const {
    const Node& n = g_.nodes[id];
    switch (n.op) {
      case Op::Ref:
        out.push_back(n.a);
        break;
      case Op::Recover:
        recovers = true;
        out.push_back(n.b);
        all_calls(n.a, out, recovers);
        break;
      case Op::Opt:
      case Op::Star:
      case Op::Plus:
      case Op::And:
      case Op::Not:
      case Op::Capture:
        all_calls(n.a, out, recovers);
        break;
      case Op::Seq:
      case Op::Choice:
        for (uint32_t i = 0; i < n.b; ++i) all_calls(g_.kids[n.a + i], out, recovers);
        break;
      default:
        break;
    }
  }

  // compile_grammar uses a false result to mark the rule as a token.
  bool has_calls(uint32_t id) const {
    return any_node(g_, id, [](const Node& n) { return n.op == Op::Ref || n.op == Op::Recover; });
  }

 private:
  const Grammar& g_;
  std::vector<bool> rule_nullable_;
};

// The first rule (by definition order) that can reach itself without consuming input.
std::optional<size_t> left_recursive_rule(const Grammar& g, const Analysis& an) {
  size_t count = g.rules.size();
  std::vector<std::vector<uint32_t>> edges(count);
  for (size_t r = 0; r < count; ++r) an.first_calls(g.rules[r].expr, edges[r]);
  for (size_t r = 0; r < count; ++r) {
    std::vector<bool> seen(count, false);
    std::vector<uint32_t> todo(edges[r]);
    while (!todo.empty()) {
      uint32_t x = todo.back();
      todo.pop_back();
      if (x == r) return r;
      if (seen[x]) continue;
      seen[x] = true;
      todo.insert(todo.end(), edges[x].begin(), edges[x].end());
    }
  }
  return std::nullopt;
}

// Fills RuleInfo::reach and RuleInfo::reusable.
void mark_reusable(Grammar& g, const Analysis& an) {
  size_t count = g.rules.size();
  std::vector<std::vector<uint32_t>> calls(count);
  std::vector<bool> recovers(count, false);
  for (size_t r = 0; r < count; ++r) {
    bool rec = false;
    an.all_calls(g.rules[r].expr, calls[r], rec);
    recovers[r] = rec;
  }
  for (size_t r = 0; r < count; ++r) {
    std::vector<bool> seen(count, false);
    std::vector<uint32_t> todo(calls[r]);
    bool recursive = false;
    bool recovery = recovers[r];
    seen[r] = true;
    g.rules[r].reach.push_back(static_cast<uint32_t>(r));
    while (!todo.empty()) {
      uint32_t x = todo.back();
      todo.pop_back();
      if (x == r) recursive = true;
      if (seen[x]) continue;
      seen[x] = true;
      g.rules[r].reach.push_back(x);
      recovery = recovery || recovers[x];
      todo.insert(todo.end(), calls[x].begin(), calls[x].end());
    }
    g.rules[r].reusable = !recursive && !recovery;
    g.rules[r].recursive = recursive;
  }
}

// Fills Node::det / Node::skip / Node::first and RuleInfo::det / RuleInfo::first. Recursion
// follows only first positions, which are acyclic once left recursion is ruled out.
class FirstSets {
 public:
  explicit FirstSets(Grammar& g)
      : g_(g), node_done_(g.nodes.size(), false), rule_done_(g.rules.size(), false) {
    for (uint32_t id = 0; id < g.nodes.size(); ++id) node(id);
    for (uint32_t r = 0; r < g.rules.size(); ++r) rule(r);
  }

 private:
  // det: the node fails unless the next byte is in set. skip: at a byte outside set, the node
  // matches empty and passes that byte on. Only these two cases store a set.
  struct Result {
    bool det = false;
    bool skip = false;
    ByteSet set;
  };

  Grammar& g_;
  std::vector<bool> node_done_;
  std::vector<bool> rule_done_;

  // first is only meaningful when det or skip is true, so the set is read only then.
  Result stored(bool det, bool skip, uint32_t first) const {
    Result r;
    r.det = det;
    r.skip = skip;
    if (det || skip) r.set = g_.sets[first];
    return r;
  }

  Result rule(uint32_t r) {
    if (!rule_done_[r]) {
      Result res = node(g_.rules[r].expr);
      rule_done_[r] = true;
      g_.rules[r].det = res.det;
      g_.rules[r].first = g_.nodes[g_.rules[r].expr].first;
    }
    // A call of a rule that matches empty still matches a rule: only `det` carries over.
    return stored(g_.rules[r].det, false, g_.rules[r].first);
  }

  static void merge(ByteSet& to, const ByteSet& from) {
    for (size_t w = 0; w < 4; ++w) to.bits[w] |= from.bits[w];
  }

  Result node(uint32_t id) {
    if (node_done_[id]) return stored(g_.nodes[id].det, g_.nodes[id].skip, g_.nodes[id].first);
    Node n = g_.nodes[id];
    Result res;
    switch (n.op) {
      case Op::Char:
        res.det = true;
        res.set.set(n.c);
        break;
      case Op::Literal:
        res.det = true;
        res.set.set(static_cast<unsigned char>(g_.pool[n.a]));
        break;
      case Op::Class:
        res.det = true;
        res.set = g_.sets[n.a];
        break;
      // The set covers the bytes 0x00–0x7F and 0xC2–0xF4, the bytes that can begin a well-formed
      // UTF-8 character.
      case Op::Any:
        res.det = true;
        for (unsigned c = 0; c < 0x80; ++c) res.set.set(static_cast<unsigned char>(c));
        for (unsigned c = 0xC2; c <= 0xF4; ++c) res.set.set(static_cast<unsigned char>(c));
        break;
      case Op::Ref:
        res = rule(n.a);
        break;
      case Op::Seq:
        // Leading parts that match empty at a byte outside their set pass the byte on.
        res.skip = n.b > 0;
        // Example: for "'a'? 'b'", the first part gives skip {a} and the second gives det {b}, so
        // the sequence is det with {a, b}.
        for (uint32_t i = 0; i < n.b; ++i) {
          Result part = node(g_.kids[n.a + i]);
          merge(res.set, part.set);
          if (part.det) {
            res.det = true;
            res.skip = false;
            break;
          }
          if (!part.skip) {
            res.skip = false;
            break;
          }
        }
        break;
      // The choice is det only if every alternative is det; its set is the union of theirs.
      case Op::Choice:
        res.det = true;
        for (uint32_t i = 0; i < n.b; ++i) {
          Result alt = node(g_.kids[n.a + i]);
          res.det = res.det && alt.det;
          merge(res.set, alt.set);
        }
        break;
      case Op::Opt:
      case Op::Star:
        res = node(n.a);
        // An optional body yields a skip with the body's set. For example, 'a'* gives skip {a}.
        res.skip = res.det || res.skip;
        res.det = false;
        break;
      case Op::Plus:
        res = node(n.a);
        break;
      case Op::Capture:
        // An empty capture still records where it matched.
        res = node(n.a);
        res.skip = false;
        break;
      // Empty, And, Not and Recover nodes are neither det nor skip.
      default:
        break;
    }
    // A set is appended only for det or skip nodes, and first becomes the new set's index.
    node_done_[id] = true;
    g_.nodes[id].det = res.det;
    g_.nodes[id].skip = res.skip;
    if (res.det || res.skip) {
      g_.nodes[id].first = static_cast<uint32_t>(g_.sets.size());
      g_.sets.push_back(res.set);
    }
    return res;
  }
};

void mark_scans(Grammar& g) {
  for (Node& n : g.nodes) {
    if (n.op != Op::Star && n.op != Op::Plus) continue;
    if (g.nodes[n.a].op == Op::Class) {
      n.run = true;
      continue;
    }
    const Node& body = g.nodes[n.a];
    if (body.op != Op::Seq || body.b < 2) continue;
    const Node& tail = g.nodes[g.kids[body.a + body.b - 1]];
    if (tail.op != Op::Any && tail.op != Op::Class) continue;
    ByteSet stop;
    bool ok = true;
    for (uint32_t i = 0; ok && i + 1 < body.b; ++i) {
      const Node& pred = g.nodes[g.kids[body.a + i]];
      const Node& inner = g.nodes[pred.a];
      ok = pred.op == Op::Not && inner.det;
      if (ok)
        for (size_t w = 0; w < 4; ++w) stop.bits[w] |= g.sets[inner.first].bits[w];
    }
    if (!ok) continue;
    n.scan = true;
    n.aux = static_cast<uint32_t>(g.sets.size());
    g.sets.push_back(stop);
  }
}

// For choices of at most 8 alternatives, one per bit of a byte, a 257-entry table starts at aux.
// Entry c has bit i set when alternative i may match at byte c, and a non-det alternative is set
// everywhere. Entry 256 has the non-det alternatives alone. For 'a' / 'b' / x?, entry 'a' is
// 0b101, 'b' is 0b110, and every other entry and 256 are 0b100.
void fill_alternatives(Grammar& g) {
  for (Node& n : g.nodes) {
    if (n.op != Op::Choice || n.b > 8) continue;
    n.aux = static_cast<uint32_t>(g.alternatives.size());
    // resize fills the new entries with zero, so the |= below starts from empty entries.
    g.alternatives.resize(g.alternatives.size() + 257);
    uint8_t* rows = g.alternatives.data() + n.aux;
    for (uint32_t i = 0; i < n.b; ++i) {
      const Node& alt = g.nodes[g.kids[n.a + i]];
      const uint8_t bit = static_cast<uint8_t>(1u << i);
      for (unsigned c = 0; c < 256; ++c)
        if (!alt.det || g.sets[alt.first].test(static_cast<unsigned char>(c))) rows[c] |= bit;
      if (!alt.det) rows[256] |= bit;
    }
  }
}

// Does nothing when log tests false. Otherwise the offset becomes a line and column.
void report(const Log& log, std::string_view text, size_t pos, const std::string& message,
            const std::string& rule) {
  if (!log) return;
  LineColumn lc = line_column(text, pos);
  log(lc.line, lc.column, message, rule);
}

}  // namespace

// Each stage reports the first problem it finds and returns nullptr. The stages run in order:
// read, name rules, resolve references, reject left recursion, then the analyses.
std::shared_ptr<Grammar> compile_grammar(std::string_view text, const Log& log) {
  auto g = std::make_shared<Grammar>();
  GrammarReader reader(text, *g);
  try {
    reader.read();
  } catch (const SyntaxError& e) {
    report(log, text, e.pos, "syntax error in grammar: " + e.message, "");
    return nullptr;
  }

  for (const RawRule& r : reader.rules) {
    // A duplicate is reported at the second definition's position.
    if (g->by_name.count(r.name)) {
      report(log, text, r.pos, "rule '" + r.name + "' is defined twice", r.name);
      return nullptr;
    }
    g->by_name.emplace(r.name, g->rules.size());
    RuleInfo info;
    info.expr = r.expr;
    info.source = r.source;
    info.has_error_message = r.error_message.has_value();
    if (r.error_message) info.error_message = *r.error_message;
    g->rules.push_back(std::move(info));
  }

  for (const PendingRef& ref : reader.refs) {
    auto it = g->by_name.find(ref.name);
    if (it == g->by_name.end()) {
      std::string what = ref.label ? "label '" + ref.name + "' is not a rule"
                                   : "undefined rule '" + ref.name + "'";
      report(log, text, ref.pos, what, ref.name);
      return nullptr;
    }
    // Ref nodes receive the rule index in a; Recover nodes receive their label's rule index in b.
    Node& n = g->nodes[ref.node];
    (ref.label ? n.b : n.a) = static_cast<uint32_t>(it->second);
  }

  // Needs every reference resolved, because nullable() indexes the rule table through n.a and n.b.
  Analysis an(*g);
  if (auto r = left_recursive_rule(*g, an)) {
    const RawRule& raw = reader.rules[*r];
    report(log, text, raw.pos, "left recursion in rule '" + raw.name + "'", raw.name);
    return nullptr;
  }

  g->definitions.resize(g->rules.size());
  for (size_t r = 0; r < g->rules.size(); ++r) {
    Definition& d = g->definitions[r];
    d.name = reader.rules[r].name;
    d.ignored = reader.rules[r].ignored;
    // A raw pointer into the grammar that g owns.
    d.grammar = g.get();
    d.index = r;
    RuleInfo& info = g->rules[r];
    info.token = !an.has_calls(info.expr);
    info.has_capture = an.has_capture(info.expr);
    info.choice = g->nodes[info.expr].op == Op::Choice;
    // The "<name>" item is appended after all items from reading, one per rule in definition
    // order.
    info.item = static_cast<uint32_t>(g->items.size());
    g->items.push_back("<" + d.name + ">");
  }
  mark_reusable(*g, an);
  FirstSets first_sets(*g);
  mark_scans(*g);
  // The step is chosen in this priority: Char, Class, Run, Ref (QuickRef when the node has a set),
  // then Quick. Other nodes keep the step they had.
  for (Node& n : g->nodes) {
    n.quick = n.det || n.skip ? n.first : kNoSet;
    if (n.op == Op::Char)
      n.step = Step::Char;
    else if (n.op == Op::Class)
      n.step = Step::Class;
    else if (n.run)
      n.step = Step::Run;
    else if (n.op == Op::Ref)
      n.step = n.quick != kNoSet ? Step::QuickRef : Step::Ref;
    else if (n.quick != kNoSet)
      n.step = Step::Quick;
  }
  // One 256-entry row per set. It must be built after FirstSets and mark_scans, since both append
  // sets.
  g->set_bytes.resize(g->sets.size() * 256);
  for (size_t i = 0; i < g->sets.size(); ++i)
    for (unsigned c = 0; c < 256; ++c) g->set_bytes[i * 256 + c] = g->sets[i].test(c);
  fill_alternatives(*g);
  // The first rule defined is the start rule.
  g->start = 0;
  return g;
}

}  // namespace peg
