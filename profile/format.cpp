#include "format.h"

#include <stdexcept>
#include <string>

#include "identifier.h"
#include "output_scope.h"
#include "parse.h"

namespace Profile {

namespace {

using detail::is_identifier_char;
using detail::is_identifier_start;

constexpr size_t kNoMatch = std::string_view::npos;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_break(char c) {
  return c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Matchers for the grammar's rules over text the parse has accepted. Each takes the offset
// where its rule starts and gives the end of the match, or kNoMatch; they decide exactly as
// the grammar's ordered choices do, so the formatter sees the structure the parse saw.
struct Scanner {
  std::string_view text;

  char at(size_t p) const { return p < text.size() ? text[p] : '\0'; }

  size_t line_break(size_t p) const {
    if (at(p) == '\r') return at(p + 1) == '\n' ? p + 2 : p + 1;
    return at(p) == '\n' ? p + 1 : kNoMatch;
  }

  // A comment ends before its line break, and there must be one.
  size_t comment(size_t p) const {
    size_t q;
    if (at(p) == '#') {
      q = p + 1;
    } else if (at(p) == '/' && at(p + 1) == '/') {
      q = p + 2;
    } else {
      return kNoMatch;
    }
    while (q < text.size() && !is_break(text[q])) ++q;
    return q < text.size() ? q : kNoMatch;
  }

  // S?: blanks, comments and line breaks; never fails.
  size_t space(size_t p) const {
    for (;;) {
      if (is_blank(at(p))) {
        ++p;
      } else if (size_t q = line_break(p); q != kNoMatch) {
        p = q;
      } else if (size_t c = comment(p); c != kNoMatch) {
        p = c;
      } else {
        return p;
      }
    }
  }

  size_t identifier(size_t p) const {
    if (!is_identifier_start(at(p))) return kNoMatch;
    while (is_identifier_char(at(p))) ++p;
    return p;
  }

  size_t digits(size_t p) const {
    if (!is_digit(at(p))) return kNoMatch;
    while (is_digit(at(p))) ++p;
    return p;
  }

  size_t after_sign(size_t p) const { return at(p) == '+' || at(p) == '-' ? p + 1 : p; }

  size_t integer(size_t p) const { return digits(after_sign(p)); }

  size_t float_dot(size_t p) const {
    if (size_t q = integer(p); q != kNoMatch && at(q) == '.') {
      size_t r = digits(q + 1);
      return r != kNoMatch ? r : q + 1;
    }
    size_t q = after_sign(p);
    if (size_t r = digits(q); r != kNoMatch) q = r;
    return at(q) == '.' ? digits(q + 1) : kNoMatch;
  }

  size_t float_dot_or_integer(size_t p) const {
    size_t q = float_dot(p);
    return q != kNoMatch ? q : integer(p);
  }

  size_t floating(size_t p) const {
    if (size_t q = float_dot_or_integer(p); q != kNoMatch && (at(q) == 'e' || at(q) == 'E')) {
      if (size_t r = float_dot_or_integer(q + 1); r != kNoMatch) return r;
    }
    return float_dot(p);
  }

  size_t operand(size_t p) const {
    if (size_t q = identifier(p); q != kNoMatch) return q;
    if (size_t q = floating(p); q != kNoMatch) return q;
    return integer(p);
  }

  size_t factor(size_t p) const {
    const size_t q = space(after_sign(p));
    if (size_t r = operand(q); r != kNoMatch) return r;
    if (at(q) != '(') return kNoMatch;
    size_t r = sum(space(q + 1));
    if (r == kNoMatch) return kNoMatch;
    r = space(r);
    return at(r) == ')' ? r + 1 : kNoMatch;
  }

  // Product and Sum: operands joined by operators; a step that does not complete is undone.
  template <typename Next>
  size_t chain(size_t p, char op1, char op2, Next next) const {
    size_t q = next(p);
    while (q != kNoMatch) {
      size_t r = space(q);
      if (at(r) != op1 && at(r) != op2) break;
      r = next(space(r + 1));
      if (r == kNoMatch) break;
      q = r;
    }
    return q;
  }

  size_t product(size_t p) const {
    return chain(p, '*', '/', [this](size_t q) { return factor(q); });
  }

  size_t sum(size_t p) const {
    return chain(p, '+', '-', [this](size_t q) { return product(q); });
  }

  struct Head {
    size_t class_end = 0;
    size_t id_begin = 0;  // == id_end: no id
    size_t id_end = 0;
    size_t brace = 0;  // the `{` that opens the body
  };

  // ClassName (S Identifier)? S? '{'
  bool object_head(size_t p, Head& head) const {
    size_t q = identifier(p);
    if (q == kNoMatch) return false;
    while (at(q) == '.') {
      size_t r = identifier(q + 1);
      if (r == kNoMatch) break;
      q = r;
    }
    head.class_end = q;
    head.id_begin = head.id_end = q;
    if (size_t s = space(q); s > q) {
      if (size_t r = identifier(s); r != kNoMatch) {
        head.id_begin = s;
        head.id_end = r;
      }
    }
    head.brace = space(head.id_end);
    return at(head.brace) == '{';
  }
};

// One pass over the text, writing the result into one buffer. Lists and dictionaries are
// first written on one line ("flat"); when that fails (the source had a line break or a
// trailing comma in them, an object with a body, or the line grew past the width), the
// output is cut back and they are written one item per line.
class Formatter {
 public:
  Formatter(std::string_view source, size_t output_floor, size_t width)
      : source_(source),
        scan_{source},
        limit_{"Formatted text", source.size(), output_floor},
        width_(width) {
    for (size_t i = 0; i < source.size(); ++i) {
      if (is_break(source[i])) {
        eol_ = source.substr(i, scan_.line_break(i) - i);
        break;
      }
    }
  }

  std::string run() {
    out_.reserve(source_.size() + source_.size() / 4 + 64);
    bool started = false;
    const Gap leading = gap_at(0);
    new_line(0, layout(0, leading, 0, started, false) >= 2 && started);
    size_t p = leading.end;
    Scanner::Head head;
    if (!scan_.object_head(p, head)) fail(p);
    p = object(p, head);
    started = true;
    layout(p, gap_at(p), 0, started, false);
    out_.append(eol_);
    return std::move(out_);
  }

 private:
  struct Range {
    size_t begin;
    size_t end;
  };

  // Blanks, line breaks and comments between two tokens.
  struct Gap {
    size_t end;
    size_t breaks;  // line breaks after the last comment, or in the whole gap
    bool comment;

    bool blank() const { return breaks == 0 && !comment; }
  };

  // Where the output can be cut back to.
  struct Mark {
    size_t size;
    size_t line_start;
    size_t line_indent;
    bool line_has_comment;
  };

  [[noreturn]] void fail(size_t p) const {
    throw std::runtime_error("format: unexpected text at byte " + std::to_string(p));
  }

  Mark mark() const { return {out_.size(), line_start_, line_indent_, line_has_comment_}; }

  void restore(const Mark& m) {
    out_.resize(m.size);
    line_start_ = m.line_start;
    line_indent_ = m.line_indent;
    line_has_comment_ = m.line_has_comment;
  }

  // Between two lines the output grows by less than twice the source it lays out: the limit
  // is checked here, as each line starts.
  void new_line(size_t indent, bool blank) {
    limit_.check(out_.size());
    if (!out_.empty()) {
      out_.append(eol_);
      if (blank) out_.append(eol_);
    }
    line_start_ = out_.size();
    out_.append(4 * indent, ' ');
    line_indent_ = indent;
    line_has_comment_ = false;
  }

  // Columns of the current line, counted in code points.
  size_t column() const {
    size_t n = 0;
    for (size_t i = line_start_; i < out_.size(); ++i) {
      n += (static_cast<unsigned char>(out_[i]) & 0xC0) != 0x80;
    }
    return n;
  }

  bool fits(size_t suffix) const {
    // Bytes bound code points from above, so short lines need no count.
    const size_t bytes = out_.size() - line_start_;
    return bytes + suffix <= width_ || column() + suffix <= width_;
  }

  // Source text copied as written. A line break in it (an expression written over several
  // lines) starts the current output line.
  bool verbatim(Range r) {
    size_t last_break = r.end;
    while (last_break > r.begin && !is_break(source_[last_break - 1])) --last_break;
    if (last_break > r.begin) {
      if (flat_) return false;
      line_start_ = out_.size() + (last_break - r.begin);
      line_has_comment_ = false;
    }
    out_.append(source_.substr(r.begin, r.end - r.begin));
    return true;
  }

  Gap gap_at(size_t p) const {
    Gap gap{p, 0, false};
    for (;;) {
      const char c = scan_.at(gap.end);
      if (is_blank(c)) {
        ++gap.end;
      } else if (is_break(c)) {
        ++gap.breaks;
        gap.end = scan_.line_break(gap.end);
      } else if (size_t end = scan_.comment(gap.end); end != kNoMatch) {
        gap.comment = true;
        gap.breaks = 0;
        gap.end = end;
      } else {
        return gap;
      }
    }
  }

  // The gap from `begin` laid out; gives the line breaks after its last comment.
  size_t layout(size_t begin, const Gap& gap, size_t indent, bool& started, bool keep_blanks) {
    return gap.comment ? comments({begin, gap.end}, indent, started, keep_blanks) : gap.breaks;
  }

  // The comments of a gap between tokens. One that shares its line with the token before it
  // stays at the end of that line; the others get lines of their own at `indent`, after one
  // blank line where the source had one or more and `started` allows it. Comment text is kept
  // as written, without the blanks at its end unless `keep_blanks` (a docstring line, whose
  // blanks belong to the tree).
  size_t comments(Range r, size_t indent, bool& started, bool keep_blanks) {
    size_t breaks = 0;
    size_t p = r.begin;
    while (p < r.end) {
      if (is_blank(source_[p])) {
        ++p;
        continue;
      }
      if (size_t q = scan_.line_break(p); q != kNoMatch) {
        ++breaks;
        p = q;
        continue;
      }
      size_t end = scan_.comment(p);
      if (end == kNoMatch) fail(p);
      const size_t text_end = end;
      if (!keep_blanks) {
        while (end > p && is_blank(source_[end - 1])) --end;
      }
      if (breaks == 0 && !line_has_comment_ && !out_.empty()) {
        out_.append("  ");
      } else {
        new_line(indent, breaks >= 2 && started);
        started = true;
      }
      out_.append(source_.substr(p, end - p));
      line_has_comment_ = true;
      breaks = 0;
      p = text_end;
    }
    return breaks;
  }

  bool has_break_or_comment(Range r) const {
    for (size_t p = r.begin; p < r.end; ++p) {
      if (!is_blank(source_[p])) return true;
    }
    return false;
  }

  // A gap inside one construct (an object head, between a name and its value): its comments
  // end the line, and the construct goes on at `indent`.
  bool inline_gap(Range r, size_t indent) {
    if (r.begin == r.end) return true;
    if (flat_) return !has_break_or_comment(r);
    bool started = true;
    comments(r, indent, started, false);
    return true;
  }

  // What separates two tokens of one construct: `text`, or a new line after a comment.
  void separator(std::string_view text, size_t indent) {
    if (line_has_comment_) {
      new_line(indent, false);
    } else {
      out_.append(text);
    }
  }

  size_t object(size_t p, const Scanner::Head& head) {
    const size_t indent = line_indent_ + 1;
    out_.append(source_.substr(p, head.class_end - p));
    if (head.id_end > head.id_begin) {
      if (!inline_gap({head.class_end, head.id_begin}, indent)) return kNoMatch;
      separator(" ", indent);
      out_.append(source_.substr(head.id_begin, head.id_end - head.id_begin));
    }
    if (!inline_gap({head.id_end, head.brace}, indent)) return kNoMatch;
    separator(" ", indent);
    out_.push_back('{');
    return object_body(head.brace + 1);
  }

  size_t object_body(size_t p) {
    const Gap first = gap_at(p);
    if (scan_.at(first.end) == '}' && (flat_ ? first.blank() : !first.comment)) {
      out_.push_back('}');
      return first.end + 1;
    }
    if (flat_) return kNoMatch;
    const size_t outer = line_indent_;
    bool started = false;
    // The comments right after `{` are the docstring.
    bool docstring = true;
    for (;;) {
      const Gap gap = gap_at(p);
      const size_t breaks = layout(p, gap, outer + 1, started, docstring);
      docstring = false;
      if (scan_.at(gap.end) == '}') {
        new_line(outer, false);
        out_.push_back('}');
        return gap.end + 1;
      }
      new_line(outer + 1, breaks >= 2 && started);
      started = true;
      p = item(gap.end);
    }
  }

  size_t item(size_t p) {
    Scanner::Head head;
    if (scan_.object_head(p, head)) return object(p, head);
    // name S? ':' S? value
    const size_t name_end = scan_.identifier(p);
    if (name_end == kNoMatch) fail(p);
    return key_value(p, name_end, 0);
  }

  // A name or key, `:` and the value; comments between them follow the `:`.
  size_t key_value(size_t p, size_t key_end, size_t suffix) {
    const size_t indent = line_indent_ + 1;
    out_.append(source_.substr(p, key_end - p));
    const size_t colon = scan_.space(key_end);
    if (scan_.at(colon) != ':') fail(colon);
    const size_t value_begin = scan_.space(colon + 1);
    out_.push_back(':');
    if (!inline_gap({key_end, colon}, indent) || !inline_gap({colon + 1, value_begin}, indent)) {
      return kNoMatch;
    }
    separator(" ", indent);
    return value(value_begin, suffix);
  }

  // `suffix`: columns that follow the value on its line (a comma).
  size_t value(size_t p, size_t suffix) {
    Scanner::Head head;
    if (scan_.object_head(p, head)) return object(p, head);
    const char c = scan_.at(p);
    if (c == '{' || c == '[') {
      if (flat_) return container_flat(p);
      const Mark before = mark();
      flat_ = true;
      const size_t end = container_flat(p);
      flat_ = false;
      if (end != kNoMatch && fits(suffix)) return end;
      restore(before);
      return container_exploded(p);
    }
    size_t end;
    if (c == '"') {
      end = source_.find('"', p + 1);
      if (end == std::string_view::npos) fail(p);
      ++end;
    } else if (source_.substr(p, 4) == "true") {
      end = p + 4;
    } else if (source_.substr(p, 5) == "false") {
      end = p + 5;
    } else {
      end = scan_.sum(p);
      if (end == kNoMatch) fail(p);
    }
    return verbatim({p, end}) ? end : kNoMatch;
  }

  // One entry of a list (a value) or a dictionary (a key, `:` and a value).
  size_t entry(size_t p, bool dict, size_t suffix) {
    if (!dict) return value(p, suffix);
    size_t key_end;
    if (scan_.at(p) == '"') {
      key_end = source_.find('"', p + 1);
      if (key_end == std::string_view::npos) fail(p);
      ++key_end;
    } else {
      key_end = scan_.identifier(p);
      if (key_end == kNoMatch) fail(p);
    }
    return key_value(p, key_end, suffix);
  }

  // `[a, b]` or `{ k: a, l: b }`; fails on a line break, a comment or a trailing comma.
  size_t container_flat(size_t p) {
    const bool dict = source_[p] == '{';
    const char close = dict ? '}' : ']';
    out_.push_back(source_[p]);
    Gap gap = gap_at(p + 1);
    if (!gap.blank()) return kNoMatch;
    if (scan_.at(gap.end) == close) {
      out_.push_back(close);
      return gap.end + 1;
    }
    if (dict) out_.push_back(' ');
    for (bool first = true;; first = false) {
      if (!first) out_.append(", ");
      const size_t end = entry(gap.end, dict, 0);
      if (end == kNoMatch || !fits(0)) return kNoMatch;
      gap = gap_at(end);
      if (!gap.blank()) return kNoMatch;
      if (scan_.at(gap.end) != ',') break;
      gap = gap_at(gap.end + 1);
      if (!gap.blank() || scan_.at(gap.end) == close) return kNoMatch;
    }
    if (scan_.at(gap.end) != close) fail(gap.end);
    if (dict) out_.push_back(' ');
    out_.push_back(close);
    return gap.end + 1;
  }

  // One entry per line, each followed by a comma.
  size_t container_exploded(size_t p) {
    const bool dict = source_[p] == '{';
    const char close = dict ? '}' : ']';
    const size_t outer = line_indent_;
    out_.push_back(source_[p]);
    ++p;
    if (const Gap gap = gap_at(p); scan_.at(gap.end) == close && !gap.comment) {
      out_.push_back(close);
      return gap.end + 1;
    }
    bool started = false;
    for (;;) {
      Gap gap = gap_at(p);
      const size_t breaks = layout(p, gap, outer + 1, started, false);
      if (scan_.at(gap.end) == close) {
        new_line(outer, false);
        out_.push_back(close);
        return gap.end + 1;
      }
      new_line(outer + 1, breaks >= 2 && started);
      started = true;
      const size_t end = entry(gap.end, dict, 1);
      out_.push_back(',');
      gap = gap_at(end);
      layout(end, gap, outer + 1, started, false);
      p = scan_.at(gap.end) == ',' ? gap.end + 1 : gap.end;
    }
  }

  std::string_view source_;
  Scanner scan_;
  std::string_view eol_ = "\n";
  OutputLimit limit_;
  size_t width_;
  std::string out_;
  size_t line_start_ = 0;
  size_t line_indent_ = 0;
  bool line_has_comment_ = false;
  bool flat_ = false;
};

}  // namespace

std::string format_text(std::string_view source, int64_t line_length) {
  if (line_length < 1 || line_length > kMaxLineLength) {
    throw std::invalid_argument("line length " + std::to_string(line_length) + " is outside 1 to " +
                                std::to_string(kMaxLineLength));
  }
  parse(std::string(source));
  return detail::format_accepted_text(source, kOutputFloor, static_cast<size_t>(line_length));
}

std::string detail::format_accepted_text(std::string_view source, size_t output_floor,
                                         size_t line_length) {
  return Formatter(source, output_floor, line_length).run();
}

}  // namespace Profile
