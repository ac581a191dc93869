// The hash map of the id tables: ids (views into the source) to tree nodes. It is filled once
// per parse and only read afterwards, so it keeps its entries in one array, in the order they
// were inserted, and an open-addressing index of 32-bit slots over them (keys hashed with the
// standard string hash): one allocation per table instead of one per id, and less than half
// the memory of a node-based map.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Profile {

template <typename T>
class IdMap {
 public:
  using key_type = std::string_view;
  using mapped_type = T;
  using value_type = std::pair<std::string_view, T>;
  using const_iterator = const value_type*;
  using iterator = const_iterator;

  // Entries in insertion order.
  const_iterator begin() const { return entries_.data(); }
  const_iterator end() const { return entries_.data() + entries_.size(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(std::string_view key) const {
    if (slots_.empty()) return end();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) return end();
      if (entries_[slot - 1].first == key) return begin() + (slot - 1);
    }
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  const T& at(std::string_view key) const {
    const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("id not in table");
    return it->second;
  }

  // Inserts `key` unless it is there already; the entry with the key, and whether it is new.
  std::pair<const_iterator, bool> try_emplace(std::string_view key, T value) {
    // At most half the slots are in use, so probe runs stay short.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t i = hash(key) & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
      if (entries_[slots_[i] - 1].first == key) return {begin() + (slots_[i] - 1), false};
    }
    entries_.emplace_back(key, value);
    slots_[i] = static_cast<uint32_t>(entries_.size());
    return {end() - 1, true};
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
    return entries_.capacity() * sizeof(value_type) + slots_.capacity() * sizeof(uint32_t);
  }

 private:
  std::vector<value_type> entries_;
  std::vector<uint32_t> slots_;  // 1 + index into entries_; 0: empty. A power of two long.

  static size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  void grow() { rehash(slots_.empty() ? 16 : 2 * slots_.size()); }

  void rehash(size_t at_least) {
    size_t n = 16;
    while (n < at_least) n *= 2;
    slots_.assign(n, 0);
    const size_t mask = n - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
      size_t i = hash(entries_[e].first) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<uint32_t>(e + 1);
    }
  }
};

}  // namespace Profile
