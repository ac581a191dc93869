// What the syntax passes written by peg/emit_syntax.cpp run on: the flat tree they build and
// the state of one pass. A syntax pass keeps every byte of its text in the tree: each rule
// match is a node, the bytes a rule matches outside its rule calls are Token leaves, and on
// text the grammar refuses, the parts that fail are Error nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "peg/depth.h"
#include "peg/text.h"

namespace peg::syntax {

inline constexpr size_t kFail = static_cast<size_t>(-1);
inline constexpr uint32_t kNoNode = static_cast<uint32_t>(-1);

// One node of a tree in preorder. Its descendants are the nodes after it up to `next`.
// Trivial, so that room for nodes is not written before they are (see Nodes).
struct Node {
  uint32_t begin;
  uint32_t end;  // just past the last byte
  uint32_t parent;
  uint32_t next;
  uint16_t kind;
};

// The nodes of a tree: an array that grows like a vector but leaves the room it reserves
// untouched (a 1 MB profile has a million nodes: zeroing room for them first cost more page
// faults than the pass itself).
class Nodes {
 public:
  Nodes() = default;
  Nodes(std::initializer_list<Node> nodes) {
    for (const Node& n : nodes) push_back(n);
  }
  Nodes(Nodes&&) noexcept = default;
  Nodes& operator=(Nodes&&) noexcept = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Node& operator[](size_t i) { return data_[i]; }
  const Node& operator[](size_t i) const { return data_[i]; }
  Node& back() { return data_[size_ - 1]; }
  const Node* begin() const { return data_.get(); }
  const Node* end() const { return data_.get() + size_; }

  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    auto bigger = std::make_unique_for_overwrite<Node[]>(capacity);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(Node));
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  [[gnu::always_inline]] void push_back(const Node& n) {
    if (size_ == capacity_) reserve(capacity_ ? 2 * capacity_ : 16);
    data_[size_++] = n;
  }
  void resize_down(size_t size) { size_ = size < size_ ? size : size_; }
  // Takes back room that resize_down dropped, as it was left.
  void resize_up(size_t size) { size_ = size; }

