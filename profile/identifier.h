// The characters of an identifier, as the grammar's Identifier rule has them: a letter or
// `_`, then letters, digits and `_`. For code that reads names back out of matched text.
#pragma once

#include <cstddef>
#include <string_view>

namespace Profile::detail {

inline bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool is_identifier_char(char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}

// Just past the identifier characters from `i` on.
inline size_t identifier_end(std::string_view text, size_t i) {
  while (i < text.size() && is_identifier_char(text[i])) ++i;
  return i;
}

}  // namespace Profile::detail
