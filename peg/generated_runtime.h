// What the parsers written by peg_generate run on: the state of a parse, the terminal tests,
// rule calls with their values and actions, recovery, and the passes of a parse. A generated
// parser behaves as the interpreter (match.cpp) on the same grammar and actions; the comments
// here say where its shortcuts are safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "peg/depth.h"
#include "peg/memo.h"
#include "peg/peg.h"
#include "peg/text.h"
#include "peg/typed.h"

namespace peg::gen {

inline constexpr size_t kFail = static_cast<size_t>(-1);
inline constexpr uint32_t kNone = static_cast<uint32_t>(-1);

// The passes a parse may make over the text.
//  Fast:   actions and values, no failure tracking, no reports, and no bookkeeping per rule
//          call: only the calls of the recursive rules it makes out of line count nesting
//          (see RuleTraits::levels), and no failed attempt is remembered. It gives up (Retry)
//          wherever the exact pass could answer otherwise or would be cheaper: near the depth
//          limit, short of stack, or past a budget of those calls (the failures the exact
//          pass remembers would otherwise be matched again and again). Stops at the first recovery
//          (the parse then fails, and no action after it would run). Run only with actions that
//          change nothing but their results, as the exact pass may then run them again.
//  Exact:  the same with every rule call counted against the depth limit, and the costly
//          failed attempts of recursive rules remembered.
//  Report: no actions; the farthest failure position, pending messages and reports, as the
//          interpreter's first pass. Run when the fast pass met a recovery or left input over.
//  Diag:   no actions, no first-byte shortcuts; what was expected at the farthest failure,
//          for the generic message. Run as the interpreter runs its diagnostic pass.
// Actions cannot change where matching goes, so every pass follows the same path.
enum class Mode : uint8_t { Fast, Exact, Report, Diag };

// A set of bytes, and whether it holds 0. Every pass reads its text followed by a 0 byte (see
// Source), so a set without 0 fails at the end by itself: its tests need no test of the
// length, which would otherwise come with every byte the parser looks at.
template <bool kHoldsZero>
struct ByteTable {
  uint8_t has[256];
  constexpr uint8_t operator[](unsigned char c) const { return has[c]; }
};

// Which alternatives of a choice may start at each byte, as bits, and in the last row at the
// end; `kEndAsZero`: the end's row is the row of byte 0, so the end needs no test either.
template <bool kEndAsZero>
struct AlternativeRows {
  uint8_t rows[257];
};

// What the generated tables say of one rule.
struct RuleTraits {
  std::string_view name;
  uint32_t item = 0;       // the "<Name>" expected item
  bool token = false;      // written of terminals only (calls no rule)
  bool repeats = false;    // a token that holds a repetition: its matches may be long
  bool ignored = false;    // `~`: its matches give no value
  bool choice = false;     // the expression is an ordered choice
  bool capture = false;    // the expression holds a `< >`
  bool recursive = false;  // can reach itself
  bool reusable = false;   // cannot reach itself nor a recovery (see RuleInfo::reusable)
  bool has_error_message = false;
  std::string_view error_message;
  uint32_t reach_begin = 0;  // the rules its matches may call: reach[begin, end)
  uint32_t reach_end = 0;
  // When its matches call no recursive rule and reach no recovery: the deepest chain of rule
  // calls a match makes, itself included. Otherwise 0.
  uint32_t nesting = 0;
  // Called in a frame of its own by the fast pass, a recursive rule that every cycle of calls
  // through it needs out of line: the rule calls that pass counts as nesting for one call of
  // it (itself and the longest chain of calls from it to the next such rule). 0 for the rules
  // matched in the caller's frame, which that pass does not count.
  uint32_t levels = 0;
};

// The capture and the alternative taken, of the rule being matched.
struct Frame {
  size_t cap_begin = kFail;  // kFail: nothing captured yet
  size_t cap_end = 0;
  uint32_t alt = 0;
};

// The actions of the passes that run none.
struct NoActions {
  struct value_type {};
  struct context_type {};
};

struct TooDeep {
  size_t pos;
  uint32_t rule;
};

// Thrown by the fast pass at a recovery: from there on the parse can only fail.
struct Recovered {};

// Thrown by the fast pass where the exact pass must take over (see Mode::Fast).
struct Retry {};

struct Message {
  bool set = false;
  size_t pos = 0;
  std::string_view text;  // may hold %t
  std::string_view rule;
};

inline constexpr std::string_view kDefaultLabelMessage = "syntax error, unexpected '%t'.";

// The action of rule R of A, or null.
template <class A>
using ActionOf = TypedAction<typename A::value_type, typename A::context_type>;

template <class A>
constexpr bool effect_free() {
  if constexpr (requires { A::effect_free; })
    return A::effect_free;
  else
    return false;
}

// Whether `name` is among `names`.
constexpr bool listed(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// Whether A names rule `name` among its pure rules: its action only computes a value from
// what it is given, so a match of it may be reused where it was made (Definition::pure).
template <class A>
constexpr bool pure_rule(std::string_view name) {
  if constexpr (requires { A::pure_rules; })
    return listed(A::pure_rules, name);
  else
    return false;
}

// Whether A names rule `name` among the rules whose actions read only their match (its text,
// capture and alternative), never the values of the rules matched inside.
template <class A>
constexpr bool match_only_rule(std::string_view name) {
  if constexpr (requires { A::match_only_rules; })
    return listed(A::match_only_rules, name);
  else
    return false;
}

// The alternatives after which A's action of rule `name` passes one value on (0: none).
template <class A>
constexpr uint32_t pass_through_alternatives(std::string_view name) {
  if constexpr (requires { A::pass_through_rules; }) {
    for (const peg::PassThrough& t : A::pass_through_rules)
      if (t.rule == name) return t.alternatives;
  }
  return 0;
}

// Whether every rule that A's lists (pure, match-only, pass-through) name is a rule of the
// grammar of Tables: a misspelt name would otherwise turn an optimisation off unseen.
template <class Tables, class A>
constexpr bool lists_name_rules() {
  auto known = [](std::string_view name) {
    for (const RuleTraits& rule : Tables::kRules)
      if (rule.name == name) return true;
    return false;
  };
  if constexpr (requires { A::pure_rules; }) {
    for (std::string_view n : A::pure_rules)
      if (!known(n)) return false;
  }
  if constexpr (requires { A::match_only_rules; }) {
    for (std::string_view n : A::match_only_rules)
      if (!known(n)) return false;
  }
  if constexpr (requires { A::pass_through_rules; }) {
    for (const peg::PassThrough& t : A::pass_through_rules)
      if (!known(t.rule)) return false;
  }
  return true;
}

// Expected items at the farthest failure (diagnostic pass).
using Expected = Farthest;

// The text a parse reads. Its bytes are followed by a 0 (see ByteTable): the caller's own
// where the byte after them is one (`terminated`: a std::string's, a Python str's UTF-8),
// else a copy. Positions, and the views handed to actions and reports, are the caller's text.
class Source {
 public:
  Source(std::string_view text, bool terminated) : text_(text) {
    // An empty view may point nowhere: a copy's bytes are "".
    const bool in_place = terminated && text.data() != nullptr;
    if (!in_place) copy_ = text;
    bytes_ = reinterpret_cast<const unsigned char*>(in_place ? text.data() : copy_.data());
  }
  Source(const Source&) = delete;  // bytes_ may point into copy_
  Source& operator=(const Source&) = delete;

  std::string_view text() const { return text_; }
  const unsigned char* bytes() const { return bytes_; }

 private:
  std::string_view text_;
  std::string copy_;
  const unsigned char* bytes_;
};

// The state of one pass, and the steps the generated rule functions are written in. `Self`
// is the generated parser class (it holds the rule functions and the tables kRules, kReach,
// kItems, kActions and kHasAction).
template <class Self, class A, Mode M>
class Runtime {
 public:
  using V = typename A::value_type;
  using C = typename A::context_type;

  Runtime(const Source& source, C* context)
      : s_(source.bytes()),
        n_(source.text().size()),
        text_(source.text()),
        context_(context),
        floor_(stack_floor()) {
    if constexpr (kWithActions) {
      values_ = std::move(spare_values());
      room_ = values_.size();
    }
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  ~Runtime() {
    if constexpr (kWithActions) {
      if (values_.size() <= kSpareValues && values_.size() > spare_values().size())
        spare_values() = std::move(values_);
    }
  }

 protected:
  static constexpr bool kWithActions = M == Mode::Fast || M == Mode::Exact;
  static constexpr bool kLean = M == Mode::Fast;
  static constexpr bool kDiag = M == Mode::Diag;

  // A rule of terminals only, without action or capture, outside the diagnostic pass (which
  // notes the rule of each failure): it stacks no values, captures nothing and calls no rule,
  // so all a call adds is the depth check and its empty value. Matched in place.
  static constexpr bool flat(uint32_t r) {
    return !kDiag && Self::kRules[r].token && !Self::kRules[r].capture && !Self::kHasAction[r];
  }

  // Whether failed attempts of rule r may be remembered (see guarded): it can reach itself,
  // and the actions it may run change nothing but their results (the passes without
  // actions run none).
  static constexpr bool remembered(uint32_t r) {
    if (kLean || !Self::kRules[r].recursive) return false;
    if (!kWithActions || effect_free<A>()) return true;
    return all_reached(r, [](uint32_t x) { return !Self::kHasAction[x]; });
  }

  // Whether every rule the matches of rule r may call (r included) is `ok`.
  template <class Ok>
  static constexpr bool all_reached(uint32_t r, Ok ok) {
    for (uint32_t i = Self::kRules[r].reach_begin; i < Self::kRules[r].reach_end; ++i)
      if (!ok(Self::kReach[i])) return false;
    return true;
  }

  // Whether the fast pass keeps the last match of rule r to hand on again (see reuse): it
  // cannot reach itself nor a recovery, and every action it may run is pure. A terminal-only
  // rule without action is matched again faster than it is looked up.
  static constexpr bool reused(uint32_t r) {
    if (!kWithActions || !Self::kRules[r].reusable) return false;
    if (Self::kRules[r].token && !Self::kHasAction[r]) return false;
    return all_reached(
        r, [](uint32_t x) { return !Self::kHasAction[x] || pure_rule<A>(Self::kRules[x].name); });
  }

  // Whether the fast pass matches rule r as a lexeme: in one piece, without the values of the
  // rules inside. Their values would be dropped (r is ignored) or not read (r's action reads
  // only its match), and their actions only compute values (pure), so none need run; r's
  // matches nest no deeper than `nesting` calls and reach no recovery, so near the depth limit
  // it is matched as any rule, and elsewhere nothing but values could differ.
  static constexpr bool lexeme(uint32_t r) {
    if (!kWithActions || Self::kRules[r].nesting == 0) return false;
    if (!Self::kRules[r].ignored &&
        !(Self::kHasAction[r] && match_only_rule<A>(Self::kRules[r].name)))
      return false;
    return all_reached(r, [r](uint32_t x) {
      return x == r || !Self::kHasAction[x] || pure_rule<A>(Self::kRules[x].name);
    });
  }

  // Terminals. Each advances `p` past its match and returns true, or records the failure.

  bool chr(size_t& p, unsigned char c, uint32_t item) {
    // Only 0 can match the 0 after the text (see Source).
    if ((c != 0 || p < n_) && s_[p] == c) {
      ++p;
      return true;
    }
    expected(p, item);
    return false;
  }

  template <size_t N>
  bool lit(size_t& p, const char (&str)[N], uint32_t item) {
    constexpr size_t len = N - 1;
    if (n_ - p >= len && std::memcmp(s_ + p, str, len) == 0) {
      p += len;
      return true;
    }
    expected(p, item);
    return false;
  }

  template <bool z>
  bool cls(size_t& p, const ByteTable<z>& set, uint32_t item) {
    if (in(p, set)) {
      ++p;
      return true;
    }
    expected(p, item);
    return false;
  }

  // `.`: one well-formed UTF-8 sequence.
  bool any(size_t& p, uint32_t item) {
    if (p < n_) {
      if (size_t len = utf8_length(s_ + p, n_ - p)) {
        p += len;
        return true;
      }
    }
    expected(p, item);
    return false;
  }

  // `[...]*` or `[...]+`: the class fails where the run ends.
  template <bool z>
  bool run(size_t& p, const ByteTable<z>& set, uint32_t item, bool plus) {
    const size_t b = p;
    while (in(p, set)) ++p;
    expected(p, item);
    return !(plus && p == b);
  }

  // A loop whose every round matches a run of bytes of `set` wherever its byte is one of them
  // (see Emitter::steps), taken as the run where that changes nothing the pass records: in
  // the fast pass, which records no failure and counts no call; where the rounds call rules
  // in place or not at all (`flat`), far enough from the depth limit and the stack's floor
  // that none of those calls could trip the guard, in the reporting pass, whose one record,
  // the farthest failure, the run's end stands for (the round that ends the loop fails there),
  // and in the diagnostic pass where the run ends before the hint, before which it records
  // nothing. Otherwise (nullopt) the loop is matched round by round.
  template <bool z>
  std::optional<bool> run_of_rounds(size_t& p, const ByteTable<z>& set, bool plus, bool flat) {
    const size_t b = p;
    if (!take_run(p, set, flat)) return std::nullopt;
    if constexpr (!kLean) expected(p, 0);
    return !(plus && p == b);
  }

  // The rounds of a loop that match runs of bytes of `set` (see Emitter::runs_in_rounds),
  // taken as one run where run_of_rounds would take them; whether p moved. The round after
  // the run is matched as written, and records its failures.
  template <bool z>
  bool skip_rounds(size_t& p, const ByteTable<z>& set, bool flat) {
    const size_t b = p;
    return take_run(p, set, flat) && p != b;
  }

  // Moves p past the run of bytes of `set` where this pass takes runs whole (see
  // run_of_rounds); false, p unmoved, where it does not.
  template <bool z>
  bool take_run(size_t& p, const ByteTable<z>& set, bool flat) {
    if (!runs_taken_whole(flat)) return false;
    const size_t b = p;
    scan(p, set);
    if constexpr (kDiag) {
      if (p >= hint_) {
        p = b;
        return false;
      }
    }
    return true;
  }

  bool runs_taken_whole(bool flat) const {
    if constexpr (kLean) return true;
    if constexpr (kWithActions) return false;
    // The calls a round makes are one level down, in a frame far smaller than this margin.
    constexpr size_t kCallRoom = 1024;
    return flat && depth_ + 1 < kDepthLimit &&
           (floor_ == nullptr || !stack_exhausted(floor_ + kCallRoom));
  }

  // Whole rounds of a loop whose body is `!p1 ... !pk T` over bytes that stop no predicate:
  // `set` holds the bytes of T outside the predicates' first bytes. Records nothing, as such
  // rounds record nothing.
  template <bool z>
  void scan(size_t& p, const ByteTable<z>& set) {
    while (in(p, set)) ++p;
  }

  // The same with T = `.`: `stop` holds the predicates' first bytes.
  template <bool z>
  void scan_any(size_t& p, const ByteTable<z>& stop) {
    while (p < n_ && !stop[s_[p]]) {
      if (s_[p] < 0x80) {
        ++p;
        continue;
      }
      size_t len = utf8_length(s_ + p, n_ - p);
      if (!len) break;
      p += len;
    }
  }

  // The same where the stop bytes are few and ASCII, listed in `stops`: eight bytes at a time
  // while they hold none of them and no byte of a multi-byte sequence (a comment's text, a
  // string's), then byte by byte.
  template <unsigned char... stops, bool z>
  void scan_any_of(size_t& p, const ByteTable<z>& stop) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    while (n_ - p >= 8) {
      uint64_t v;
      std::memcpy(&v, s_ + p, 8);
      // A byte equal to c makes v ^ (c in every byte) hold a zero byte, which the borrow of
      // subtracting ones shows in its high bit; a byte from 0x80 up shows in its own.
      uint64_t hits = v & kHighs;
      ((hits |= ((v ^ (kOnes * stops)) - kOnes) & ~(v ^ (kOnes * stops)) & kHighs), ...);
      if (hits) break;
      p += 8;
    }
    scan_any(p, stop);
  }

  // Whether what starts here with first bytes `set` may match at p. When not, it fails (or
  // matches empty) as its first terminals would, at p, recording the failure. The diagnostic
  // pass records what those terminals expected, so it matches them, unless nothing they
  // record could count: failures at p are then silenced, or lie before the farthest one or
  // before the hint.
  template <bool z>
  bool may_start(size_t p, const ByteTable<z>& set) {
    if (in(p, set)) return true;
    if constexpr (kDiag) return !silent_ && p >= hint_ && (!ff_.valid || p >= ff_.pos);
    expected(p, 0);
    return false;
  }

  // Which alternatives of a choice may start at p, as bits (a row of Grammar::alternatives).
  // The diagnostic pass tests each alternative as may_start does.
  template <bool z>
  unsigned alternatives(size_t p, const AlternativeRows<z>& alts) const {
    if constexpr (kDiag) return 0;
    if constexpr (z) return alts.rows[s_[p]];
    return alts.rows[p < n_ ? s_[p] : 256];
  }

  // may_start for the alternative `bit` of a choice whose alternatives at p are `alts`.
  template <bool z>
  bool may_start_alt(unsigned alts, unsigned bit, size_t p, const ByteTable<z>& set) {
    if constexpr (kDiag) return may_start(p, set);
    if (alts & bit) return true;
    expected(p, 0);
    return false;
  }

  // The same for a predicate, where failures are not recorded.
  template <bool z>
  bool may_start_silently(size_t p, const ByteTable<z>& set) const {
    return in(p, set);
  }

  // Whether the byte at p is one of `set`; at the end, the 0 after the text is read.
  template <bool z>
  [[gnu::always_inline]] bool in(size_t p, const ByteTable<z>& set) const {
    if constexpr (z) return p < n_ && set[s_[p]];
    return set[s_[p]];
  }

  // A call inside a lexeme.
  template <auto R>
  [[gnu::always_inline]] bool call_blind(size_t& p) {
    return advance(p, blind_end<static_cast<uint32_t>(R)>(p));
  }

  // Moves p to `end`, the end of a match, or fails when there was none (kFail).
  static bool advance(size_t& p, size_t end) {
    if (end == kFail) return false;
    p = end;
    return true;
  }

  // The same inside lexemes, which stack no values.
  static constexpr size_t blind_mark() { return 0; }
  static constexpr void blind_drop(size_t) {}

  // Values of the matches in progress: a mark, and dropping back to it.
  size_t mark() const {
    if constexpr (kWithActions) return top_;
    return 0;
  }
  void drop(size_t mark) {
    if constexpr (kWithActions) {
      top_ = mark;
    } else {
      (void)mark;
    }
  }

  void capture(Frame& f, size_t begin, size_t end) {
    if (f.cap_begin == kFail) {
      f.cap_begin = begin;
      f.cap_end = end;
    }
  }

  void enter_silence() { ++silent_; }
  void leave_silence() { --silent_; }

  // A call of rule R, whose expression is matched by Body.
  template <auto R, auto Body>
  [[gnu::always_inline]] bool call(size_t& p) {
    constexpr uint32_t r = static_cast<uint32_t>(R);
    if constexpr (flat(r)) return flat_call<r, Body>(p);
    if constexpr (lexeme(r)) {
      // The fast pass makes no checks here, so the frame would cost more than the match.
      if constexpr (kLean)
        return advance(p, lexeme_at<r, Body>(p));
      else
        return advance(p, lexed<r, Body>(p));
    }
    return framed_call<r, Body>(p);
  }

  // A call of rule r in a frame of its own.
  template <uint32_t r, auto Body>
  [[gnu::always_inline]] bool framed_call(size_t& p) {
    size_t e;
    if constexpr (reused(r))
      e = reuse<r, Body>(p);
    else if constexpr (remembered(r))
      e = guarded<r, Body>(p);
    else if constexpr (kLean && !Self::kRules[r].levels)
      e = enter<r, Body>(p);
    else
      e = enter_outlined<r, Body>(p);
    return advance(p, e);
  }

  // A call of rule R whose sequence begins with items that the fast pass can match blind
  // (Prescan, calling the rules Inside, at most `nesting` deep): where they do not match, R
  // cannot either, and its frame, values and actions are not made. Calling R would do no more
  // than fail: the rules inside are pure (an action that may throw would end the parse), and
  // away from the depth limit no call of R's could trip the guard before R fails.
  template <auto R, auto Body, auto Prescan, uint32_t nesting, auto... Inside>
  [[gnu::always_inline]] bool prescanned(size_t& p) {
    if constexpr (kWithActions && (prescan_pure(static_cast<uint32_t>(Inside)) && ...)) {
      if (depth_ + nesting < kDepthLimit && !stack_exhausted(floor_) && !(self().*Prescan)(p))
        return false;
    }
    return call<R, Body>(p);
  }

  static constexpr bool prescan_pure(uint32_t r) {
    return all_reached(
        r, [](uint32_t x) { return !Self::kHasAction[x] || pure_rule<A>(Self::kRules[x].name); });
  }

  // `e^label` after e failed at p (values above `m` dropped): the label's message becomes
  // pending and the label's expression (Body) is tried in e's place, silently and without
  // actions. If it matches, the message is reported and the parse goes on, recovered.
  template <auto R, auto Body>
  bool recover(size_t& p) {
    constexpr uint32_t r = static_cast<uint32_t>(R);
    constexpr RuleTraits rule = Self::kRules[r];
    if (!silent_) {
      ++labels_;
      pending_ = Message{
          true, p, rule.has_error_message ? rule.error_message : kDefaultLabelMessage, rule.name};
    }
    const bool was_recovered = recovered_;
    recovered_ = true;
    const size_t m = mark();
    Frame label;
    size_t q = p;
    ++silent_;
    const bool ok = (self().*Body)(q, label);
    --silent_;
    drop(m);
    if (!ok || silent_) {
      recovered_ = was_recovered;
      if (ok) p = q;
      return ok;
    }
    if constexpr (kWithActions) throw Recovered{};
    reports_.report(pending_.pos, pending_.text, pending_.rule);
    ++recoveries_;
    pending_ = Message{};
    ff_ = Farthest{};
    p = q;
    return true;
  }

 public:
  // Runs rule `r` from the start of the text: the end of its match, or kFail.
  size_t start(uint32_t r) {
    size_t p = 0;
    return self().dispatch(r, p) ? p : kFail;
  }

  V take_value() {
    if constexpr (kWithActions) {
      // An ignored start rule leaves no value.
      return top_ ? std::move(values_[top_ - 1]) : V{};
    }
    return V{};
  }

  const Message& pending() const { return pending_; }
  // Fast pass: the farthest place where an outlined rule failed outside predicates and labels
  // (see report_unlabelled).
  size_t failed_from() const { return failed_from_; }
  void set_pending(const Message& m) { pending_ = m; }
  bool ff_valid() const { return ff_.valid; }
  size_t ff_pos() const { return ff_.pos; }
  Expected expected_at_farthest() { return std::move(ff_); }
  void set_log(const Log* log) { reports_ = Reporter(text_, log); }
  // Diagnostic pass: failures before `pos` are not recorded (see diagnose).
  void set_hint(size_t pos) { hint_ = pos; }
  Reporter& reports() { return reports_; }

 private:
  const unsigned char* s_;
  size_t n_;
  std::string_view text_;
  C* context_;
  const char* floor_;

  std::vector<V> values_;  // slots above top_ hold what was dropped
  size_t room_ = 0;        // values_.size(), kept apart: the size of a vector is a division

  // The last match of each reused rule.
  struct Memo {
    // Calls and reuses so far: a rule seldom tried twice at one place is matched plainly once
    // it has shown so (see reuse_does_not_pay).
    uint32_t tries = 0;
    uint32_t hits = 0;
    bool off = false;
    size_t pos = kFail;  // where it was tried; kFail: not yet
    size_t end = kFail;
    V value{};
  };
  std::unique_ptr<Memo[]> memo_ =
      kWithActions ? std::make_unique<Memo[]>(std::size(Self::kRules)) : nullptr;
  size_t top_ = 0;

  // The last match of each rule inside lexemes (see blind_end).
  struct Seen {
    size_t pos = kFail;
    size_t end = kFail;
  };
  std::unique_ptr<Seen[]> seen_ =
      kWithActions ? std::make_unique<Seen[]>(std::size(Self::kRules)) : nullptr;

  size_t depth_ = 0;
  // Calls of outlined rules the fast pass may still make (see Mode::Fast): as many per byte as
  // arithmetic nested in parentheses takes, many times what documents take. The floor serves
  // short texts; where a short text spends it (openings never closed, tried again at every
  // level), the exact pass is the cheaper one.
  size_t budget_ = kLean ? 16 * n_ + 4096 : 0;
  int silent_ = 0;  // inside a predicate or a label: failures are not recorded
  bool recovered_ = false;
  uint32_t rule_ = kNone;   // innermost rule being matched (diagnostic pass)
  uint32_t token_ = kNone;  // outermost terminal-only rule being matched (diagnostic pass)

  Farthest ff_;
  size_t hint_ = 0;
  size_t failed_from_ = 0;

  Message pending_;
  Reporter reports_{text_, nullptr};

  Self& self() { return static_cast<Self&>(*this); }

  // A terminal failed at `pos`.
  void expected(size_t pos, uint32_t item) {
    if constexpr (kWithActions) {
      (void)pos;
      (void)item;
    } else {
      if (silent_) return;
      if constexpr (kDiag) {
        if (pos < hint_) return;
      }
      if constexpr (!kDiag) {
        (void)item;
        if (!ff_.valid || pos > ff_.pos) {
          ff_.valid = true;
          ff_.pos = pos;
        }
      } else {
        if (!ff_.valid || pos > ff_.pos) {
          ff_.valid = true;
          ff_.pos = pos;
          ff_.rule = rule_;
          ff_.items.clear();
        } else if (pos < ff_.pos) {
          return;
        }
        if (token_ != kNone) item = Self::kRules[token_].item;
        for (uint32_t x : ff_.items)
          if (x == item) return;
        ff_.items.push_back(item);
      }
    }
  }

  [[noreturn, gnu::noinline, gnu::cold]] static void too_deep(size_t pos, uint32_t r) {
    throw TooDeep{pos, r};
  }

  // The fast pass counts nesting only where it calls an outlined rule, as many levels as that
  // call and the calls up to the next outlined one can make (RuleTraits::levels). The rules it
  // calls in the caller's frame call each other in no cycle, so the calls before the first
  // outlined one and after the last make fewer than the number of rules each, and the rules a
  // reuse, a prescan or a lexeme may skip nest less deep than that again: below the limit by
  // this much, the exact guard could not trip.
  static constexpr size_t kLeanSlack = 3 * std::size(Self::kRules);

  [[noreturn, gnu::noinline, gnu::cold]] static void retry() { throw Retry{}; }

  // The value stack of the last fast pass on this thread, kept for the next one (up to
  // kSpareValues slots): a parse of 1 MB fills some 16,000 slots, and fresh memory for them
  // costs two fifths of the parse's page faults.
  static constexpr size_t kSpareValues = size_t{1} << 16;
  static std::vector<V>& spare_values() {
    thread_local std::vector<V> spare;
    return spare;
  }

  [[gnu::noinline]] void grow() {
    values_.resize(std::max<size_t>(64, 2 * values_.size()));
    room_ = values_.size();
  }
  void push(const V& v) {
    if (top_ == room_) grow();
    put(values_[top_++], v);
  }
  // A copy of the whole object where it can be one: a variant's own assignment copies as many
  // bytes as its largest alternative holds, which the compiler may copy a byte at a time.
  static void put(V& to, const V& from) {
    if constexpr (std::is_trivially_copyable_v<V>)
      std::memcpy(static_cast<void*>(&to), &from, sizeof(V));
    else
      to = from;
  }
  void push_empty() {
    if (top_ == room_) grow();
    values_[top_++] = V{};
  }

  template <uint32_t r, auto Body>
  [[gnu::always_inline]] bool flat_call(size_t& p) {
    // No stack test: a terminal-only rule is matched in place, in its caller's frame.
    if constexpr (!kLean) {
      if (depth_ >= kDepthLimit) too_deep(p, r);
    }
    Frame f;
    if (!(self().*Body)(p, f)) return false;
    if constexpr (kWithActions && !Self::kRules[r].ignored) push_empty();
    return true;
  }

  // Out of line, as rule frames are: the caller may be a recursive rule, whose frame is taken
  // again at every nesting level.
  template <uint32_t r, auto Body>
  [[gnu::noinline]] size_t lexed(size_t pos) {
    return lexeme_at<r, Body>(pos);
  }

  template <uint32_t r, auto Body>
  [[gnu::always_inline]] size_t lexeme_at(size_t pos) {
    constexpr RuleTraits rule = Self::kRules[r];
    if constexpr (!kLean) {
      if (depth_ + rule.nesting >= kDepthLimit || stack_exhausted(floor_)) [[unlikely]] {
        size_t p = pos;
        return framed_call<r, Body>(p) ? p : kFail;
      }
      ++calls_;
    }
    if constexpr (rule.ignored) {
      // Blanks are tried again where the last try began (after a number, by each level of the
      // arithmetic and then by the object's loop): the same end, and no value to make.
      return blind_end<r>(pos);
    } else {
      Frame f;
      size_t p = pos;
      if constexpr (!rule.capture && !rule.choice) {
        // Its action reads only the text matched, so the end of a match made at the same place
        // inside another lexeme serves (an integer, after both float forms failed there).
        p = blind_end<r>(pos);
        if (p == kFail) return kFail;
      } else if (!self().template blind_body<r>(p, f)) {
        return kFail;
      }
      if (!recovered_)
        act<r>(top_, pos, p, f);
      else
        push_empty();
      return p;
    }
  }

  // A match inside a lexeme, or of an ignored lexeme: its end is a function of where it
  // starts, so the last one of each rule that calls others or repeats is kept (a number's
  // digits are tried by both float forms, a name by an object's prescan and again by the
  // attribute or object it starts). A token without repetition costs less than the lookup.
  template <uint32_t r>
  [[gnu::always_inline]] size_t blind_end(size_t pos) {
    Frame f;
    size_t p = pos;
    if constexpr (Self::kRules[r].token && !Self::kRules[r].repeats) {
      return self().template blind_body<r>(p, f) ? p : kFail;
    } else {
      Seen& s = seen_[r];
      if (s.pos == pos) return s.end;
      s.pos = pos;
      if constexpr (Self::kRules[r].token)
        s.end = blind_token<r>(pos);
      else
        s.end = self().template blind_body<r>(p, f) ? p : kFail;
      return s.end;
    }
  }

  // A repeating token matched out of line: its loop inlined at every lookup made the rules
  // around it too large for the compiler to inline them in turn (an object's prescan).
  template <uint32_t r>
  [[gnu::noinline]] size_t blind_token(size_t pos) {
    Frame f;
    size_t p = pos;
    return self().template blind_body<r>(p, f) ? p : kFail;
  }

  // A reused rule tried again where it was last tried gives the same result and value: its
  // actions are pure, it reaches no recovery (the one thing silence changes in this pass),
  // and a rule that cannot reach itself nests at most one call per rule, so away from the
  // depth limit a rerun could not trip the guard either.
  template <uint32_t r, auto Body>
  [[gnu::always_inline]] size_t reuse(size_t pos) {
    Memo& m = memo_[r];
    if (m.off) return enter_outlined<r, Body>(pos);
    if (reuse_does_not_pay(++m.tries, m.hits)) m.off = true;
    if (m.pos == pos && depth_ + std::size(Self::kRules) < kDepthLimit) {
      ++m.hits;
      if (m.end == kFail) return kFail;
      if constexpr (!Self::kRules[r].ignored) push(m.value);
      return m.end;
    }
    const size_t end = enter_outlined<r, Body>(pos);
    m.pos = pos;
    m.end = end;
    if constexpr (!Self::kRules[r].ignored) {
      if (end != kFail) m.value = values_[top_ - 1];
    }
    return end;
  }

  template <uint32_t r, auto Body>
  [[gnu::noinline]] size_t enter_outlined(size_t pos) {
    return enter<r, Body>(pos);
  }

  // Matches rule r at pos in a frame of its own, then hands its values to its action.
  template <uint32_t r, auto Body>
  [[gnu::always_inline]] size_t enter(size_t pos) {
    constexpr RuleTraits rule = Self::kRules[r];
    // The diagnostic pass enters the calls the other passes skipped, at most one chain of
    // first positions (one call per rule) deeper.
    constexpr size_t limit = kDiag ? kDepthLimit + std::size(Self::kRules) : kDepthLimit;
    if constexpr (!kLean) {
      if (depth_ >= limit || stack_exhausted(floor_)) too_deep(pos, r);
      ++depth_;
      ++calls_;
    } else if constexpr (rule.levels != 0) {
      depth_ += rule.levels;
      if (depth_ + kLeanSlack >= kDepthLimit || stack_exhausted(floor_) || --budget_ == 0) retry();
    }
    const size_t base = mark();
    Frame f;
    [[maybe_unused]] const uint32_t outer_rule = rule_;
    [[maybe_unused]] const uint32_t outer_token = token_;
    if constexpr (kDiag) {
      rule_ = r;
      if (rule.token && token_ == kNone) token_ = r;
    }
    size_t p = pos;
    const bool ok = (self().*Body)(p, f);
    if constexpr (kDiag) {
      rule_ = outer_rule;
      token_ = outer_token;
    }
    if constexpr (!kLean)
      --depth_;
    else
      depth_ -= rule.levels;
    if constexpr (kWithActions) {
      if (!ok) {
        drop(base);
        if constexpr (kLean && rule.levels != 0) {
          if (!silent_ && pos > failed_from_) failed_from_ = pos;
        }
        return kFail;
      }
      if constexpr (rule.ignored) {
        drop(base);
      } else if constexpr (Self::kHasAction[r]) {
        if constexpr (constexpr uint32_t passed = pass_through_alternatives<A>(rule.name)) {
          if (top_ == base + 1 && ((passed >> (rule.choice ? f.alt : 0)) & 1)) return p;
        }
        if (!recovered_) {
          if constexpr (rule.recursive)
            act_outlined<r>(base, pos, p, f);
          else
            act<r>(base, pos, p, f);
        } else if (top_ > base) {
          drop(base + 1);
        } else {
          push_empty();
        }
      } else if (top_ > base) {
        drop(base + 1);
      } else {
        push_empty();
      }
      return p;
    }
    return ok ? p : kFail;
  }

  // The frames of recursive rules make the stack each nesting level takes: their actions are
  // called out of line.
  template <uint32_t r>
  [[gnu::noinline]] void act_outlined(size_t base, size_t pos, size_t end, const Frame& f) {
    act<r>(base, pos, end, f);
  }

  template <uint32_t r>
  [[gnu::always_inline]] void act(size_t base, size_t pos, size_t end, const Frame& f) {
    constexpr RuleTraits rule = Self::kRules[r];
    constexpr ActionOf<A> action = Self::kActions[r];
    const std::string_view sv(text_.data() + pos, end - pos);
    const std::string_view token =
        rule.capture && f.cap_begin != kFail
            ? std::string_view(text_.data() + f.cap_begin, f.cap_end - f.cap_begin)
            : sv;
    const Match match{sv, token, rule.choice ? f.alt : 0, text_.data()};
    if constexpr (std::is_trivially_destructible_v<V>) {
      if (top_ == base) {
        // Made where it goes: a copy of a value just made waits for its stores to land.
        if (top_ == room_) grow();
        ::new (static_cast<void*>(values_.data() + top_)) V(action(*context_, match, {}));
        ++top_;
        return;
      }
    }
    V result = action(*context_, match, std::span<V>(values_.data() + base, top_ - base));
    if (top_ > base) {
      put(values_[base], result);
      drop(base + 1);
    } else {
      push(result);
    }
  }

  // Costly failed attempts of recursive rules (see DeadEnds), and the farthest failure, cost
  // and nesting before each measured attempt in progress.
  struct Attempt {
    Farthest farthest;
    size_t calls = 0;
    size_t labels = 0;
    size_t recoveries = 0;
  };
  DeadEnds<Message> dead_{std::size(Self::kRules)};
  std::vector<Attempt> attempts_;
  size_t calls_ = 0;
  size_t labels_ = 0;
  size_t recoveries_ = 0;

  template <uint32_t r, auto Body>
  [[gnu::noinline]] size_t guarded(size_t pos) {
    if (dead_.tried(r, pos)) return measured<r, Body>(pos);
    const size_t calls = calls_;
    const size_t end = enter<r, Body>(pos);
    if (end == kFail && calls_ - calls >= kCostlyAttempt) dead_.note_tried(r, pos);
    return end;
  }

  template <uint32_t r, auto Body>
  [[gnu::noinline]] size_t measured(size_t pos) {
    if (replayed(r, pos)) return kFail;
    attempts_.push_back(Attempt{std::move(ff_), calls_, labels_, recoveries_});
    ff_ = Farthest{};
    const size_t end = enter<r, Body>(pos);
    Attempt outer = std::move(attempts_.back());
    attempts_.pop_back();
    const bool recovered = recoveries_ != outer.recoveries;
    if (end == kFail && calls_ - outer.calls >= kCostlyAttempt) {
      const bool labelled = labels_ != outer.labels;
      dead_.remember(r, pos,
                     DeadEnd<Message>{silent_ > 0, depth_, ff_, recovered, labelled,
                                      labelled ? pending_ : Message{}});
    }
    // A recovery inside cleared the farthest failure: what came before it is gone.
    if (recovered) return end;
    Farthest inner = std::move(ff_);
    ff_ = std::move(outer.farthest);
    absorb(ff_, inner);
    return end;
  }

  bool replayed(uint32_t r, size_t pos) {
    return dead_.replay(r, pos, silent_ > 0, depth_,
                        {recovered_, recoveries_, labels_, pending_, ff_});
  }
};

// The diagnostic pass of a failed parse: what was expected at the farthest failure.
// `hint` is where the reporting pass saw the farthest failure: failures before it cannot be
// the farthest one, so they are not recorded and what fails only there is not matched.
// Should the pass find nothing at or past the hint, it runs again in full, so the answer is
// always that of a full pass. `tripped`, when given, is set where a pass stopped at the depth
// limit.
template <template <class, Mode> class P>
Expected diagnose(uint32_t start, const Source& text, size_t hint, bool* tripped = nullptr);

// One diagnostic pass from `hint`: nothing (not valid) where no failure lies at or past it.
template <template <class, Mode> class P>
Expected diagnose_past(uint32_t start, const Source& text, size_t hint, bool* tripped) {
  NoActions::context_type none;
  P<NoActions, Mode::Diag> diag(text, &none);
  diag.set_hint(hint);
  try {
    diag.start(start);
  } catch (const TooDeep&) {
    if (tripped) *tripped = true;
  }
  return diag.expected_at_farthest();
}

template <template <class, Mode> class P>
Expected diagnose(uint32_t start, const Source& text, size_t hint, bool* tripped) {
  Expected ex = diagnose_past<P>(start, text, hint, tripped);
  if (!ex.valid && hint > 0) return diagnose_past<P>(start, text, 0, tripped);
  return ex;
}

// The generic message: what `ex` says was expected at the farthest failure.
template <template <class, Mode> class P>
void report_expected(std::string_view text, Reporter& reports, const Expected& ex) {
  using Tables = P<NoActions, Mode::Diag>;
  std::vector<std::string_view> items;
  for (uint32_t x : ex.items) items.push_back(Tables::kItems[x]);
  const size_t pos = ex.valid ? ex.pos : 0;
  reports.report(pos, syntax_error_message(text, pos, items),
                 ex.rule == kNone ? std::string_view() : Tables::kRules[ex.rule].name);
}

template <template <class, Mode> class P>
void report_generic(uint32_t start, const Source& text, Reporter& reports, size_t hint) {
  report_expected<P>(text.text(), reports, diagnose<P>(start, text, hint));
}

// The reports of a parse that failed, made as the interpreter makes them: a pass without
// actions repeats the parse with its reports, then the final one.
template <template <class, Mode> class P>
void report_failure(uint32_t start, const Source& text, const Log* log) {
  using Tables = P<NoActions, Mode::Report>;
  NoActions::context_type none;
  Tables pass(text, &none);
  pass.set_log(log);
  Reporter& reports = pass.reports();
  size_t end;
  try {
    end = pass.start(start);
  } catch (const TooDeep& e) {
    reports.report(e.pos, "nesting too deep", Tables::kRules[e.rule].name);
    return;
  }
  if (end == text.text().size()) return;  // recovered
  if (end != kFail && (!pass.ff_valid() || pass.ff_pos() < end))
    pass.set_pending(Message{true, end, "expected end of input", Tables::kRules[start].name});
  const Message& pending = pass.pending();
  if (pending.set) {
    reports.report(pending.pos, pending.text, pending.rule);
  } else if (!reports.reported() || (pass.ff_valid() && pass.ff_pos() > reports.last())) {
    report_generic<P>(start, text, reports, pass.ff_valid() ? pass.ff_pos() : 0);
  }
}

// The reports of a parse whose fast pass failed without a recovery and without trying a
// label outside predicates: its start rule failed (`end` kFail) or left input over. The
// reporting pass follows the same path where the fast pass did not skip (the matches it
// skips try no label), so it would try no label either and recover nowhere: the one message
// is "expected end of input" at `end` where nothing failed at or past it, else the generic
// one, from a diagnostic pass hinted at the farthest failure. Other hints serve as well:
// that pass gives the same answer from any hint up to the farthest failure and finds nothing
// from a hint past it. `end` is one where the start rule matched; `hint` where the fast pass
// saw an outlined rule fail, which recorded a failure there or beyond unless only predicates
// failed in it (should the pass find nothing past it, it runs again from the start). Should
// the diagnostic pass, which makes every call the reporting pass makes, meet the depth
// limit, the reports are made in full.
template <template <class, Mode> class P>
void report_unlabelled(uint32_t start, const Source& text, const Log* log, size_t end,
                       size_t hint) {
  using Tables = P<NoActions, Mode::Diag>;
  bool tripped = false;
  const Expected ex = end == kFail ? diagnose<P>(start, text, hint, &tripped)
                                   : diagnose_past<P>(start, text, end, &tripped);
  if (tripped) return report_failure<P>(start, text, log);
  Reporter reports(text.text(), log);
  if (end != kFail && !ex.valid)
    reports.report(end, "expected end of input", Tables::kRules[start].name);
  else
    report_expected<P>(text.text(), reports, ex);
}

// Runs rule `start` of the generated parser P over the whole text with actions A.
template <template <class, Mode> class P, class A>
bool parse(uint32_t start, const Source& text, typename A::context_type& context,
           typename A::value_type& value, const Log* log) {
  using Fast = P<A, Mode::Exact>;
  static_assert(lists_name_rules<Fast, A>(), "a rule list of the actions names no rule");
  if (log && !*log) log = nullptr;
  if constexpr (effect_free<A>()) {
    try {
      P<A, Mode::Fast> lean(text, &context);
      const size_t end = lean.start(start);
      if (end == text.text().size()) {
        value = lean.take_value();
        return true;
      }
      if (log && !lean.pending().set)
        report_unlabelled<P>(start, text, log, end, lean.failed_from());
      else if (log)
        report_failure<P>(start, text, log);
      return false;
    } catch (const Recovered&) {
      if (log) report_failure<P>(start, text, log);
      return false;
    } catch (const Retry&) {
    }
  }
  Fast fast(text, &context);
  size_t end;
  try {
    end = fast.start(start);
  } catch (const TooDeep& e) {
    // Nothing was reported before: the fast pass stops at the first recovery.
    Reporter reports(text.text(), log);
    reports.report(e.pos, "nesting too deep", Fast::kRules[e.rule].name);
    return false;
  } catch (const Recovered&) {
    if (log) report_failure<P>(start, text, log);
    return false;
  }
  if (end == text.text().size()) {
    value = fast.take_value();
    return true;
  }
  // The reports are made by a pass without actions that tracks failures.
  if (log) report_failure<P>(start, text, log);
  return false;
}

// The same over a text of any view: a copy is read where the caller's text ends.
template <template <class, Mode> class P, class A>
bool parse(uint32_t start, std::string_view text, typename A::context_type& context,
           typename A::value_type& value, const Log* log) {
  return parse<P, A>(start, Source(text, false), context, value, log);
}

// Sets every action of A on the interpreter's rules of the same grammar.
template <class Tables, class A>
void attach_actions(parser& p) {
  static_assert(lists_name_rules<Tables, A>(), "a rule list of the actions names no rule");
  for (size_t r = 0; r < std::size(Tables::kRules); ++r) {
    if (!Tables::kHasAction[r]) continue;
    Definition& d = p[Tables::kRules[r].name];
    d.action = typed_action<typename A::value_type, typename A::context_type>(Tables::kActions[r]);
    d.effect_free = effect_free<A>();
    d.pure = pure_rule<A>(d.name);
  }
}

}  // namespace peg::gen
