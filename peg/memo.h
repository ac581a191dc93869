// When the matchers (the interpreter and the generated parsers) remember earlier attempts:
// remembering costs every call, so each memo has to pay for itself.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace peg
