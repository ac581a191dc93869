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

// Counts code points from `from` (a step boundary at column `column`) up to `offset`.
uint64_t scan_columns(std::string_view source, uint64_t from, uint64_t column, uint64_t offset) {
  for (uint64_t p = from; p < offset; ++column) {
    const size_t n = step_length(static_cast<unsigned char>(source[p]), offset - p);
    p += n == 0 ? 1 : n;
  }
  return column;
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
  return {line, scan_columns(source, line_start, 1, offset)};
}

LineIndex index_lines(std::string_view source) {
  LineIndex index;
  if (source.size() > kMaxSourceSize) return index;  // not built: look-ups scan the text
  index.line_starts.push_back(0);
  const char* data = source.data();
  const char* end = data + source.size();
  for (const char* p = data; p < end;) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = feed != nullptr ? feed : end;
    if (static_cast<uint64_t>(line_end - p) > kColumnMarkSpacing) {
      // Walks the long line by the column rule, with the whole line ahead (no step is cut
      // short), noting where it stands every kColumnMarkSpacing bytes.
      const uint64_t stop = static_cast<uint64_t>(line_end - data);
      uint64_t at = static_cast<uint64_t>(p - data);
      uint64_t column = 1;
      uint64_t next_mark = at + kColumnMarkSpacing;
      while (at < stop) {
        if (at >= next_mark) {
          index.marks.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(column)});
          next_mark = at + kColumnMarkSpacing;
        }
        const size_t n = step_length(static_cast<unsigned char>(source[at]), stop - at);
        at += n == 0 ? 1 : n;
        ++column;
      }
    }
    if (feed == nullptr) break;
    p = feed + 1;
    index.line_starts.push_back(static_cast<uint32_t>(p - data));
  }
  // Kept as long as the profile: no room to grow.
  index.line_starts.shrink_to_fit();
  index.marks.shrink_to_fit();
  return index;
}

LineInfo line_info_at(const LineIndex& index, std::string_view source, uint64_t offset) {
  if (index.line_starts.empty()) return get_line_info(source, offset);
  offset = std::min<uint64_t>(offset, source.size());
  // The line holds offset when its start is at most offset (a line feed at offset - 1 starts
  // the line at offset).
  const auto line = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
  const uint64_t line_start = *(line - 1);
  uint64_t from = line_start;
  uint64_t column = 1;
  const auto mark = std::upper_bound(index.marks.begin(), index.marks.end(), offset,
                                     [](uint64_t o, const ColumnMark& m) { return o < m.offset; });
  if (mark != index.marks.begin() && (mark - 1)->offset > line_start) {
    from = (mark - 1)->offset;
    column = (mark - 1)->column;
  }
  return {static_cast<uint64_t>(line - index.line_starts.begin()),
          scan_columns(source, from, column, offset)};
}

void index_units(LineIndex& index, std::string_view source) {
  index.wide.clear();
  if (index.line_starts.empty()) return;
  uint64_t extra_bytes = 0, extra_units = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const uint64_t size = source.size();
  for (uint64_t at = 0; at < size;) {
    if (s[at] < 0x80) {
      ++at;
      continue;
    }
    // A step stops at the end of its line: a line feed inside cuts it short.
    uint64_t left = 0;
    while (left < 4 && at + left < size && (left == 0 || s[at + left] != '\n')) ++left;
    const size_t n = step_length(s[at], left);
    if (n <= 1) {
      ++at;
      continue;
    }
    at += n;
    extra_bytes += n - 1;
    extra_units += n == 4 ? 2 : n - 1;
    index.wide.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(extra_bytes),
                          static_cast<uint32_t>(extra_units)});
  }
  index.wide.shrink_to_fit();
}

namespace {

uint64_t extra_of(const WideStep& step, ColumnUnit unit) {
  return unit == ColumnUnit::CodePoint ? step.extra_bytes : step.extra_units;
}

// Bytes beyond columns in the text before `offset`, counting only whole steps.
uint64_t extra_before(const LineIndex& index, uint64_t offset, ColumnUnit unit) {
  const auto step = std::upper_bound(index.wide.begin(), index.wide.end(), offset,
                                     [](uint64_t o, const WideStep& s) { return o < s.end; });
  return step == index.wide.begin() ? 0 : extra_of(*(step - 1), unit);
}

}  // namespace

Position position_of(const LineIndex& index, std::string_view source, uint64_t offset,
                     ColumnUnit unit) {
  offset = std::min<uint64_t>(offset, source.size());
  if (index.line_starts.empty()) return {};
  const auto line = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
  const uint64_t start = *(line - 1);
  return {static_cast<uint64_t>(line - index.line_starts.begin()) - 1,
          offset - start - (extra_before(index, offset, unit) - extra_before(index, start, unit))};
}

uint64_t offset_of(const LineIndex& index, std::string_view source, Position position,
                   ColumnUnit unit) {
  if (index.line_starts.empty() || position.line >= index.line_starts.size()) return source.size();
  const uint64_t start = index.line_starts[position.line];
  const uint64_t end = position.line + 1 < index.line_starts.size()
                           ? index.line_starts[position.line + 1] - 1
                           : source.size();
  // Columns from the start of the text of the wanted place; each step's end has its own,
  // rising strictly, and single bytes follow the last step at or before it.
  const uint64_t target = start - extra_before(index, start, unit) + position.column;
  const auto step = std::upper_bound(
      index.wide.begin(), index.wide.end(), target,
      [unit](uint64_t t, const WideStep& s) { return t < s.end - extra_of(s, unit); });
  const uint64_t offset = target + (step == index.wide.begin() ? 0 : extra_of(*(step - 1), unit));
  return std::min(offset, end);
}

}  // namespace Profile
