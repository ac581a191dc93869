#include "format.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "output_scope.h"
#include "parse.h"
#include "syntax_tree.h"

namespace Profile {

namespace {

using K = SyntaxKind;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether `comment` (marker included) says `fmt: <word>`, as `# fmt: off` does.
bool is_directive(std::string_view comment, std::string_view word) {
  comment.remove_prefix(comment.starts_with('#') ? 1 : 2);
  while (!comment.empty() && is_blank(comment.front())) comment.remove_prefix(1);
  if (!comment.starts_with("fmt:")) return false;
  comment.remove_prefix(4);
  while (!comment.empty() && is_blank(comment.front())) comment.remove_prefix(1);
  return trim_end(comment) == word;
}

// A leaf of the tree between tokens that the layout keeps: a line break or a comment.
struct Trivia {
  uint32_t begin;
  uint32_t end;
  SyntaxKind kind;
};

// What a body holds, in order: its comments and its items (an object's items, a list's values,
// a dictionary's entries, or the root object among the comments of the file).
struct Piece {
  uint32_t node;  // the item, or kNoNode for a comment
  uint32_t begin;
  uint32_t end;
  uint32_t line_begin;  // where the line of a piece that starts its line begins
  uint32_t breaks;      // line breaks since the piece before (or the body's opening)
  bool docstring;       // a comment right after an object's `{`
};

enum class Body { File, Object, Container };

// One walk over the syntax tree, writing the result into one buffer. Objects, lists and
// dictionaries written on one line are first written on one line ("flat"); when that fails (a
// trailing comma, or the line grew past the width), the output is cut back and they are
// written one item per line.
class Formatter {
 public:
  Formatter(const SyntaxTree& tree, size_t output_floor, size_t width)
      : tree_(tree),
        source_(tree.source),
        limit_{"Formatted text", tree.source.size(), output_floor},
        width_(width) {
    trivia_.reserve(tree.source.size() / 16);
    for (const SyntaxNode& n : tree.nodes) {
      const auto kind = static_cast<K>(n.kind);
      if (kind == K::EndOfLine || kind == K::Comment) trivia_.push_back({n.begin, n.end, kind});
    }
    for (const Trivia& t : trivia_) {
      if (t.kind != K::EndOfLine) continue;
      eol_ = text(t.begin, t.end);
      break;
    }
  }

  std::string run() {
    out_.reserve(source_.size() + source_.size() / 4 + 64);
    collect(0, static_cast<uint32_t>(source_.size()), 0, K::Object, false);
    lay_out(0, Body::File, 0);
    out_.append(eol_);
    return std::move(out_);
  }

 private:
  // Where the output can be cut back to.
  struct Mark {
    size_t size;
    size_t line_start;
    size_t line_indent;
    bool line_has_comment;
  };

  Mark mark() const { return {out_.size(), line_start_, line_indent_, line_has_comment_}; }

  void restore(const Mark& m) {
    out_.resize(m.size);
    line_start_ = m.line_start;
    line_indent_ = m.line_indent;
    line_has_comment_ = m.line_has_comment;
  }

  std::string_view text(uint32_t begin, uint32_t end) const {
    return source_.substr(begin, end - begin);
  }
  const SyntaxNode& node(uint32_t i) const { return tree_.nodes[i]; }
  std::string_view text(uint32_t i) const { return text(node(i).begin, node(i).end); }

  // The first trivia leaf at or after `offset`. The walk asks in text order but for the
  // retries after a flat layout failed, which ask again from where it began.
  size_t first_trivia(uint32_t offset) {
    if (next_trivia_ > 0 && trivia_[next_trivia_ - 1].begin >= offset) {
      next_trivia_ = std::lower_bound(trivia_.begin(), trivia_.end(), offset,
                                      [](const Trivia& t, uint32_t at) { return t.begin < at; }) -
                     trivia_.begin();
    }
    while (next_trivia_ < trivia_.size() && trivia_[next_trivia_].begin < offset) ++next_trivia_;
    return next_trivia_;
  }

