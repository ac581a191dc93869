// The matcher: runs a compiled grammar over a byte range, calls actions, reports errors.
#include <algorithm>
#include <cstring>

#include "peg/depth.h"
#include "peg/grammar.h"
#include "peg/memo.h"
#include "peg/text.h"

namespace peg {
namespace {

constexpr size_t kFail = static_cast<size_t>(-1);
constexpr uint32_t kNone = static_cast<uint32_t>(-1);

// Thrown when the depth guard trips; caught by run_parse, which reports it.
struct TooDeep {
  size_t pos;
  uint32_t rule;
};

// The values of the matches in progress. Slots above the top are kept empty, so stacking an
// empty value (a rule without action and without values) is just a step of the top.
class ValueStack {
 public:
  size_t size() const { return top_; }
  std::any* data() { return slots_.data(); }
  std::any& back() { return slots_[top_ - 1]; }
  std::any& operator[](size_t i) { return slots_[i]; }
  void push_empty() {
    if (top_ == slots_.size()) grow();
    ++top_;
  }
  void push(const std::any& v) {
    if (top_ == slots_.size()) grow();
    slots_[top_++] = v;
  }
  void push(std::any&& v) {
    if (top_ == slots_.size()) grow();
    slots_[top_++] = std::move(v);
  }
  void truncate(size_t mark) {
    while (top_ > mark) slots_[--top_].reset();
  }

 private:
  [[gnu::noinline]] void grow() { slots_.resize(std::max<size_t>(64, 2 * slots_.size())); }

  std::vector<std::any> slots_;
  size_t top_ = 0;
};

struct Frame {
  bool captured = false;
  size_t cap_begin = 0;
  size_t cap_end = 0;
};

struct Message {
  bool set = false;
  size_t pos = 0;
  std::string text;  // may hold %t
  std::string rule;
};

// Two modes. The fast pass (Diag false) runs actions, reports, and skips attempts that the
// first-byte sets prove would fail; it tracks only the farthest failure position. The
// diagnostic pass (Diag true) follows the same path without actions, reports or skipping,
// to collect what was expected at the farthest failure for the generic message.
template <bool Diag>
class Matcher {
 public:
  Matcher(const Grammar& g, std::string_view text, std::any& user, const Log* log)
      : g_(g),
        nodes_(g.nodes.data()),
        kids_(g.kids.data()),
        sets_(g.sets.data()),
        set_bytes_(g.set_bytes.data()),
        alternatives_(g.alternatives.data()),
        s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        text_(text),
        user_(user),
        log_(log && *log ? log : nullptr),
        reports_(text, log_) {
    sv_.ss = text.data();
    kind_.assign(g.rules.size(), Call::Enter);
    if constexpr (!Diag) memo_.resize(g.rules.size());
    for (size_t r = 0; r < g.rules.size(); ++r) {
      const RuleInfo& info = g.rules[r];
      const Definition& d = g.definitions[r];
      hot_.push_back(Hot{info.expr, info.choice, info.has_capture, d.ignored, bool(d.action)});
      // A plain function is called directly, not through the std::function around it.
      const PlainAction* plain = d.action.template target<PlainAction>();
      plain_.push_back(plain ? *plain : nullptr);
      bool reusable = info.reusable, remembered = info.recursive;
      for (uint32_t x : info.reach) {
        const Definition& c = g.definitions[x];
        reusable = reusable && (!c.action || c.pure);
        remembered = remembered && (!c.action || c.pure || c.effect_free);
      }
      // A terminal-only rule without action is matched again faster than it is looked up
      // (1 MB profile, no actions: 462M instructions with it reused, 455M without).
      if (!Diag && info.token && !d.action && !info.has_capture)
        kind_[r] = Call::Flat;
      else if (!Diag && reusable && !(info.token && !d.action))
        kind_[r] = Call::Reuse;
      else if (remembered)
        kind_[r] = Call::Guarded;
      else if (info.has_capture)
        kind_[r] = Call::Capture;
    }
  }

