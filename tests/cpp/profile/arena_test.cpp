// The arena trees live in: what it hands out stays apart and intact until the arena is freed,
// also when blocks of freed arenas are handed on to new ones on other threads.
#include "profile/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace Profile {
namespace {

// Fills arenas of many sizes with a pattern of its own, checks it, frees them, again and again.
// A block handed to two arenas at once, or handed on while still in use, breaks a pattern.
void fill_and_check(uint64_t seed, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    Arena arena;
    std::vector<std::span<uint64_t>> arrays;
    const uint64_t tag = seed * 1000003 + static_cast<uint64_t>(round);
    // From a few words to several huge-page blocks: every kind of block is taken.
    const size_t words = size_t{16} << (round % 18);
    for (size_t made = 0; made < words;) {
      const size_t n = std::min<size_t>(words - made, 1 + made % 5000);
      std::span<uint64_t> a = arena.make_array<uint64_t>(n);
      for (size_t i = 0; i < n; ++i) a[i] = tag ^ (made + i);
      arrays.push_back(a);
      made += n;
    }
    // Half the arenas give their unused tail back, as a parse does: such a block serves later
    // arenas whole again.
    if (round % 2) arena.trim();
    size_t checked = 0;
    for (std::span<uint64_t> a : arrays) {
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], tag ^ (checked + i));
      checked += a.size();
    }
    EXPECT_GE(arena.capacity(), words * sizeof(uint64_t));
  }
}

TEST(Arena, TrimGivesBackTheUnusedTailAndKeepsWhatWasMade) {
  Arena arena;
  std::vector<std::span<uint32_t>> arrays;
  for (uint32_t i = 0; i < 300; ++i) {
    arrays.push_back(arena.make_array<uint32_t>(100));
    for (uint32_t& x : arrays.back()) x = i;
  }
  const size_t before = arena.capacity();
  arena.trim();
  // Only a mapped last block is trimmed (under AddressSanitizer every block is on the heap).
  if (arena.mapped() > 0)
    EXPECT_LT(arena.capacity(), before);
  else
    EXPECT_EQ(arena.capacity(), before);
  std::span<uint32_t> more = arena.make_array<uint32_t>(50000);
  more.back() = 7;
  for (uint32_t i = 0; i < arrays.size(); ++i)
    for (uint32_t x : arrays[i]) ASSERT_EQ(x, i);
  EXPECT_EQ(more.back(), 7u);
}

TEST(Arena, BlocksOfFreedArenasServeOneArenaAtATime) {
  std::vector<std::thread> threads;
  for (uint64_t t = 1; t <= 4; ++t) threads.emplace_back([t] { fill_and_check(t, 60); });
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace Profile
