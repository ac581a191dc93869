// Text helpers for messages: positions as lines and columns, quoting, the unexpected token.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peg {

struct LineColumn {
  size_t line = 1;
  size_t column = 1;
};

// 1-based line (counted by line feeds) and column (counted in UTF-8 code points) of `pos`.
LineColumn line_column(std::string_view text, size_t pos);

// line_column for a rising series of positions, in time linear in the furthest one: it
// carries on from the last position asked for instead of starting over.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  LineColumn at(size_t pos);

 private:
  std::string_view text_;
  size_t scanned_ = 0;  // bytes before this were searched for line feeds
  size_t line_ = 1;
  size_t col_pos_ = 0;  // a step boundary on the current line ...
  size_t col_ = 1;      // ... and the column there
};

// Control bytes written as escapes so that no message holds a raw line break.
std::string escape_text(std::string_view s);

// `s` in single quotes, with quotes, backslashes and control bytes escaped.
std::string quote(std::string_view s);

// The token at `pos` as it goes into a message: the run of bytes that are neither ASCII
// whitespace nor ASCII punctuation, or the one such character found there; at most 32 code
// points; "end of input" at the end.
std::string unexpected_token(std::string_view text, size_t pos);

// `message` with each `%t` replaced by the unexpected token at `pos`.
std::string expand_message(std::string_view message, std::string_view text, size_t pos);

}  // namespace peg
