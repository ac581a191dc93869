// The memory a parsed tree lives in: blocks that only grow while the parse runs and are freed
// all at once with the profile. Tree records are trivially destructible (views, spans, plain
// pointers), so nothing in an arena is ever destroyed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Profile {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A new T built from `args`, valid as long as the arena.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  // `size` default-built Ts, to be filled in.
  template <typename T>
  std::span<T> make_array(size_t size) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (size == 0) return {};
    T* items = static_cast<T*>(allocate(size * sizeof(T), alignof(T)));
    std::uninitialized_default_construct_n(items, size);
    return {items, size};
  }

  // A copy of `items` in the arena.
  template <typename T>
  std::span<T> copy(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    T* to = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::memcpy(static_cast<void*>(to), items.data(), items.size_bytes());
    return {to, items.size()};
  }

  // A copy of `text` in the arena (for text that is not a slice of the parsed source).
  std::string_view copy_text(std::string_view text) {
    if (text.empty()) return {};
    char* to = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(to, text.data(), text.size());
    return {to, text.size()};
  }

  // Frees everything but the first block, which is kept for reuse.
  void reset() {
    if (blocks_.empty()) return;
    blocks_.resize(1);
    next_ = blocks_[0].data.get();
    end_ = next_ + blocks_[0].size;
  }

  // Bytes held in blocks, used or not.
  size_t capacity() const {
    size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
  }

 private:
  struct Block {
    std::unique_ptr<std::byte[]> data;
    size_t size;
  };

  void* allocate(size_t size, size_t align) {
    auto at = reinterpret_cast<uintptr_t>(next_);
    auto aligned = (at + align - 1) & ~(uintptr_t{align} - 1);
    if (next_ == nullptr || aligned + size > reinterpret_cast<uintptr_t>(end_)) {
      return allocate_slow(size, align);
    }
    next_ = reinterpret_cast<std::byte*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
  }

  [[gnu::noinline]] void* allocate_slow(size_t size, size_t align) {
    // Blocks double up to 1 MiB, so a small parse takes little and a big one few blocks.
    size_t block = blocks_.empty() ? 4096 : std::min<size_t>(blocks_.back().size * 2, 1 << 20);
    if (block < size + align) block = size + align;
    blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(block), block});
    next_ = blocks_.back().data.get();
    end_ = next_ + block;
    return allocate(size, align);
  }

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

}  // namespace Profile