  // The diagnostic pass: farthest failure position, its rule and what was expected there.
  Farthest diagnose(size_t rule) {
    try {
      call(static_cast<uint32_t>(rule), 0);
    } catch (const TooDeep&) {
    }
    return std::move(ff_);
  }

  bool run(size_t rule, std::any& value) {
    size_t end;
    try {
      end = call(static_cast<uint32_t>(rule), 0);
    } catch (const TooDeep& e) {
      Message m{true, e.pos, "nesting too deep", g_.definitions[e.rule].name};
      report(m);
      return false;
    }
    if (end == n_) {
      if (recovered_) return false;
      // An ignored start rule leaves no value.
      value = stack_.size() ? std::move(stack_.back()) : std::any();
      return true;
    }
    if (end != kFail && (!ff_.valid || ff_.pos < end))
      pending_ = Message{true, end, "expected end of input", g_.definitions[rule].name};
    if (pending_.set) {
      report(pending_);
    } else if (log_ && (!reports_.reported() || (ff_.valid && ff_.pos > reports_.last()))) {
      std::any none;
      Matcher<true> diag(g_, text_, none, nullptr);
      auto ex = diag.diagnose(rule);
      Message m{true, ex.valid ? ex.pos : 0, generic_message(ex.valid ? ex.pos : 0, ex.items),
                ex.rule == kNone ? std::string() : g_.definitions[ex.rule].name};
      report(m);
    }
    return false;
  }

 private:
  const Grammar& g_;
  // The grammar's tables, read on every step.
  const Node* nodes_;
  const uint32_t* kids_;
  const ByteSet* sets_;
  const uint8_t* set_bytes_;
  const uint8_t* alternatives_;

  bool in(uint32_t set, unsigned char c) const { return set_bytes_[size_t{set} * 256 + c]; }
  const unsigned char* s_;
  size_t n_;
  std::string_view text_;
  std::any& user_;
  const Log* log_;
  Reporter reports_;

  ValueStack stack_;
  SemanticValues sv_;
  size_t depth_ = 0;
  // A rule call that would start below it fails as nested too deep: the stack under it is
  // kept for the frames of the last rules entered and for what runs after the failure.
  const char* floor_ = stack_floor();
  Frame cap_;               // the first `< >` of the rule being matched
  size_t alt_ = 0;          // alternative taken by the last choice that matched
  uint32_t rule_ = kNone;   // innermost rule being matched
  uint32_t token_ = kNone;  // outermost terminal-only rule being matched
  int silent_ = 0;          // inside a predicate or a label: failures are not recorded
  bool recovered_ = false;

  Farthest ff_;

  // How each rule is called. Enter: a rule frame. Capture: a rule frame that also keeps the
  // rule's own `< >`. Flat: terminal-only, no action, no capture: matched in place, without a
  // rule frame. Reuse: its last match is kept (see RuleInfo::reusable). Guarded: recursive,
  // its costly failures are remembered (see DeadEnd).
  enum class Call : uint8_t { Enter, Capture, Flat, Reuse, Guarded };
  std::vector<Call> kind_;
  // What a rule call needs of RuleInfo and Definition, packed.
  struct Hot {
    uint32_t expr = 0;
    bool choice = false;
    bool capture = false;
    bool ignored = false;
    bool action = false;
  };
  std::vector<Hot> hot_;
  using PlainAction = std::any (*)(SemanticValues&, std::any&);
  std::vector<PlainAction> plain_;  // by rule: the action when it is a plain function

  // The last match of each rule whose matches may be reused (see RuleInfo::reusable).
  struct Memo {
    // Calls and reuses so far. Keeping the last match costs every call; a rule that is seldom
    // tried twice at one place is matched plainly once it has shown so (a reuse gives the
    // same result as a match, so this changes nothing but speed).
    uint32_t tries = 0;
    uint32_t hits = 0;
    size_t pos = kFail;  // where it was tried; kFail: not yet
    size_t end = 0;
    bool silent = false;  // tried while failures were not recorded
    bool ff_valid = false;
    size_t ff_pos = 0;  // the farthest failure recorded inside
    std::any value;
  };
  std::vector<Memo> memo_;

