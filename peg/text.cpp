#include "peg/text.h"

#include <string.h>

#include <algorithm>

namespace peg {
namespace {

// Length of the code point starting at `s[i]`, the way columns are counted: a lead byte
// takes its whole sequence when that many bytes remain before `end`, anything else one byte.
size_t step(std::string_view s, size_t i, size_t end) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t left = end - i;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0 && left >= 2) return 2;
  if ((b & 0xF0) == 0xE0 && left >= 3) return 3;
  if ((b & 0xF8) == 0xF0 && left >= 4) return 4;
  return 1;
}

bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_punct(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
    return;
  }
  out += static_cast<char>(c);
}

// The line feeds in text[from, to): how many, and where the line after the last one starts
// (`line_start`, unchanged when there is none). Error positions often lie far into a large
// text: the count is written so that the compiler makes it many bytes at a time (a 32-bit sum
// of byte tests, in stretches it cannot overflow), and the last line feed is searched for
// backwards.
size_t count_line_feeds(std::string_view text, size_t from, size_t to, size_t& line_start) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data()) + from;
  const unsigned char* const e = b + (to - from);
  size_t n = 0;
  while (b < e) {
    const unsigned char* const stop = b + std::min<size_t>(static_cast<size_t>(e - b), 1 << 20);
    uint32_t part = 0;
    for (; b < stop; ++b) part += *b == '\n';
    n += part;
  }
  if (n)
    line_start =
        static_cast<const char*>(memrchr(text.data() + from, '\n', to - from)) - text.data() + 1;
  return n;
}

}  // namespace

LineColumn line_column(std::string_view text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  LineColumn lc;
  size_t line_start = 0;
  lc.line += count_line_feeds(text, 0, pos, line_start);
  for (size_t i = line_start; i < pos; i += step(text, i, pos)) ++lc.column;
  return lc;
}

LineColumn LineCounter::at(size_t pos) {
  if (pos > text_.size()) pos = text_.size();
  if (pos < scanned_) return line_column(text_, pos);
  size_t line_start = col_pos_;
  if (const size_t feeds = count_line_feeds(text_, scanned_, pos, line_start)) {
    line_ += feeds;
    col_pos_ = line_start;
    col_ = 1;
  }
  scanned_ = pos;
  // Steps cut short by `pos` may be longer for a later position: the saved boundary stays
  // before the first of them.
  size_t i = col_pos_, col = col_;
  bool whole = true;
  while (i < pos) {
    unsigned char b = static_cast<unsigned char>(text_[i]);
    size_t natural = b < 0x80             ? 1
                     : (b & 0xE0) == 0xC0 ? 2
                     : (b & 0xF0) == 0xE0 ? 3
                     : (b & 0xF8) == 0xF0 ? 4
                                          : 1;
    size_t len = step(text_, i, pos);
    whole = whole && len == natural;
    i += len;
    ++col;
    if (whole) {
      col_pos_ = i;
      col_ = col;
    }
  }
  return LineColumn{line_, col};
}

std::string escape_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) append_escaped(out, static_cast<unsigned char>(c));
  return out;
}

std::string quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    append_escaped(out, static_cast<unsigned char>(c));
  }
  out += '\'';
  return out;
}

std::string unexpected_token(std::string_view text, size_t pos) {
  if (pos >= text.size()) return "end of input";
  unsigned char first = static_cast<unsigned char>(text[pos]);
  std::string out;
  if (is_space(first) || is_punct(first)) {
    append_escaped(out, first);
    return out;
  }
  size_t end = pos;
  while (end < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[end]);
    if (is_space(c) || is_punct(c)) break;
    ++end;
  }
  size_t i = pos;
  for (int points = 0; i < end && points < 32; ++points) i += step(text, i, end);
  for (size_t k = pos; k < i; ++k) append_escaped(out, static_cast<unsigned char>(text[k]));
  return out;
}

std::string expand_message(std::string_view message, std::string_view text, size_t pos) {
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 't') {
      out += unexpected_token(text, pos);
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

std::string syntax_error_message(std::string_view text, size_t pos,
                                 std::span<const std::string_view> expected) {
  std::string m = "syntax error, unexpected ";
  if (pos >= text.size()) {
    m += "end of input";
  } else {
    m += '\'';
    m += unexpected_token(text, pos);
    m += '\'';
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    m += i == 0 ? ", expecting " : ", ";
    m += expected[i];
  }
  m += '.';
  return m;
}

void Reporter::report(size_t pos, std::string_view message, std::string_view rule) {
  if (reported_ && pos <= last_) return;
  reported_ = true;
  last_ = pos;
  if (!log_ || !*log_) return;
  LineColumn lc = lines_.at(pos);
  (*log_)(lc.line, lc.column, expand_message(message, text_, pos), std::string(rule));
}

}  // namespace peg