 private:
  std::unique_ptr<Node[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

enum class IssueKind : uint8_t {
  Missing,     // a recovery label's expression matched: what the rule needed is missing
  Unclosed,    // a declared closer of a rule is missing
  Unexpected,  // text that no rule takes
  TooDeep,     // the depth guard tripped
};

// A syntax error the pass met. `rule`: the label rule (Missing), the rule whose closer is
// missing (Unclosed), the rule that failed (Unexpected, TooDeep).
struct Issue {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t rule = 0;
  IssueKind kind = IssueKind::Unexpected;
  uint32_t node = 0;  // the Error node it belongs to
};

// Rule frames a failed attempt of a recursive rule takes before it is remembered (see
// State::dead).
inline constexpr size_t kCostlyAttempt = 16;

struct Tree {
  Nodes nodes;
  std::vector<Issue> issues;
  // The whole text matched the grammar as written: no recovery made, and the tree is the
  // one plain matching gives.
  bool clean = false;
};

// Thrown when the depth guard trips, and in the strict pass when a recovery would be needed.
struct TooDeep {
  size_t pos;
  uint32_t rule;
};
struct NeedsRecovery {};

// The last attempt of a rule at one place in the strict pass, which the pass may make again
// at the same place (an integer inside each form of a number, the blanks before an operator
// that is not there). Its nodes are not copied aside: a later attempt takes them from where
// they still lie past the end of the tree, when nothing has been pushed since.
struct Memo {
  size_t pos = kFail;
  size_t end = kFail;
  size_t calls = 0;   // rule frames the attempt opened
  size_t pushes = 0;  // State::pushes when its nodes were written
  uint32_t at = 0;    // its first node
  uint32_t count = 0;
  bool silent = false;
};

// The state of one pass over a text. The generated rule functions push a node on entry,
// fill in its end on success and cut the vector back on failure.
struct State {
  State(std::string_view text, bool recovering, size_t rules)
      : s(reinterpret_cast<const unsigned char*>(text.data())),
        n(text.size()),
        text(text),
        recovering(recovering),
        memos(recovering ? 0 : rules) {
    // A profile has about one node per byte.
    nodes.reserve(text.size() + text.size() / 4 + 16);
  }

  const unsigned char* s;
  size_t n;
  std::string_view text;
  // Strict (false): the grammar as written, and the pass gives up at the first recovery.
  bool recovering;
  Nodes nodes;
  std::vector<Issue> issues;
  uint32_t current = kNoNode;  // the innermost rule node open
  size_t depth = 0;
  int silent = 0;  // inside a predicate: nothing it pushes is kept
  const char* floor = stack_floor();
  size_t calls = 0;   // rule frames opened
  size_t pushes = 0;  // nodes pushed
  // Costly failed attempts of recursive rules, by rule, position and silence: an attempt
  // fails the same way wherever it is made again, so it is not made again (without this,
  // nested objects that fail deep inside are retried twice per level: exponential time).
  std::unordered_set<uint64_t> dead;
  // By rule, in the strict pass only (where a rule leaves no issues behind).
  std::vector<Memo> memos;

  static uint64_t dead_key(uint32_t rule, size_t pos, bool silent) {
    return (static_cast<uint64_t>(pos) << 17) | (uint64_t{rule} << 1) | (silent ? 1 : 0);
  }
  bool is_dead(uint32_t rule, size_t pos) const {
    return !dead.empty() && dead.count(dead_key(rule, pos, silent > 0)) != 0;
  }
  size_t remember(uint32_t rule, size_t pos, size_t calls_before, size_t end) {
    if (end == kFail && calls - calls_before >= kCostlyAttempt)
      dead.insert(dead_key(rule, pos, silent > 0));
    return end;
  }

  // Whether the last attempt of `rule` was at `pos` and may be replayed: `height` is the most
  // rule frames the rule nests, so that replaying never passes over a depth guard that
  // matching would trip. Never in the recovering pass, which makes no Memo.
  template <bool recovering_pass>
  [[gnu::always_inline]] bool replays(uint32_t rule, size_t pos, size_t height) const {
    if constexpr (recovering_pass) return false;
    const Memo& m = memos[rule];
    return m.pos == pos && m.silent == (silent > 0) && depth + height <= kDepthLimit &&
           (m.count == 0 || (m.pushes == pushes && m.at >= nodes.size()));
  }

  // The last attempt of `rule` made again: its nodes moved to the end of the tree under the
  // current node, and its end. Writing them counts as a push, so that no other attempt takes
  // nodes this one wrote over.
  size_t replay(uint32_t rule) {
    Memo& m = memos[rule];
    calls += m.calls;
    if (m.count) {
      const auto at = static_cast<uint32_t>(nodes.size());
      nodes.resize_up(at + m.count);
      if (m.at != at) {
        for (uint32_t i = 0; i < m.count; ++i) {
          Node x = nodes[m.at + i];
          x.parent = x.parent - m.at + at;
          x.next = x.next - m.at + at;
          nodes[at + i] = x;
        }
      }
      nodes[at].parent = current;
      m.at = at;
      m.pushes = ++pushes;
    }
    return m.end;
  }

  // Remembers the attempt of `rule` at `pos` that ended at `end` (kFail: failed) and pushed the
  // nodes from `at` on, having opened rule frames since `calls_before`; in the strict pass only.
  template <bool recovering_pass>
  [[gnu::always_inline]] size_t keep(uint32_t rule, size_t pos, size_t calls_before, size_t at,
                                     size_t end) {
    if constexpr (recovering_pass) return end;
    Memo& m = memos[rule];
    m.pos = pos;
    m.end = end;
    m.calls = calls - calls_before;
    m.pushes = pushes;
    m.at = static_cast<uint32_t>(at);
    m.count = static_cast<uint32_t>(end == kFail ? 0 : nodes.size() - at);
    m.silent = silent > 0;
    return end;
  }

  [[noreturn, gnu::noinline, gnu::cold]] static void too_deep(size_t pos, uint32_t rule) {
    throw TooDeep{pos, rule};
  }

  [[gnu::always_inline]] uint32_t open(uint16_t kind, size_t pos, uint32_t rule) {
    if (depth >= kDepthLimit || stack_exhausted(floor)) too_deep(pos, rule);
    ++depth;
    ++calls;
    ++pushes;
    const auto at = static_cast<uint32_t>(nodes.size());
    nodes.push_back(Node{static_cast<uint32_t>(pos), static_cast<uint32_t>(pos), current, 0, kind});
    current = at;
    return at;
  }

  [[gnu::always_inline]] size_t close(uint32_t at, size_t end) {
    --depth;
    current = nodes[at].parent;
    if (end == kFail) {
      truncate(at);
      return kFail;
    }
    nodes[at].end = static_cast<uint32_t>(end);
    nodes[at].next = static_cast<uint32_t>(nodes.size());
    return end;
  }

  // A leaf of `kind` over [b, e) under the current node.
  void leaf(uint16_t kind, size_t b, size_t e) {
    ++pushes;
    const auto at = static_cast<uint32_t>(nodes.size());
    nodes.push_back(
        Node{static_cast<uint32_t>(b), static_cast<uint32_t>(e), current, at + 1, kind});
  }

  // Bytes a rule matched itself: joined to a Token just before them under the same node.
  size_t token(uint16_t kind, size_t b, size_t e) {
    if (!nodes.empty()) {
      Node& last = nodes.back();
      if (last.kind == kind && last.end == b && last.parent == current) {
        last.end = static_cast<uint32_t>(e);
        return e;
      }
    }
    leaf(kind, b, e);
    return e;
  }

  // Drops the nodes from `mark` on, and the issues that belong to them.
  void truncate(size_t mark) {
    if (nodes.size() <= mark) return;
    nodes.resize_down(mark);
    while (!issues.empty() && issues.back().node >= mark) issues.pop_back();
  }

  // An issue of the Error node `node`.
  void issue(IssueKind kind, size_t b, size_t e, uint32_t rule, uint32_t node) {
    issues.push_back(Issue{static_cast<uint32_t>(b), static_cast<uint32_t>(e), rule, kind, node});
  }

  // Where a missing closer goes: before the trivia nodes of kind `trivia` that end the current
  // node's children at `pos` (so that a line break after an unclosed list starts the next
  // item, not the list's tail). Those nodes are dropped; the text they held is matched again.
  size_t before_trivia(uint16_t trivia, size_t pos) {
    while (nodes.size() > size_t{current} + 1) {
      uint32_t child = static_cast<uint32_t>(nodes.size() - 1);
      while (nodes[child].parent != current) child = nodes[child].parent;
      const Node& c = nodes[child];
      if (c.kind != trivia || c.end != pos || c.begin == pos) break;
      pos = c.begin;
      truncate(child);
    }
    return pos;
  }

  // What the recovering pass puts where something the rule needs is missing at `pos`: a
  // zero-width Error of kind `error`, before trailing trivia (unless `trivia` is `error`).
  size_t missing(uint16_t error, uint16_t trivia, size_t pos, uint32_t rule, IssueKind kind) {
    const size_t at = trivia == error ? pos : before_trivia(trivia, pos);
    leaf(error, at, at);
    issue(kind, at, at, rule, static_cast<uint32_t>(nodes.size() - 1));
    return at;
  }

  // Whether the bytes of `trivia` (the bytes whose entry in `sets` has `bit`) just before
  // `pos` hold a line break.
  bool after_line_break(const uint8_t* sets, uint8_t bit, size_t pos) const {
    for (; pos > 0 && (sets[s[pos - 1]] & bit); --pos)
      if (s[pos - 1] == '\n' || s[pos - 1] == '\r') return true;
    return false;
  }

  bool literal(size_t pos, const char* lit, size_t len) const {
    return n - pos >= len && std::memcmp(s + pos, lit, len) == 0;
  }

  size_t any(size_t pos) const { return pos < n ? utf8_length(s + pos, n - pos) : 0; }
};

// The tree of the whole of `text`: the strict pass, and when it does not match the whole
// text, the recovering pass. What neither explains (the start rule failed, or nesting too
// deep) is an Error under a node of the start rule, so that every byte stays in the tree.
template <template <bool> class Pass, bool recovering>
size_t start_pass(State& st) {
  Pass<recovering> pass{std::move(st)};
  const size_t end = pass.start(0);
  st = std::move(pass.st);
  return end;
}

template <template <bool> class Pass>
Tree run(std::string_view text, uint32_t start, uint16_t error) {
  const auto n = static_cast<uint32_t>(text.size());
  auto whole = [&](Issue issue) {
    Tree t;
    t.nodes = {Node{0, n, kNoNode, 2, static_cast<uint16_t>(start)}, Node{0, n, 0, 2, error}};
    t.issues.push_back(issue);
    return t;
  };
  for (const bool recovering : {false, true}) {
    State st(text, recovering, Pass<false>::kRules);
    size_t end = kFail;
    try {
      end = recovering ? start_pass<Pass, true>(st) : start_pass<Pass, false>(st);
    } catch (const NeedsRecovery&) {
      continue;
    } catch (const TooDeep& e) {
      return whole(Issue{static_cast<uint32_t>(e.pos), static_cast<uint32_t>(e.pos), e.rule,
                         IssueKind::TooDeep, 1});
    }
    if (!recovering && end != n) continue;
    if (end == kFail) return whole(Issue{0, n, start, IssueKind::Unexpected, 1});
    Tree t{std::move(st.nodes), std::move(st.issues), !recovering};
    if (end < n) {
      t.nodes.push_back(Node{static_cast<uint32_t>(end), n, 0, 0, error});
      t.issues.push_back(Issue{static_cast<uint32_t>(end), n, start, IssueKind::Unexpected,
                               static_cast<uint32_t>(t.nodes.size() - 1)});
      t.nodes[0].end = n;
      t.nodes[0].next = t.nodes.back().next = static_cast<uint32_t>(t.nodes.size());
    }
    return t;
  }
  return {};
}

}  // namespace peg::syntax