  // Whether [begin, end) holds a line break. A comment is followed by one: the ranges asked
  // about never end between the two.
  bool has_break(uint32_t begin, uint32_t end) {
    const size_t k = first_trivia(begin);
    return k < trivia_.size() && trivia_[k].begin < end;
  }
  bool written_on_one_line(uint32_t i) { return !has_break(node(i).begin, node(i).end); }

  // The first child of `parent` of `kind` after `after` (or the first one at all when `after`
  // is `parent`), or kNoNode.
  uint32_t next_child(uint32_t parent, uint32_t after, K kind) const {
    for (uint32_t c = after == parent ? parent + 1 : node(after).next; c < node(parent).next;
         c = node(c).next) {
      if (kind_of(tree_, c) == kind) return c;
    }
    return kNoNode;
  }

  // The one child of a node that only wraps another (Value, AttrValue, ObjectItem), or the
  // first child of a KeyVal or an Attribute: its name.
  uint32_t inner(uint32_t i) const { return i + 1; }

  // The comments in [begin, end) and the children of `parent` of kind `item` between them,
  // appended to pieces_ in order.
  void collect(uint32_t begin, uint32_t end, uint32_t parent, K item, bool docstring) {
    uint32_t breaks = 0;
    uint32_t line_begin = begin;
    auto gap = [&](uint32_t from, uint32_t to) {
      for (size_t k = first_trivia(from); k < trivia_.size() && trivia_[k].begin < to; ++k) {
        const Trivia& t = trivia_[k];
        if (t.kind == K::EndOfLine) {
          ++breaks;
          line_begin = t.end;
        } else {
          pieces_.push_back({kNoNode, t.begin, t.end, line_begin, breaks, docstring});
          breaks = 0;
        }
      }
    };
    uint32_t at = begin;
    for (uint32_t c = next_child(parent, parent, item); c != kNoNode;
         c = next_child(parent, c, item)) {
      gap(at, node(c).begin);
      pieces_.push_back({c, node(c).begin, node(c).end, line_begin, breaks, false});
      breaks = 0;
      docstring = false;
      at = node(c).end;
    }
    gap(at, end);
  }

  // Between two lines the output grows by less than twice the source it lays out: the limit
  // is checked here, as each line starts.
  void break_line(bool blank) {
    limit_.check(out_.size());
    if (!out_.empty()) {
      out_.append(eol_);
      if (blank) out_.append(eol_);
    }
    line_start_ = out_.size();
    line_has_comment_ = false;
  }

