#include "depth.h"

#include <pthread.h>

#include <cstdint>

namespace peg {

namespace {

// Stack kept free below the floor. It holds the deepest frames a rule call can still start
// before its check comes round again (the expression steps of one rule and an action), then
// the throw and the unwinding after the guard trips. Deepest use below the floor, measured on a
// painted 64 KiB (128 KiB) stack with a million levels of each nesting construct: 5.2 KiB
// optimised, 5.6 KiB with AddressSanitizer and UndefinedBehaviorSanitizer; about three times
// that is kept.
constexpr uintptr_t kMargin = 16 << 10;

// The walks after a parse (id tables, validation, the canonical text, the checks) recurse once
// per tree level, and a parser generated from the grammar takes less stack per level than they
// do. So a parse may use only a share of the stack it finds and leaves the rest to them: a
// third; with AddressSanitizer, whose red zones grow the parser's frames as well, a half.
// DeepNesting.WhatParsesOnASmallThreadIsWalkedThere parses the deepest tree that
// threads of 64 and 128 KiB accept and walks it on the same thread.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kShareDivisor = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uintptr_t kShareDivisor = 2;
#else
constexpr uintptr_t kShareDivisor = 3;
#endif
#else
constexpr uintptr_t kShareDivisor = 3;
#endif

struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;  // 0: unknown
};

StackBounds query_bounds() {
  StackBounds bounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* address = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &address, &size) == 0 && size > 0) {
    bounds.low = reinterpret_cast<uintptr_t>(address);
    bounds.high = bounds.low + size;
  }
  pthread_attr_destroy(&attr);
  return bounds;
}

}  // namespace

const char* stack_floor() {
  // The main thread's bounds are read from /proc, far too slow to ask for each parse.
  thread_local const StackBounds bounds = query_bounds();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // A frame outside the thread's stack runs on a stack of someone else's making (a
  // coroutine's, a signal handler's): its size is not known here.
  if (bounds.high == 0 || here < bounds.low || here >= bounds.high) return nullptr;
  if (here - bounds.low <= kMargin) return reinterpret_cast<const char*>(here);
  return reinterpret_cast<const char*>(here - (here - bounds.low - kMargin) / kShareDivisor);
}

}  // namespace peg
