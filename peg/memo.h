// What the matchers (the interpreter and the generated parsers) remember of earlier attempts,
// and when: remembering costs every call, so each memo has to pay for itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace peg {

// Rule frames a failed attempt must have cost before it is remembered as a dead end: cheap
// failures (an attribute first tried as an object) are matched again faster than stored.
inline constexpr size_t kCostlyAttempt = 64;

// Calls of a reusable rule after which its reuse rate is judged.
inline constexpr uint32_t kMemoTrial = 1024;

// Whether a rule kept for reuse is kept no longer: at its kMemoTrial-th call, fewer than one
// call in eight was a reuse (a reuse gives the same result as a match, so this changes only
// speed).
constexpr bool reuse_does_not_pay(uint32_t tries, uint32_t hits) {
  return tries == kMemoTrial && hits * 8 < tries;
}

// The farthest failure a stretch of matching recorded: where, and (in the diagnostic passes)
// in which rule and what was expected there.
struct Farthest {
  static constexpr uint32_t kNoRule = static_cast<uint32_t>(-1);
  bool valid = false;
  size_t pos = 0;
  uint32_t rule = kNoRule;
  std::vector<uint32_t> items;
};

// Folds the farthest failure of a later stretch of matching into `f`, as if its terminals had
// failed in order after those of `f`.
inline void absorb(Farthest& f, const Farthest& later) {
  if (!later.valid || (f.valid && later.pos < f.pos)) return;
  if (!f.valid || later.pos > f.pos) {
    f = later;
    return;
  }
  for (uint32_t x : later.items)
    if (std::find(f.items.begin(), f.items.end(), x) == f.items.end()) f.items.push_back(x);
}

// A costly failed attempt of a recursive rule, by rule and position. Trying one again fails
// at once with the same effects as matching it again: its actions change nothing, its
// reports would all fall at or before the last reported position, and what it left behind
// (farthest failure, pending message, a recovery) is replayed. It did not trip the depth
// guard where it was tried, nor would it anywhere less deep; deeper, it is matched again.
template <class Message>
struct DeadEnd {
  bool silent = false;  // tried while failures were not recorded
  size_t depth = 0;     // nesting when it was tried
  Farthest farthest;
  bool recovered = false;  // a recovery succeeded inside: the farthest failure was cleared
  bool labelled = false;   // a label was tried: `pending` is what it left pending
  Message pending;
};

// The state of a matcher that a dead end, replayed, changes.
template <class Message>
struct ReplayTarget {
  bool& recovered;
  size_t& recoveries;
  size_t& labels;
  Message& pending;
  Farthest& farthest;
};

// The dead ends of one pass. Only a second attempt at a place is measured: the first one
// just notes, when it fails at some cost, that the place was tried. Each place is then
// matched in full at most twice, which keeps nested retries linear, while the common first
// attempt pays nothing.
template <class Message>
class DeadEnds {
 public:
  explicit DeadEnds(size_t rules) : rules_(rules) {}

  bool tried(uint32_t r, size_t pos) const {
    return !tried_.empty() && tried_.count(key(r, pos)) != 0;
  }
  void note_tried(uint32_t r, size_t pos) { tried_.insert(key(r, pos)); }

  // The dead end of rule r at pos, or null.
  const DeadEnd<Message>* find(uint32_t r, size_t pos) const {
    if (dead_.empty()) return nullptr;
    auto it = dead_.find(key(r, pos));
    return it == dead_.end() ? nullptr : &it->second;
  }
  void remember(uint32_t r, size_t pos, DeadEnd<Message> d) { dead_[key(r, pos)] = std::move(d); }

  // Whether rule r tried at pos, at nesting `depth`, is a dead end that stands for matching
  // it again there (tried as silently, and no deeper); if so, what it left behind is replayed
  // onto `to`.
  bool replay(uint32_t r, size_t pos, bool silent, size_t depth, ReplayTarget<Message> to) const {
    const DeadEnd<Message>* d = find(r, pos);
    if (!d || d->silent != silent || depth > d->depth) return false;
    if (d->recovered) {
      to.recovered = true;
      ++to.recoveries;
      to.farthest = Farthest{};
    }
    if (d->labelled) {
      ++to.labels;
      to.pending = d->pending;
    }
    absorb(to.farthest, d->farthest);
    return true;
  }

 private:
  uint64_t key(uint32_t r, size_t pos) const { return static_cast<uint64_t>(pos) * rules_ + r; }

  size_t rules_;
  std::unordered_map<uint64_t, DeadEnd<Message>> dead_;
  std::unordered_set<uint64_t> tried_;
};

}  // namespace peg
