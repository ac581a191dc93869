#include "suggestions.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Profile {

namespace {

// The width of the bit vectors below: a name at most this long is compared a character of the
// other at a time; longer pairs take the plain table.
constexpr size_t kWord = 64;

// The edit table a column at a time, one column per character of `b`, each held as bit vectors
// over the rows: bit i of `rises` (`falls`) set where row i + 1 is one more (one less) than row
// i, of `kept` where a cell equals its upper-left neighbour. One step per character of `b`
// instead of a.size() steps.
int distance_by_bits(std::u32string_view a, std::u32string_view b) {
  std::array<uint64_t, 128> ascii{};
  std::vector<std::pair<char32_t, uint64_t>> other;  // the places of characters past ASCII
  for (size_t i = 0; i < a.size(); ++i) {
    const char32_t c = a[i];
    if (c < 128) {
      ascii[c] |= uint64_t{1} << i;
      continue;
    }
    auto found = std::find_if(other.begin(), other.end(), [c](auto& e) { return e.first == c; });
    if (found == other.end()) found = other.insert(other.end(), {c, 0});
    found->second |= uint64_t{1} << i;
  }
  const auto places = [&](char32_t c) -> uint64_t {
    if (c < 128) return ascii[c];
    for (const auto& [character, bits] : other)
      if (character == c) return bits;
    return 0;
  };
  const uint64_t full = a.size() == kWord ? ~uint64_t{0} : (uint64_t{1} << a.size()) - 1;
  const uint64_t last = uint64_t{1} << (a.size() - 1);
  uint64_t rises = full, falls = 0, kept = 0, previous = 0;
  int distance = static_cast<int>(a.size());
  for (const char32_t c : b) {
    const uint64_t here = places(c);
    const uint64_t swapped = ((~kept & here) << 1) & previous;
    kept = ((((here & rises) + rises) ^ rises) | here | falls | swapped) & full;
    uint64_t rises_across = falls | (~(kept | rises) & full);
    const uint64_t falls_across = kept & rises;
    if (rises_across & last) {
      ++distance;
    } else if (falls_across & last) {
      --distance;
    }
    rises_across = ((rises_across << 1) | 1) & full;
    rises = ((falls_across << 1) & full) | (~(kept | rises_across) & full);
    falls = rises_across & kept;
    previous = here;
  }
  return distance;
}

// The same distance from the whole table, three rows kept, for names both longer than a word.
int distance_by_table(std::u32string_view a, std::u32string_view b) {
  std::vector<int> before(a.size() + 1), above(a.size() + 1), row(a.size() + 1);
  for (size_t i = 0; i <= a.size(); ++i) above[i] = static_cast<int>(i);
  for (size_t j = 1; j <= b.size(); ++j) {
    row[0] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[i] = std::min({above[i] + 1, row[i - 1] + 1, above[i - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[i] = std::min(row[i], before[i - 2] + 1);
    }
    std::swap(before, above);
    std::swap(above, row);
  }
  return above[a.size()];
}

// Whether at most `limit` bits are set: the bits cleared one at a time, so a mask far apart is
// given up early (and without a popcount instruction, which a portable build lacks).
bool at_most_bits(uint64_t low, uint64_t high, int limit) {
  for (; low != 0; low &= low - 1)
    if (--limit < 0) return false;
  for (; high != 0; high &= high - 1)
    if (--limit < 0) return false;
  return true;
}

}  // namespace

namespace {

void append_name_text(NameText& out, std::string_view utf8, bool lower) {
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    bool whole = i + length <= utf8.size() && length > 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (length > 1 && !whole) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (lower) c = lower_ascii(c);
    out.push_back(c);
    i += length;
  }
}

}  // namespace

NameText name_text(std::string_view utf8, bool lower) {
  NameText out;
  out.reserve(utf8.size());
  append_name_text(out, utf8, lower);
  return out;
}

int edit_distance(std::u32string_view a, std::u32string_view b, int limit) {
  const size_t apart = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (limit < 0 || apart > static_cast<size_t>(limit)) return limit + 1;
  if (a.size() > b.size()) std::swap(a, b);  // the distance is the same both ways
  if (a.empty()) return static_cast<int>(b.size());
  const int distance = a.size() <= kWord ? distance_by_bits(a, b) : distance_by_table(a, b);
  return distance <= limit ? distance : limit + 1;
}

CharacterKinds character_kinds(std::u32string_view name) {
  CharacterKinds kinds;
  for (const char32_t c : name) {
    const unsigned bit = c > 32 && c < 127 ? c - 32 : 0;
    if (bit < 64) {
      kinds.low |= uint64_t{1} << bit;
    } else {
      kinds.high |= uint64_t{1} << (bit - 64);
    }
  }
  return kinds;
}

void add_candidate(NameCandidates& candidates, size_t index, std::string_view utf8, bool lower) {
  NameText& characters = candidates.characters;
  const size_t begin = characters.size();
  append_name_text(characters, utf8, lower);
  const size_t length = characters.size() - begin;
  const CharacterKinds kinds = character_kinds(std::u32string_view(characters).substr(begin));
  if (candidates.by_length.size() <= length) candidates.by_length.resize(length + 1);
  candidates.by_length[length].push_back(
      {index, static_cast<uint32_t>(begin), static_cast<uint32_t>(length), kinds});
}

std::optional<size_t> closest_name(const NameCandidates& candidates, std::u32string_view lowered,
                                   int limit, size_t* comparisons) {
  const CharacterKinds kinds = character_kinds(lowered);
  const size_t size = lowered.size();
  int best_distance = limit + 1;
  std::optional<size_t> best;
  size_t budget = kMaxComparisons;
  const auto compare_with = [&](size_t length) {
    if (length >= candidates.by_length.size()) return;
    const std::vector<NameCandidates::Entry>& bucket = candidates.by_length[length];
    // Once the comparisons are spent, the windows are empty.
    const size_t window = std::min(budget, bucket.size());
    budget -= window;
    for (size_t k = 0; k < window; ++k) {
      const NameCandidates::Entry& entry = bucket[k];
      // Each edit takes away or brings in at most one kind of character: most names are ruled
      // out without the edit table.
      if (!at_most_bits(kinds.low & ~entry.kinds.low, kinds.high & ~entry.kinds.high, limit) ||
          !at_most_bits(entry.kinds.low & ~kinds.low, entry.kinds.high & ~kinds.high, limit))
        continue;
      // A later name must be closer to be chosen; an earlier one as close.
      const int bound = best && entry.index < *best ? best_distance : best_distance - 1;
      if (comparisons) ++*comparisons;
      const std::u32string_view other(candidates.characters.data() + entry.begin, entry.length);
      const int distance = edit_distance(lowered, other, bound);
      if (distance <= bound) {
        best_distance = distance;
        best = entry.index;
      }
    }
  };
  for (int shift = 0; shift <= limit; ++shift) {
    if (shift > best_distance) break;  // a length this far off is this many edits at least
    const auto apart = static_cast<size_t>(shift);
    if (apart <= size) compare_with(size - apart);
    if (shift) compare_with(size + apart);
  }
  return best;
}

}  // namespace Profile