  // The farthest failure, cost and nesting before each attempt in progress.
  struct Attempt {
    bool valid = false;
    size_t pos = 0;
    uint32_t rule = kNone;
    size_t calls = 0;
    size_t labels = 0;
    size_t recoveries = 0;
  };
  DeadEnds<Message> dead_{g_.rules.size()};
  std::vector<Attempt> attempts_;
  size_t attempt_top_ = 0;
  // What was expected before each attempt in progress (diagnostic pass only).
  std::vector<std::vector<uint32_t>> attempt_items_;
  size_t calls_ = 0;       // rule frames entered
  size_t labels_ = 0;      // recovery labels tried where failures are recorded
  size_t recoveries_ = 0;  // recoveries made there

  Message pending_;

  // A terminal failed at `pos`.
  void expected(size_t pos, uint32_t item) {
    if (silent_) return;
    if constexpr (!Diag) {
      (void)item;
      if (!ff_.valid || pos > ff_.pos) {
        ff_.valid = true;
        ff_.pos = pos;
      }
      return;
    }
    if (!ff_.valid || pos > ff_.pos) {
      ff_.valid = true;
      ff_.pos = pos;
      ff_.rule = rule_;
      ff_.items.clear();
    } else if (pos < ff_.pos) {
      return;
    }
    if (token_ != kNone) item = g_.rules[token_].item;
    for (uint32_t x : ff_.items)
      if (x == item) return;
    ff_.items.push_back(item);
  }

  std::string generic_message(size_t pos, const std::vector<uint32_t>& items) const {
    std::vector<std::string_view> texts;
    for (uint32_t x : items) texts.push_back(g_.items[x]);
    return syntax_error_message(text_, pos, texts);
  }

  void report(const Message& m) {
    if constexpr (Diag) return;
    reports_.report(m.pos, m.text, m.rule);
  }

  void truncate(size_t mark) { stack_.truncate(mark); }

  [[noreturn, gnu::noinline, gnu::cold]] void too_deep(size_t pos, uint32_t r) {
    throw TooDeep{pos, r};
  }

  [[gnu::always_inline]] size_t call(uint32_t r, size_t pos) {
    switch (kind_[r]) {
      case Call::Flat:
        return flat(r, pos);
      case Call::Reuse:
        if (!recovered_) return reuse(r, pos);
        return enter(r, pos);
      case Call::Guarded:
        return guarded(r, pos);
      case Call::Capture:
        return enter_rule<true>(r, pos);
      case Call::Enter:
        break;
    }
    return enter_rule<false>(r, pos);
  }

  // A recursive rule call that remembers costly failures (see DeadEnds). Its frame is paid
  // once per nesting level, so the bookkeeping lives in the calls it makes.
  [[gnu::noinline]] size_t guarded(uint32_t r, size_t pos) {
    if (dead_.tried(r, pos)) return measured(r, pos);
    const size_t calls = calls_;
    const size_t end = enter(r, pos);
    if (end == kFail && calls_ - calls >= kCostlyAttempt) dead_.note_tried(r, pos);
    return end;
  }

  [[gnu::noinline]] size_t measured(uint32_t r, size_t pos) {
    if (replayed(r, pos)) return kFail;
    begin_attempt();
    const size_t end = enter(r, pos);
    end_attempt(r, pos, end);
    return end;
  }

  [[gnu::noinline]] bool replayed(uint32_t r, size_t pos) {
    return dead_.replay(r, pos, silent_ > 0, depth_,
                        {recovered_, recoveries_, labels_, pending_, ff_});
  }