  void new_line(size_t indent, bool blank) {
    break_line(blank);
    out_.append(4 * indent, ' ');
    line_indent_ = indent;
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

  // A comment after `breaks` line breaks: one that shares its line with the text before it
  // stays at the end of that line; the others get lines of their own at `indent`, after one
  // blank line where the source had one or more and `blank` allows it. Comment text is kept as
  // written, without the blanks at its end unless `keep_blanks` (a docstring line, whose
  // blanks belong to the tree).
  void comment(std::string_view said, uint32_t breaks, size_t indent, bool blank,
               bool keep_blanks) {
    if (breaks == 0 && !line_has_comment_ && !out_.empty()) {
      out_.append("  ");
    } else {
      new_line(indent, breaks >= 2 && blank);
    }
    out_.append(keep_blanks ? said : trim_end(said));
    line_has_comment_ = true;
  }

  // A gap inside one construct (an object head, around a `:`): its comments end the line, and
  // the construct goes on at `indent`.
  void inline_gap(uint32_t begin, uint32_t end, size_t indent) {
    if (flat_) return;  // flat text has no comments
    uint32_t breaks = 0;
    for (size_t k = first_trivia(begin); k < trivia_.size() && trivia_[k].begin < end; ++k) {
      const Trivia& t = trivia_[k];
      if (t.kind == K::EndOfLine) {
        ++breaks;
      } else {
        comment(text(t.begin, t.end), breaks, indent, true, false);
        breaks = 0;
      }
    }
  }

  // What separates two tokens of one construct: `text`, or a new line after a comment.
  void separator(std::string_view text, size_t indent) {
    if (line_has_comment_) {
      new_line(indent, false);
    } else {
      out_.append(text);
    }
  }

  // The pieces from `first` to the end of pieces_, one per line at `indent` (a trailing comment
  // stays on its line), then dropped from pieces_. In a container each item is followed by a
  // comma. In an object or the file, the lines from a comment `fmt: off` on a line of its own
  // to one `fmt: on` among the same pieces, or to the last piece, are copied as written.
  void lay_out(size_t first, Body body, size_t indent) {
    bool started = false;
    for (size_t i = first; i < pieces_.size(); ++i) {
      const Piece p = pieces_[i];
      const bool own_line = p.breaks > 0 || out_.empty();
      // No blank line after the body's opening.
      const bool blank_allowed = started;
      const bool blank = p.breaks >= 2 && blank_allowed;
      started = true;
      if (p.node != kNoNode) {
        new_line(indent, blank);
        item(p.node, body);
        continue;
      }
      const std::string_view said = text(p.begin, p.end);
      if (body == Body::Container || !own_line || !is_directive(said, "off")) {
        comment(said, p.breaks, indent, blank_allowed, p.docstring);
        continue;
      }
      size_t last = i + 1;
      while (last < pieces_.size() &&
             !(pieces_[last].node == kNoNode && pieces_[last].breaks > 0 &&
               is_directive(text(pieces_[last].begin, pieces_[last].end), "on")))
        ++last;
      last = std::min(last, pieces_.size() - 1);
      break_line(blank);
      out_.append(text(p.line_begin, pieces_[last].end));
      // A line break or the body's end follows: nothing more is laid out on this line.
      line_has_comment_ = pieces_[last].node == kNoNode;
      i = last;
    }
    pieces_.resize(first);
  }

  // Each of these returns false when a flat layout fails (a trailing comma, a line too long);
  // laid out one item per line, they always succeed.
  bool item(uint32_t i, Body body) {
    bool done;
    switch (kind_of(tree_, i)) {
      case K::ObjectItem:
        return item(inner(i), body);
      case K::Object:
        return object(i, body == Body::File, 0);
      case K::Attribute:
        return key_value(i, 0);
      case K::KeyVal:
        done = key_value(i, 1);
        break;
      default:
        done = value(i, 1, line_indent_ + 1);
        break;
    }
    out_.push_back(',');
    return done;
  }

  // `ClassName id {` and the body. The root is always written one item per line; another
  // object on one line when it was written so and fits.
  bool object(uint32_t i, bool root, size_t suffix) {
    if (flat_ || root || !written_on_one_line(i)) return object_as(i);
    return flat_or_exploded(suffix, [&] { return object_as(i); });
  }

  // `lay_out` written flat; when that fails or does not fit, cut back and written exploded.
  template <typename LayOut>
  bool flat_or_exploded(size_t suffix, LayOut lay_out) {
    const Mark before = mark();
    flat_ = true;
    const bool done = lay_out();
    flat_ = false;
    if (done && fits(suffix)) return true;
    restore(before);
    return lay_out();
  }

  bool object_as(uint32_t i) {
    const uint32_t head = child_of_kind(tree_, i, K::ObjectHead);
    const uint32_t class_name = child_of_kind(tree_, head, K::ClassName);
    const uint32_t id = child_of_kind(tree_, head, K::Identifier);
    const uint32_t open = child_of_kind(tree_, i, K::Token);
    const size_t outer = line_indent_;
    out_.append(text(class_name));
    uint32_t at = node(class_name).end;
    if (id != kNoNode) {
      inline_gap(at, node(id).begin, outer + 1);
      separator(" ", outer + 1);
      out_.append(text(id));
      at = node(id).end;
    }
    inline_gap(at, node(open).begin, outer + 1);
    // After a comment the brace starts a line at the object's own indent.
    separator(" ", outer);
    out_.push_back('{');
    if (!flat_)
      return body(node(open).begin + 1, node(i).end - 1, i, K::ObjectItem, Body::Object, outer,
                  '}');
    uint32_t item = next_child(i, i, K::ObjectItem);
    if (item == kNoNode) return close('}');
    for (; item != kNoNode; item = next_child(i, item, K::ObjectItem)) {
      out_.push_back(' ');
      if (!this->item(item, Body::Object) || !fits(0)) return false;
    }
    out_.push_back(' ');
    return close('}');
  }

  bool close(char closer) {
    out_.push_back(closer);
    return true;
  }

  // The pieces between an opening bracket at `begin` and its closer at `end`, the items being
  // the children of `parent` of kind `item`, one per line; or the closer alone when there are
  // none.
  bool body(uint32_t begin, uint32_t end, uint32_t parent, K item, Body kind, size_t outer,
            char closer) {
    const size_t first = pieces_.size();
    collect(begin, end, parent, item, kind == Body::Object);
    if (pieces_.size() == first) return close(closer);
    lay_out(first, kind, outer + 1);
    new_line(outer, false);
    return close(closer);
  }

  // An attribute or a dictionary entry: a name or key, `:` and the value; comments between
  // them follow the `:`. `suffix`: columns that follow the value on its line (a comma).
  bool key_value(uint32_t i, size_t suffix) {
    const size_t indent = line_indent_ + 1;
    const uint32_t key = inner(i);
    const uint32_t colon = child_of_kind(tree_, i, K::Token);
    const uint32_t value = kind_of(tree_, i) == K::Attribute
                               ? inner(child_of_kind(tree_, i, K::AttrValue))
                               : child_of_kind(tree_, i, K::Value);
    out_.append(text(key));
    out_.push_back(':');
    inline_gap(node(key).end, node(colon).begin, indent);
    inline_gap(node(colon).begin + 1, node(value).begin, indent);
    separator(" ", indent);
    return this->value(value, suffix, indent);
  }

  // A Value node; `indent`: where the continuation lines of an expression start.
  bool value(uint32_t i, size_t suffix, size_t indent) {
    const uint32_t v = inner(i);
    switch (kind_of(tree_, v)) {
      case K::Object:
        return object(v, false, suffix);
      case K::List:
      case K::Dict:
        if (flat_ || !written_on_one_line(v)) return container_as(v);
        return flat_or_exploded(suffix, [&] { return container_as(v); });
      case K::Expr:
        expression(v, indent);
        return true;
      default:
        out_.append(text(v));
        return true;
    }
  }

  // `[a, b]` or `{ k: a, l: b }` flat, or one entry per line, each followed by a comma.
  bool container_as(uint32_t i) {
    const bool dict = kind_of(tree_, i) == K::Dict;
    const K entry = dict ? K::KeyVal : K::Value;
    const char closer = dict ? '}' : ']';
    const size_t outer = line_indent_;
    out_.push_back(dict ? '{' : '[');
    if (!flat_)
      return body(node(i).begin + 1, node(i).end - 1, i, entry, Body::Container, outer, closer);
    // A comma after the last entry asks for one entry per line. (Tokens next to each other
    // are one leaf: `,]`.)
    bool trailing_comma = false;
    uint32_t entries = 0;
    for (uint32_t c = i + 1; c < node(i).next; c = node(c).next) {
      if (kind_of(tree_, c) == entry) {
        ++entries;
        trailing_comma = false;
      } else if (kind_of(tree_, c) == K::Token && text(c).find(',') != std::string_view::npos) {
        trailing_comma = true;
      }
    }
    if (entries == 0) return close(closer);
    if (trailing_comma) return false;
    if (dict) out_.push_back(' ');
    for (uint32_t c = next_child(i, i, entry); c != kNoNode; c = next_child(i, c, entry)) {
      const bool done = dict ? key_value(c, 0) : value(c, 0, outer + 1);
      if (!done || !fits(0)) return false;
      if (--entries > 0) out_.append(", ");
    }
    if (dict) out_.push_back(' ');
    return close(closer);
  }

  // An expression as written, but for the blanks at the ends of its lines and the indentation
  // of its continuation lines, which start at `indent`.
  void expression(uint32_t i, size_t indent) {
    if (written_on_one_line(i)) {
      out_.append(text(i));
      return;
    }
    bool line_start = false;
    uint32_t blanks = kNoNode;  // blanks not yet written
    for (uint32_t leaf = i + 1; leaf < node(i).next; ++leaf) {
      const SyntaxNode& n = node(leaf);
      if (n.next != leaf + 1 || n.begin == n.end) continue;
      switch (static_cast<K>(n.kind)) {
        case K::Whitespace:
          blanks = leaf;
          continue;
        case K::EndOfLine:
          limit_.check(out_.size());
          out_.append(eol_);
          line_start_ = out_.size();
          line_start = true;
          break;
        default:
          if (line_start) {
            out_.append(4 * indent, ' ');
          } else if (blanks != kNoNode) {
            out_.append(text(blanks));
          }
          out_.append(static_cast<K>(n.kind) == K::Comment ? trim_end(text(leaf)) : text(leaf));
          line_start = false;
      }
      blanks = kNoNode;
    }
  }

  const SyntaxTree& tree_;
  std::string_view source_;
  std::vector<Trivia> trivia_;
  size_t next_trivia_ = 0;
  std::vector<Piece> pieces_;  // the bodies being laid out, innermost last
  std::string_view eol_ = "\n";
  OutputLimit limit_;
  size_t width_;
  std::string out_;
  size_t line_start_ = 0;
  size_t line_indent_ = 0;
  bool line_has_comment_ = false;
  bool flat_ = false;
};

// Whether the id tables of a text that parses may have problems, which fail Profile::parse: an
// id declared twice, or a Value object without an id or a `value` attribute. A quick look at
// the object heads, which spares most texts the parse; the parse decides.
bool may_have_id_problems(const SyntaxTree& tree) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(tree.source.size() / 64);
  const SyntaxNode* nodes = tree.nodes.begin();
  const auto size = static_cast<uint32_t>(tree.nodes.size());
  for (uint32_t i = 0; i < size; ++i) {
    if (static_cast<K>(nodes[i].kind) != K::Object) continue;
    // An object's first child is its head, whose first child is the class name.
    const uint32_t head = i + 1;
    const uint32_t id = child_of_kind(tree, head, K::Identifier);
    if (id != kNoNode && !ids.insert(node_text(tree, id)).second) return true;
    if (node_text(tree, head + 1) != "Value") continue;
    if (id == kNoNode) return true;
    bool has_value = false;
    for (uint32_t c = i + 1; c < tree.nodes[i].next && !has_value; c = tree.nodes[c].next) {
      // An attribute item: ObjectItem, Attribute, its name.
      has_value = kind_of(tree, c) == K::ObjectItem && kind_of(tree, c + 1) == K::Attribute &&
                  node_text(tree, c + 2) == "value";
    }
    if (!has_value) return true;
  }
  return false;
}

}  // namespace

std::string format_text(std::string_view source, int64_t line_length) {
  if (line_length < 1 || line_length > kMaxLineLength) {
    throw std::invalid_argument("line length " + std::to_string(line_length) + " is outside 1 to " +
                                std::to_string(kMaxLineLength));
  }
  const SyntaxTree tree = syntax_tree(std::string(source));
  // The parse's ProfileError for the text: kept by the tree when the parse failed there, else
  // raised by parsing again.
  if (!tree.parse_failure.empty()) throw ProfileError("Failed parsing profile", tree.parse_failure);
  if (!tree.errors.empty() || may_have_id_problems(tree)) parse(tree.source);
  return detail::format_tree(tree, kOutputFloor, static_cast<size_t>(line_length));
}

std::string detail::format_accepted_text(std::string_view source, size_t output_floor,
                                         size_t line_length) {
  return format_tree(syntax_tree(std::string(source)), output_floor, line_length);
}

std::string detail::format_tree(const SyntaxTree& tree, size_t output_floor, size_t line_length) {
  return Formatter(tree, output_floor, line_length).run();
}

}  // namespace Profile
