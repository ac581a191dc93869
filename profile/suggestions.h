// Names close to a misspelt one: an edit distance bounded by a limit, and a bounded search
// among the names that may be meant (ids, allowed names), so that a profile full of unknown
// names is helped in time proportional to its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Profile {

// Names are compared as code points, after lowering.
using NameText = std::u32string;

// An ASCII capital letter as its small letter; any other character as it is.
constexpr char32_t lower_ascii(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The code points of UTF-8 text (the bytes of an invalid sequence one each); ASCII letters
// lowered when `lower`.
NameText name_text(std::string_view utf8, bool lower);

// Edits (insert, delete, replace, swap of neighbours) from `a` to `b`, exact up to `limit`;
// above it only known to be larger (limit + 1 is returned).
int edit_distance(std::u32string_view a, std::u32string_view b, int limit);

// The kinds of character of a name: one bit per printable ASCII character, one for every
// other character together (so fewer bits may differ than characters, never more).
struct CharacterKinds {
  uint64_t low = 0;
  uint64_t high = 0;
};
CharacterKinds character_kinds(std::u32string_view name);

// The most candidates one name is compared with: those of the nearest lengths first, each
// length in the order given. Among more names of about a name's length a closer one can go
// unsuggested; the bound keeps the search in constant time per name.
inline constexpr size_t kMaxComparisons = 64;

// Names that may be suggested, each with its index, lowered and bucketed by length once; the
// indexes ascending in each bucket.
struct NameCandidates {
  struct Entry {
    size_t index;
    uint32_t begin, length;  // of its lowered text in `characters`
    CharacterKinds kinds;
  };
  NameText characters;                        // of every name, one after another
  std::vector<std::vector<Entry>> by_length;  // indexed by length
};

// Adds a name of UTF-8 text with its index, ASCII letters lowered when `lower`; indexes must be
// added ascending.
void add_candidate(NameCandidates& candidates, size_t index, std::string_view utf8, bool lower);

// The index of the candidate fewest edits from `lowered`, at most `limit`, the lowest index
// of equals; none when none is that close among the kMaxComparisons compared. Counts the
// distances computed in `comparisons` when given.
std::optional<size_t> closest_name(const NameCandidates& candidates, std::u32string_view lowered,
                                   int limit, size_t* comparisons = nullptr);

}  // namespace Profile
