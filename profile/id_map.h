// The hash map of the id tables: ids (views into the source) to tree nodes. It is filled once
// per parse and only read afterwards, so it keeps its entries in one array, in the order they
// were inserted, and an open-addressing index of 32-bit slots over them: one allocation per
// table instead of one per id. An entry holds no key of its own: it gives it from the node it
// stores (an object's id), which keeps an entry of the objects' table to one pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Profile {

// Entry: what the table stores per key; `key()` gives a reference to the key, a view held by
// the entry's node (so its address, too, lives as long as the tree), and `mapped()` what the
// key maps to.
template <typename Entry>
class IdMap {
 public:
  using key_type = std::string_view;
  using mapped_type = decltype(std::declval<const Entry&>().mapped());
  using value_type = std::pair<decltype(std::declval<const Entry&>().key()), mapped_type>;

  // Iterates the entries in insertion order as (key, mapped) pairs, made when read.
  class const_iterator {
   public:
    using value_type = IdMap::value_type;
    using difference_type = std::ptrdiff_t;

    struct Arrow {
      value_type pair;
      const value_type* operator->() const { return &pair; }
    };

    const_iterator() = default;
    explicit const_iterator(const Entry* at) : at_(at) {}
    value_type operator*() const { return {at_->key(), at_->mapped()}; }
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const Entry* at_ = nullptr;
  };
  using iterator = const_iterator;

  const_iterator begin() const { return const_iterator(entries_.data()); }
  const_iterator end() const { return const_iterator(entries_.data() + entries_.size()); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(std::string_view key) const {
    if (slots_.empty()) return end();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) return end();
      if (entries_[slot - 1].key() == key) return at(slot - 1);
    }
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  mapped_type at(std::string_view key) const {
    const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("id not in table");
    return it->second;
  }

  // Inserts `entry` unless its key is there already; the entry with the key, and whether it
  // is new.
  std::pair<const_iterator, bool> try_emplace(const Entry& entry) {
    // At most half the slots are in use, so probe runs stay short.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    const std::string_view key = entry.key();
    size_t i = hash(key) & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
      if (entries_[slots_[i] - 1].key() == key) return {at(slots_[i] - 1), false};
    }
    entries_.push_back(entry);
    slots_[i] = static_cast<uint32_t>(entries_.size());
    return {at(entries_.size() - 1), true};
  }

  void reserve(size_t n) {
    entries_.reserve(n);
    if (2 * n > slots_.size()) rehash(2 * n);
  }

  // Gives back the room kept for more entries, when it is more than an eighth of the table.
  void shrink_to_fit() {
    if (entries_.capacity() - entries_.size() > entries_.capacity() / 8) entries_.shrink_to_fit();
  }

  // The memory the table holds.
  size_t allocated_bytes() const {
    return entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(uint32_t);
  }

 private:
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // 1 + index into entries_; 0: empty. A power of two long.

  const_iterator at(size_t index) const { return const_iterator(entries_.data() + index); }

  // Ids are short (a few bytes): read as 64-bit words, the last one as two overlapping
  // halves or three of its bytes, each word mixed in by a multiplication. The library's
  // string hash, called out of line, took a quarter of the tables' time.
  static size_t hash(std::string_view key) {
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15;
    const char* at = key.data();
    size_t left = key.size();
    uint64_t h = left * kMix;
    auto mix = [&h](uint64_t word) {
      h = (h ^ word) * kMix;
      h ^= h >> 32;
    };
    for (; left > 8; at += 8, left -= 8) mix(load<uint64_t>(at));
    if (left >= 4) {
      mix(uint64_t{load<uint32_t>(at)} << 32 | load<uint32_t>(at + left - 4));
    } else if (left > 0) {
      const auto byte = [](char c) { return uint64_t{static_cast<unsigned char>(c)}; };
      mix(byte(at[0]) << 16 | byte(at[left / 2]) << 8 | byte(at[left - 1]));
    }
    return h ^ (h >> 29);
  }

  template <typename Word>
  static Word load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  void grow() { rehash(slots_.empty() ? 16 : 2 * slots_.size()); }

  void rehash(size_t at_least) {
    size_t n = 16;
    while (n < at_least) n *= 2;
    slots_.assign(n, 0);
    const size_t mask = n - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
      size_t i = hash(entries_[e].key()) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<uint32_t>(e + 1);
    }
  }
};

}  // namespace Profile
