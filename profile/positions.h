// Byte offsets to lines and columns. In the language's own positions only the line feed ends a
// line, and columns count UTF-8 code points, with ill-formed or cut-short sequences counting
// one column per byte. The same index also answers in the protocol positions of editors (see
// Encoding below).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "tree.h"

namespace Profile {

// The position of `offset` in `source`; an offset past the end is taken as the end.
LineInfo get_line_info(std::string_view source, uint64_t offset);

// A known column inside a long line, at the start of a code point.
struct ColumnMark {
  uint32_t offset;
  uint32_t column;
};

// A step of the column rule (a code point) of more than one byte: where it ends, and how many
// bytes (UTF-16 units) the text up to there holds beyond its code points, this step included.
struct WideStep {
  uint32_t end;
  uint32_t extra_bytes;
  uint32_t extra_units;
};

// Lines and columns as the language server protocol counts them: a line ends at CR LF, CR or
// LF; a column counts UTF-8 bytes, UTF-16 units or code points. Each byte that is not part of
// well-formed UTF-8 counts as one character of one unit, as a decoder that keeps such bytes
// (one character each) sees the text.
enum class Encoding { Utf8, Utf16, Utf32 };

struct ProtocolLines {
  std::vector<uint32_t> line_starts;
  // The well-formed characters of more than one byte, in order: `extra_bytes` counts the
  // bytes beyond code points, `extra_units` the bytes beyond UTF-16 units.
  std::vector<WideStep> wide;
};

ProtocolLines index_protocol(std::string_view source);

// The protocol lines of one text, built in one pass when first asked for. Threads may ask at
// once. Only an index that index_lines built holds any.
class LazyProtocolLines {
 public:
  const ProtocolLines& get(std::string_view source) const;
  void prepare() { state_ = std::make_unique<State>(); }

 private:
  struct State {
    std::once_flag built;
    ProtocolLines lines;
  };
  std::unique_ptr<State> state_;
};

// What answers position queries over one text without a scan from its start: the start of
// every line, and on long lines a column mark every kColumnMarkSpacing bytes, so a query scans
// at most that far; and the protocol lines, built on first use. Built once per text; read-only
// afterwards (but for that first use, which is safe from any thread), so threads may share it.
// Offsets are 32-bit, as in the tree: texts longer than kMaxSourceSize get no index.
struct LineIndex {
  std::vector<uint32_t> line_starts;  // empty: not built
  std::vector<ColumnMark> marks;      // by offset
  // Filled by index_units only: the steps of the column rule longer than one byte, in order.
  std::vector<WideStep> wide;
  LazyProtocolLines protocol;
};

inline constexpr uint64_t kColumnMarkSpacing = 1024;

LineIndex index_lines(std::string_view source);

// The line index of one text, built when the first position is asked for: a parse that
// reports nothing asks for none. Threads may ask at once.
class LazyLineIndex {
 public:
  const LineIndex& get(std::string_view source) const {
    std::call_once(built_, [&] { index_ = index_lines(source); });
    return index_;
  }

 private:
  mutable std::once_flag built_;
  mutable LineIndex index_;
};

// The same result as get_line_info(source, offset), for the text `index` was built from.
LineInfo line_info_at(const LineIndex& index, std::string_view source, uint64_t offset);

// line_info_at of both ends of [begin, end); a short span within one line is counted on from
// its begin.
LineRange line_range_at(const LineIndex& index, std::string_view source, uint64_t begin,
                        uint64_t end);

// Adds to `index` (built by index_lines from `source`) what the conversions below need. Not
// part of index_lines: the parse has no use for it.
void index_units(LineIndex& index, std::string_view source);

// Columns counted in code points (by the column rule above) or in UTF-16 code units (a code
// point of four bytes takes two).
enum class ColumnUnit { CodePoint, Utf16 };

// A 0-based line and column.
struct Position {
  uint64_t line = 0;
  uint64_t column = 0;
};

// The position of `offset` (clamped to the text), through an index that index_units filled; in
// time logarithmic in the text whatever its characters.
Position position_of(const LineIndex& index, std::string_view source, uint64_t offset,
                     ColumnUnit unit);

// The offset of `position`, as logarithmic: a column past the end of its line gives the end of
// the line (before its line feed), a line past the last gives the end of the text; a column
// inside a code point of several bytes cannot be asked for.
uint64_t offset_of(const LineIndex& index, std::string_view source, Position position,
                   ColumnUnit unit);

// The protocol position of `offset` (clamped to the text; between the CR and the LF of a line
// break: the end of the line), in time logarithmic in the text.
Position protocol_position_of(const LineIndex& index, std::string_view source, uint64_t offset,
                              Encoding encoding);

// The offset of a protocol position: a column past the end of its line gives the end of the
// line (before its break), a line past the last gives the end of the text, a column inside a
// character gives the character's start.
uint64_t protocol_offset_of(const LineIndex& index, std::string_view source, Position position,
                            Encoding encoding);

// The units of `encoding` in the text before `offset` (clamped), counting whole characters.
uint64_t units_before(const LineIndex& index, std::string_view source, uint64_t offset,
                      Encoding encoding);

// The offset after `units` units of `encoding` from the start of the text (clamped to its
// end); inside a character, the character's start.
uint64_t offset_after_units(const LineIndex& index, std::string_view source, uint64_t units,
                            Encoding encoding);

}  // namespace Profile
