// The memory a parsed tree lives in: blocks that only grow while the parse runs and are freed
// all at once with the profile. Tree records are trivially destructible (views, spans, plain
// pointers), so nothing in an arena is ever destroyed one by one.
#pragma once

#include <sys/mman.h>

#include <atomic>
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

  // `size` bytes at `align`, for a record followed by parts of its own (see ListNode).
  void* allocate(size_t size, size_t align) {
    auto at = reinterpret_cast<uintptr_t>(next_);
    auto aligned = (at + align - 1) & ~(uintptr_t{align} - 1);
    if (next_ == nullptr || aligned + size > reinterpret_cast<uintptr_t>(end_)) {
      return allocate_slow(size, align);
    }
    next_ = reinterpret_cast<std::byte*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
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

  // Gives the unused pages at the end of the last block back to the system, when that block
  // was mapped: the end of a parse leaves up to a block (2 MiB) unused there. The block keeps
  // its address range (so it can serve a later arena whole); nothing more is made in it.
  void trim() {
    if (blocks_.empty() || !blocks_.back().data.get_deleter().mapped) return;
    Block& last = blocks_.back();
    constexpr size_t kPage = 4096;
    const size_t used = static_cast<size_t>(next_ - last.data.get());
    const size_t kept = (used + kPage - 1) / kPage * kPage;
    if (kept >= last.size) return;
    if (madvise(last.data.get() + kept, last.size - kept, MADV_DONTNEED) != 0) return;
    last.released = last.size - kept;
    end_ = last.data.get() + kept;
  }

  // Bytes held in blocks, used or not (less what trim gave back).
  size_t capacity() const {
    size_t total = 0;
    for (const Block& b : blocks_) total += b.size - b.released;
    return total;
  }

  // Of those, the bytes in blocks taken from the system rather than the heap.
  size_t mapped() const {
    size_t total = 0;
    for (const Block& b : blocks_) total += b.data.get_deleter().mapped ? b.size - b.released : 0;
    return total;
  }

 private:
  // A block comes from the heap, or (mapped) straight from the system.
  struct Free {
    size_t size;
    bool mapped;
    void operator()(std::byte* p) const {
      if (!mapped)
        ::operator delete(p);
      else if (!keep(p, size))
        munmap(p, size);
    }
  };
  struct Block {
    std::unique_ptr<std::byte, Free> data;
    size_t size;
    size_t released = 0;  // bytes at its end given back to the system (see trim)
  };

  // Blocks double from 4 KiB up to the size of a huge page, and stay there: a big tree then
  // fills whole huge pages, one page fault each instead of one per 4 KiB.
  static constexpr size_t kHugePage = size_t{2} << 20;

  // Blocks from 64 KiB up are mapped from the system, and those of freed arenas are kept for
  // the next ones, up to kKeptBlocks of them: fresh memory costs a page fault per 4 KiB (per
  // 2 MiB for huge pages) and the zeroing of it, a sixth of the time a parse takes when a
  // program parses one profile after another. Kept in slots rather than a list under a lock:
  // nothing here is destroyed at exit, when the last arenas may still be freed.
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer every block comes from the heap, where reads of freed trees show.
  static constexpr size_t kMappedBlock = SIZE_MAX;
#else
  static constexpr size_t kMappedBlock = size_t{64} << 10;
#endif
  static constexpr size_t kKeptBlocks = 16;
  struct Kept {
    std::atomic<std::byte*> data{nullptr};
    std::atomic<size_t> size{0};
  };
  static Kept* kept() {
    static Kept slots[kKeptBlocks];
    return slots;
  }
  // A slot is claimed by setting its size, then filled; taken by emptying its data.
  static bool keep(std::byte* p, size_t size) {
    if (size > kHugePage) return false;
    for (size_t i = 0; i < kKeptBlocks; ++i) {
      size_t free = 0;
      if (kept()[i].size.compare_exchange_strong(free, size)) {
        kept()[i].data.store(p);
        return true;
      }
    }
    return false;
  }
  static std::byte* take_kept(size_t size) {
    for (size_t i = 0; i < kKeptBlocks; ++i) {
      Kept& k = kept()[i];
      if (k.size.load(std::memory_order_relaxed) != size) continue;
      if (std::byte* p = k.data.exchange(nullptr)) {
        k.size.store(0);
        return p;
      }
    }
    return nullptr;
  }

  static Block new_block(size_t size) {
    if (size >= kMappedBlock) {
      if (std::byte* p = take_kept(size)) return {{p, Free{size, true}}, size};
      if (std::byte* p = size % kHugePage == 0 ? map_huge(size) : map(size))
        return {{p, Free{size, true}}, size};
    }
    return {{static_cast<std::byte*>(::operator new(size)), Free{size, false}}, size};
  }

  static std::byte* map(size_t size) {
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return m == MAP_FAILED ? nullptr : static_cast<std::byte*>(m);
  }

  // `size` bytes aligned to a huge page, from the system, with the advice to back them with
  // huge pages; null when the system has none to give (the heap is asked then).
  static std::byte* map_huge(size_t size) {
#ifdef MADV_HUGEPAGE
    void* m =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::byte*>(m);
    const uintptr_t at = reinterpret_cast<uintptr_t>(start);
    const size_t head = (kHugePage - at % kHugePage) % kHugePage;
    if (head) munmap(start, head);
    if (kHugePage - head) munmap(start + head + size, kHugePage - head);
    madvise(start + head, size, MADV_HUGEPAGE);  // advice only: without huge pages, as before
    return start + head;
#else
    (void)size;
    return nullptr;
#endif
  }

  [[gnu::noinline]] void* allocate_slow(size_t size, size_t align) {
    size_t block = blocks_.empty() ? 4096 : std::min(blocks_.back().size * 2, kHugePage);
    if (block < size + align) block = (size + align + kHugePage - 1) / kHugePage * kHugePage;
    blocks_.push_back(new_block(block));
    next_ = blocks_.back().data.get();
    end_ = next_ + block;
    return allocate(size, align);
  }

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

}  // namespace Profile
