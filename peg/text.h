// Text helpers for messages: positions as lines and columns, quoting, the unexpected token.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "peg/peg.h"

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

// Length of the well-formed UTF-8 sequence at s[0..left), or 0.
inline size_t utf8_length(const unsigned char* s, size_t left) {
  unsigned char b = s[0];
  if (b < 0x80) return 1;
  auto cont = [&](size_t i, unsigned char lo, unsigned char hi) {
    return i < left && s[i] >= lo && s[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The message of a failed parse without a better one: "syntax error, unexpected 'T',
// expecting A, B." at `pos`, with the display texts of what was expected there.
std::string syntax_error_message(std::string_view text, size_t pos,
                                 std::span<const std::string_view> expected);

// A parse's reports: each goes to the logger (if any) only when it lies past the last one.
class Reporter {
 public:
  Reporter(std::string_view text, const Log* log) : text_(text), log_(log), lines_(text) {}

  // Reports `message` (%t expanded) at `pos` for `rule`, unless a report was made at or past
  // `pos` already.
  void report(size_t pos, std::string_view message, std::string_view rule);

  bool reported() const { return reported_; }
  size_t last() const { return last_; }

 private:
  std::string_view text_;
  const Log* log_;
  LineCounter lines_;
  bool reported_ = false;
  size_t last_ = 0;
};

}  // namespace peg