  // The attempt is measured on its own, then folded into what came before. The records of
  // attempts in progress live in a vector that only grows.
  [[gnu::always_inline]] void begin_attempt() {
    if (attempt_top_ == attempts_.size()) attempts_.emplace_back();
    Attempt& a = attempts_[attempt_top_++];
    a = Attempt{ff_.valid, ff_.pos, ff_.rule, calls_, labels_, recoveries_};
    if constexpr (Diag) {
      attempt_items_.emplace_back();
      attempt_items_.back().swap(ff_.items);
    }
    ff_.valid = false;
    ff_.rule = kNone;
  }

  [[gnu::always_inline]] void end_attempt(uint32_t r, size_t pos, size_t end) {
    const Attempt& outer = attempts_[--attempt_top_];
    const bool recovered = recoveries_ != outer.recoveries;
    if (end == kFail && calls_ - outer.calls >= kCostlyAttempt)
      remember(r, pos, recovered, labels_ != outer.labels);
    if constexpr (!Diag) {
      // A recovery inside cleared the farthest failure: what came before it is gone. The
      // fast pass tracks only the farthest position.
      if (!recovered && outer.valid && (!ff_.valid || outer.pos > ff_.pos)) {
        ff_.valid = true;
        ff_.pos = outer.pos;
      }
    } else {
      fold_attempt(outer, recovered);
    }
  }

  [[gnu::noinline]] void remember(uint32_t r, size_t pos, bool recovered, bool labelled) {
    dead_.remember(r, pos,
                   DeadEnd<Message>{silent_ > 0, depth_, ff_, recovered, labelled,
                                    labelled ? pending_ : Message{}});
  }

  [[gnu::noinline]] void fold_attempt(const Attempt& outer, bool recovered) {
    std::vector<uint32_t> outer_items;
    outer_items.swap(attempt_items_.back());
    attempt_items_.pop_back();
    if (recovered) return;
    Farthest inner = std::move(ff_);
    ff_ = Farthest{outer.valid, outer.pos, outer.rule, std::move(outer_items)};
    absorb(ff_, inner);
  }

  // A terminal-only rule stacks no values, sets no capture of its caller and calls no rule,
  // so all a call adds is the depth check and its empty value (1 MB profile, no actions:
  // 455M instructions with a rule frame, 442M without).
  [[gnu::noinline]] size_t flat(uint32_t r, size_t pos) {
    if (depth_ >= kDepthLimit) too_deep(pos, r);
    const Hot h = hot_[r];
    size_t end = h.choice ? choice(nodes_[h.expr], pos) : sub(h.expr, pos);
    if (end != kFail && !h.ignored) stack_.push_empty();
    return end;
  }

  // A reusable rule tried again where it was last tried gives the same result, value and
  // farthest failure: its actions are pure, it reaches no recovery, and a rule that cannot
  // reach itself nests at most rules.size() calls, so away from the depth limit a rerun
  // could not trip the guard either.
  [[gnu::noinline]] size_t reuse(uint32_t r, size_t pos) {
    Memo& m = memo_[r];
    const bool ignored = hot_[r].ignored;
    if (reuse_does_not_pay(++m.tries, m.hits))
      kind_[r] = hot_[r].capture ? Call::Capture : Call::Enter;
    if (m.pos == pos && (!m.silent || silent_) && depth_ + g_.rules.size() < kDepthLimit) {
      ++m.hits;
      if (m.ff_valid) expected(m.ff_pos, 0);
      if (m.end == kFail) return kFail;
      if (!ignored) stack_.push(m.value);
      return m.end;
    }
    const bool outer_valid = ff_.valid;
    const size_t outer_pos = ff_.pos;
    ff_.valid = false;
    const size_t end = enter(r, pos);
    m.pos = pos;
    m.end = end;
    m.silent = silent_ > 0;
    m.ff_valid = ff_.valid;
    m.ff_pos = ff_.pos;
    if (end != kFail && !ignored) m.value = stack_.back();
    if (outer_valid && (!ff_.valid || outer_pos > ff_.pos)) {
      ff_.valid = true;
      ff_.pos = outer_pos;
    }
    return end;
  }

