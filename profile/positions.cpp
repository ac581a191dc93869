#include "positions.h"

#include <algorithm>
#include <cstring>

namespace Profile {

namespace {

// Length of the step the column rule takes at `p`, with `left` bytes before the target offset;
// 0 when the step is cut short by the target (it then counts as one byte).
size_t step_length(unsigned char b, uint64_t left) {
  if (b < 0x80) return 1;
  size_t want = 0;
  if ((b & 0xE0) == 0xC0) {
    want = 2;
  } else if ((b & 0xF0) == 0xE0) {
    want = 3;
  } else if ((b & 0xF8) == 0xF0) {
    want = 4;
  } else {
    return 1;
  }
  return left >= want ? want : 0;
}

struct ColumnScan {
  uint64_t column;
  uint64_t boundary;         // start of the first step that depended on the target offset
  uint64_t boundary_column;  // column at `boundary`
};

// Counts code points from `from` (a step boundary at column `column`) up to `offset`.
ColumnScan scan_columns(std::string_view source, uint64_t from, uint64_t column, uint64_t offset) {
  ColumnScan scan{column, offset, 0};
  bool cut = false;
  uint64_t p = from;
  while (p < offset) {
    size_t n = step_length(static_cast<unsigned char>(source[p]), offset - p);
    if (n == 0) {
      if (!cut) {
        cut = true;
        scan.boundary = p;
        scan.boundary_column = scan.column;
      }
      n = 1;
    }
    p += n;
    ++scan.column;
  }
  if (!cut) scan.boundary_column = scan.column;
  return scan;
}

}  // namespace

LineInfo get_line_info(std::string_view source, uint64_t offset) {
  offset = std::min<uint64_t>(offset, source.size());
  if (offset == 0) return {1, 1};
  uint64_t line = 1;
  uint64_t line_start = 0;
  const char* data = source.data();
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(
                                  p, '\n', static_cast<size_t>(data + offset - p)))) != nullptr;
       ++p) {
    ++line;
    line_start = static_cast<uint64_t>(p - data) + 1;
    if (p + 1 >= data + offset) break;
  }
  return {line, scan_columns(source, line_start, 1, offset).column};
}

LineRange get_source_range(const ParsedProfile& profile, SourceInfo info) {
  return {get_line_info(profile.source, info.offset),
          get_line_info(profile.source, info.offset + info.length)};
}

LineInfo line_info_at(LineIndex& index, uint64_t offset) {
  std::string_view source = index.source;
  offset = std::min<uint64_t>(offset, source.size());
  if (offset == 0) return {1, 1};
  if (index.line_starts.empty()) {
    index.line_starts.push_back(0);
    for (const char *p = source.data(), *end = p + source.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
      index.line_starts.push_back(static_cast<uint64_t>(p - source.data()) + 1);
    }
  }
  // The line holds offset when its start is at most offset - 1 (a line feed at offset - 1
  // starts the line at offset).
  auto it = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
  uint64_t line = static_cast<uint64_t>(it - index.line_starts.begin());
  uint64_t line_start = *(it - 1);
  uint64_t from = line_start;
  uint64_t column = 1;
  if (index.resume_line == line && index.resume_offset <= offset) {
    from = index.resume_offset;
    column = index.resume_column;
  }
  ColumnScan scan = scan_columns(source, from, column, offset);
  index.resume_line = line;
  index.resume_offset = scan.boundary;
  index.resume_column = scan.boundary_column;
  return {line, scan.column};
}

}  // namespace Profile
