// Byte offsets to lines and columns. Only the line feed ends a line; columns count UTF-8 code
// points, with ill-formed or cut-short sequences counting one column per byte.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "tree.h"

namespace Profile {

struct ParsedProfile;

// The position of `offset` in `source`; an offset past the end is taken as the end.
LineInfo get_line_info(std::string_view source, uint64_t offset);

// A known column inside a long line, at the start of a code point.
struct ColumnMark {
  uint32_t offset;
  uint32_t column;
};

// What answers position queries over one text without a scan from its start: the start of
// every line, and on long lines a column mark every kColumnMarkSpacing bytes, so a query scans
// at most that far. Built once per text; read-only afterwards, so threads may share it.
// Offsets are 32-bit, as in the tree: texts longer than kMaxSourceSize get no index.
struct LineIndex {
  std::vector<uint32_t> line_starts;  // empty: not built
  std::vector<ColumnMark> marks;      // by offset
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

// The line index of the profile's source.
const LineIndex& line_index(const ParsedProfile& profile);

// The same result as get_line_info(source, offset), for the text `index` was built from.
LineInfo line_info_at(const LineIndex& index, std::string_view source, uint64_t offset);

// The positions of both ends of `info` in the profile's source, through its line index.
LineRange get_source_range(const ParsedProfile& profile, SourceInfo info);

}  // namespace Profile