  // Kept small and free of address-taken locals: its frame is paid once per nesting level.
  size_t enter(uint32_t r, size_t pos) {
    if (hot_[r].capture) return enter_rule<true>(r, pos);
    return enter_rule<false>(r, pos);
  }

  // Only a `< >` of the rule's own expression writes the capture (Cap): other rules leave it
  // as they found it.
  template <bool Cap>
  size_t enter_rule(uint32_t r, size_t pos) {
    // The diagnostic pass enters the calls the fast pass skipped, at most one chain of first
    // positions (one call per rule) deeper.
    if (depth_ >= (Diag ? kDepthLimit + g_.rules.size() : kDepthLimit) || stack_exhausted(floor_))
      too_deep(pos, r);
    ++depth_;
    ++calls_;
    const Hot h = hot_[r];
    size_t base = stack_.size();
    Frame outer_cap = cap_;
    if constexpr (Cap) cap_.captured = false;
    uint32_t outer_rule = rule_;
    uint32_t outer_token = token_;
    if constexpr (Diag) {
      rule_ = r;
      if (g_.rules[r].token && token_ == kNone) token_ = r;
    }
    size_t end = h.choice ? choice(nodes_[h.expr], pos) : match(h.expr, pos);
    Frame own_cap = cap_;
    if constexpr (Cap) cap_ = outer_cap;
    if constexpr (Diag) {
      rule_ = outer_rule;
      token_ = outer_token;
    }
    --depth_;
    if (end == kFail) {
      truncate(base);
      return kFail;
    }
    if (h.ignored) {
      truncate(base);
    } else if (!Diag && h.action && !recovered_) {
      act<Cap>(r, base, pos, end, own_cap, h.choice ? alt_ : 0);
    } else if (stack_.size() > base) {
      truncate(base + 1);
    } else {
      stack_.push_empty();
    }
    return end;
  }

  // Hands the values of a match to its rule's action and stacks the result in their place.
  template <bool Cap>
  [[gnu::noinline]] void act(uint32_t r, size_t base, size_t pos, size_t end, const Frame& cap,
                             size_t alt) {
    sv_.values = std::span<std::any>(stack_.data() + base, stack_.size() - base);
    sv_.matched = std::string_view(text_.data() + pos, end - pos);
    sv_.captured = Cap && cap.captured
                       ? std::string_view(text_.data() + cap.cap_begin, cap.cap_end - cap.cap_begin)
                       : sv_.matched;
    sv_.alternative = alt;
    const PlainAction plain = plain_[r];
    std::any result = plain ? plain(sv_, user_) : g_.definitions[r].action(sv_, user_);
    if (stack_.size() > base) {
      stack_[base] = std::move(result);
      truncate(base + 1);
    } else {
      stack_.push(std::move(result));
    }
  }

  size_t choice(const Node& n, size_t pos) {
    if (!Diag && n.aux != kNoSet) return some_alternatives(n, pos);
    const size_t mark = stack_.size();
    const bool cap = cap_.captured;
    for (uint32_t i = 0; i < n.b; ++i) {
      const size_t e = alternative(n, i, pos, mark, cap);
      if (e != kFail) return e;
    }
    return kFail;
  }

  // A choice that tries only the alternatives that may match at this byte. Each one passed
  // over would have failed here at once: its failure is recorded in its turn.
  size_t some_alternatives(const Node& n, size_t pos) {
    unsigned todo = alternatives_[n.aux + (pos < n_ ? s_[pos] : 256u)];
    const size_t mark = stack_.size();
    const bool cap = cap_.captured;
    uint32_t next = 0;
    for (; todo; todo &= todo - 1) {
      const uint32_t i = static_cast<uint32_t>(__builtin_ctz(todo));
      if (i != next) expected(pos, 0);
      const size_t e = alternative(n, i, pos, mark, cap);
      if (e != kFail) return e;
      next = i + 1;
    }
    if (next != n.b) expected(pos, 0);
    return kFail;
  }

  // Alternative `i` of choice `n`; when it fails, what it stacked and captured is dropped.
  [[gnu::always_inline]] size_t alternative(const Node& n, uint32_t i, size_t pos, size_t mark,
                                            bool cap) {
    const size_t e = sub(kids_[n.a + i], pos);
    if (e != kFail) {
      alt_ = i;
      return e;
    }
    truncate(mark);
    cap_.captured = cap;
    return kFail;
  }

  // match() with the cheap cases done in place: single-byte terminals, and attempts that
  // cannot start at this byte.
  [[gnu::always_inline]] size_t sub(uint32_t id, size_t pos) {
    const Node& n = nodes_[id];
    switch (n.step) {
      case Step::Char:
        if (pos < n_ && s_[pos] == n.c) return pos + 1;
        expected(pos, n.item);
        return kFail;
      case Step::Class:
        if (pos < n_ && in(n.a, s_[pos])) return pos + 1;
        expected(pos, n.item);
        return kFail;
      case Step::Run:
        return run(n, pos);
      case Step::QuickRef:
        if (!Diag && !(pos < n_ && in(n.quick, s_[pos]))) {
          // Fails as its first terminals would.
          expected(pos, 0);
          return kFail;
        }
        return call(n.a, pos);
      case Step::Ref:
        return call(n.a, pos);
      case Step::Quick:
        if (!Diag && !(pos < n_ && in(n.quick, s_[pos]))) {
          // Fails, or matches empty, as its first terminals would.
          expected(pos, 0);
          return n.det ? kFail : pos;
        }
        return match(id, pos);
      case Step::Other:
        break;
    }
    return match(id, pos);
  }

  size_t match(uint32_t id, size_t pos) {
    const Node& n = nodes_[id];
    switch (n.op) {
      case Op::Empty:
        return pos;
      case Op::Char:
      case Op::Class:
        return sub(id, pos);
      case Op::Literal:
        return literal(n, pos);
      case Op::Any:
        return any(n, pos);
      case Op::Ref:
        return call(n.a, pos);
      case Op::Seq:
        for (uint32_t i = 0; i < n.b; ++i) {
          pos = sub(kids_[n.a + i], pos);
          if (pos == kFail) return kFail;
        }
        return pos;
      case Op::Choice:
        return choice(n, pos);
      case Op::Opt: {
        size_t mark = stack_.size();
        bool cap = cap_.captured;
        size_t e = sub(n.a, pos);
        if (e != kFail) return e;
        truncate(mark);
        cap_.captured = cap;
        return pos;
      }
      case Op::Star:
      case Op::Plus:
        return repeat(n, pos);
      case Op::And:
      case Op::Not:
        return predicate(n, pos);
      case Op::Capture:
        return capture(n, pos);
      case Op::Recover:
        return recover(n, pos);
    }
    return kFail;
  }

  [[gnu::noinline]] size_t literal(const Node& n, size_t pos) {
    if (n_ - pos >= n.b && std::memcmp(s_ + pos, g_.pool.data() + n.a, n.b) == 0) return pos + n.b;
    expected(pos, n.item);
    return kFail;
  }

  [[gnu::noinline]] size_t any(const Node& n, size_t pos) {
    if (pos < n_) {
      size_t len = utf8_length(s_ + pos, n_ - pos);
      if (len) return pos + len;
    }
    expected(pos, n.item);
    return kFail;
  }

  // A repetition of a class (Node::run).
  [[gnu::always_inline]] size_t run(const Node& n, size_t pos) {
    const Node& k = nodes_[n.a];
    const uint8_t* set = set_bytes_ + size_t{k.a} * 256;
    const size_t b = pos;
    while (pos < n_ && set[s_[pos]]) ++pos;
    expected(pos, k.item);
    return n.op == Op::Plus && pos == b ? kFail : pos;
  }

  [[gnu::noinline]] size_t repeat(const Node& n, size_t pos) {
    if (n.run) return run(n, pos);
    bool first = n.op == Op::Plus;
    for (;;) {
      if (n.scan) {
        size_t b = pos;
        pos = scan(n, pos);
        if (pos != b) first = false;
      }
      size_t mark = stack_.size();
      bool cap = cap_.captured;
      size_t e = sub(n.a, pos);
      if (e == kFail) {
        truncate(mark);
        cap_.captured = cap;
        return first ? kFail : pos;
      }
      first = false;
      // An iteration that consumes nothing would repeat forever.
      if (e == pos) return pos;
      pos = e;
    }
  }

  // Whole iterations of a scan loop (see Node::scan) over bytes that stop no predicate. An
  // iteration that ends here matched nothing but its tail and recorded nothing.
  size_t scan(const Node& n, size_t pos) {
    const ByteSet& stop = sets_[n.aux];
    const Node& body = nodes_[n.a];
    const Node& tail = nodes_[kids_[body.a + body.b - 1]];
    if (tail.op == Op::Class) {
      const ByteSet& set = sets_[tail.a];
      while (pos < n_ && !stop.test(s_[pos]) && set.test(s_[pos])) ++pos;
      return pos;
    }
    while (pos < n_ && !stop.test(s_[pos])) {
      if (s_[pos] < 0x80) {
        ++pos;
        continue;
      }
      size_t len = utf8_length(s_ + pos, n_ - pos);
      if (!len) break;
      pos += len;
    }
    return pos;
  }

  [[gnu::noinline]] size_t predicate(const Node& n, size_t pos) {
    const Node& k = nodes_[n.a];
    // Failures inside predicates are not recorded, so an attempt that cannot start needs no
    // trace at all.
    if (!Diag && k.det && !(pos < n_ && in(k.first, s_[pos]))) return n.op == Op::Not ? pos : kFail;
    size_t mark = stack_.size();
    bool cap = cap_.captured;
    ++silent_;
    size_t e = match(n.a, pos);
    --silent_;
    truncate(mark);
    cap_.captured = cap;
    bool ok = (e != kFail) == (n.op == Op::And);
    return ok ? pos : kFail;
  }

  [[gnu::noinline]] size_t capture(const Node& n, size_t pos) {
    size_t e = sub(n.a, pos);
    if (e != kFail && !cap_.captured) {
      cap_.captured = true;
      cap_.cap_begin = pos;
      cap_.cap_end = e;
    }
    return e;
  }

  // `e^label`: on failure of e, the label's message becomes pending and the label's own
  // expression is tried in its place; if it matches, the message is reported and the parse
  // goes on, recovered.
  [[gnu::noinline]] size_t recover(const Node& n, size_t pos) {
    size_t mark = stack_.size();
    size_t e = sub(n.a, pos);
    if (e != kFail) return e;
    truncate(mark);
    const RuleInfo& label = g_.rules[n.b];
    if (!silent_) {
      ++labels_;
      pending_.set = true;
      pending_.pos = pos;
      pending_.text = label.has_error_message ? label.error_message
                                              : std::string("syntax error, unexpected '%t'.");
      pending_.rule = g_.definitions[n.b].name;
    }
    bool was_recovered = recovered_;
    recovered_ = true;  // the label's expression runs no actions
    Frame outer_cap = cap_;
    ++silent_;
    e = match(label.expr, pos);
    --silent_;
    cap_ = outer_cap;
    truncate(mark);
    if (e == kFail || silent_) {
      recovered_ = was_recovered;
      return e;
    }
    report(pending_);
    ++recoveries_;
    pending_ = Message{};
    ff_.valid = false;
    ff_.items.clear();
    ff_.rule = kNone;
    return e;
  }
};

}  // namespace

bool run_parse(const Grammar& g, size_t rule, std::string_view text, std::any& user_data,
               std::any& value, const Log* log) {
  Matcher<false> m(g, text, user_data, log);
  return m.run(rule, value);
}

}  // namespace peg
