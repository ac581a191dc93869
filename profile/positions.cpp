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
  index.protocol.prepare();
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

LineRange line_range_at(const LineIndex& index, std::string_view source, uint64_t begin,
                        uint64_t end) {
  const LineInfo first = line_info_at(index, source, begin);
  end = std::min<uint64_t>(end, source.size());
  // Counting on from `begin` gives what counting from the line's start would when a step
  // starts there: an ASCII byte after three ASCII bytes (no lead byte before it can claim it).
  const auto ascii = [&](uint64_t at) { return static_cast<unsigned char>(source[at]) < 0x80; };
  if (begin < end && end - begin <= kColumnMarkSpacing && ascii(begin) &&
      (begin < 1 || ascii(begin - 1)) && (begin < 2 || ascii(begin - 2)) &&
      (begin < 3 || ascii(begin - 3)) &&
      std::memchr(source.data() + begin, '\n', end - begin) == nullptr)
    return {first, {first.line, scan_columns(source, begin, first.column, end)}};
  return {first, line_info_at(index, source, end)};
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

namespace {

// Length of the well-formed UTF-8 character at `s` with `left` bytes to the end of the text;
// 1 for a byte that starts none.
size_t character_length(const unsigned char* s, uint64_t left) {
  const unsigned char b = s[0];
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  if (left < n || s[1] < low || s[1] > high) return 1;
  for (size_t i = 2; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 1;
  return n;
}

// Bytes beyond units of `encoding` that the step holds, with those before it.
uint64_t extra_in(const WideStep& step, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return 0;
    case Encoding::Utf16:
      return step.extra_units;
    case Encoding::Utf32:
      return step.extra_bytes;
  }
  return 0;
}

const ProtocolLines kNoProtocolLines;

// Where the character of `step` starts.
uint64_t start_of(const ProtocolLines& lines, std::vector<WideStep>::const_iterator step) {
  const uint64_t bytes_before = step == lines.wide.begin() ? 0 : (step - 1)->extra_bytes;
  return step->end - (step->extra_bytes - bytes_before) - 1;
}

}  // namespace

ProtocolLines index_protocol(std::string_view source) {
  ProtocolLines out;
  out.line_starts.push_back(0);
  const auto* s = reinterpret_cast<const unsigned char*>(source.data());
  const uint64_t size = source.size();
  uint32_t extra_bytes = 0, extra_units = 0;
  for (uint64_t at = 0; at < size;) {
    const unsigned char b = s[at];
    if (b >= 0x80) {
      const size_t n = character_length(s + at, size - at);
      at += n;
      if (n > 1) {
        extra_bytes += static_cast<uint32_t>(n - 1);
        extra_units += static_cast<uint32_t>(n == 4 ? 2 : n - 1);
        out.wide.push_back({static_cast<uint32_t>(at), extra_bytes, extra_units});
      }
      continue;
    }
    ++at;
    if (b == '\r' && at < size && s[at] == '\n') ++at;
    if (b == '\r' || b == '\n') out.line_starts.push_back(static_cast<uint32_t>(at));
  }
  out.line_starts.shrink_to_fit();
  out.wide.shrink_to_fit();
  return out;
}

const ProtocolLines& LazyProtocolLines::get(std::string_view source) const {
  if (!state_) return kNoProtocolLines;
  std::call_once(state_->built, [&] { state_->lines = index_protocol(source); });
  return state_->lines;
}

uint64_t units_before(const LineIndex& index, std::string_view source, uint64_t offset,
                      Encoding encoding) {
  const ProtocolLines& lines = index.protocol.get(source);
  offset = std::min<uint64_t>(offset, source.size());
  const auto step = std::upper_bound(lines.wide.begin(), lines.wide.end(), offset,
                                     [](uint64_t o, const WideStep& s) { return o < s.end; });
  const uint64_t extra = step == lines.wide.begin() ? 0 : extra_in(*(step - 1), encoding);
  if (step != lines.wide.end()) offset = std::min(offset, start_of(lines, step));
  return offset - extra;
}

uint64_t offset_after_units(const LineIndex& index, std::string_view source, uint64_t units,
                            Encoding encoding) {
  const ProtocolLines& lines = index.protocol.get(source);
  // The first character that ends past `units`; those before it end at or before.
  const auto step = std::upper_bound(
      lines.wide.begin(), lines.wide.end(), units,
      [encoding](uint64_t u, const WideStep& s) { return u < s.end - extra_in(s, encoding); });
  const uint64_t extra_before = step == lines.wide.begin() ? 0 : extra_in(*(step - 1), encoding);
  if (step != lines.wide.end()) {
    const uint64_t start = start_of(lines, step);
    if (units > start - extra_before) return start;  // inside the character
  }
  return std::min<uint64_t>(units + extra_before, source.size());
}

Position protocol_position_of(const LineIndex& index, std::string_view source, uint64_t offset,
                              Encoding encoding) {
  const ProtocolLines& lines = index.protocol.get(source);
  if (lines.line_starts.empty()) return {};
  offset = std::min<uint64_t>(offset, source.size());
  if (offset > 0 && offset < source.size() && source[offset - 1] == '\r' && source[offset] == '\n')
    --offset;
  const auto line = std::upper_bound(lines.line_starts.begin(), lines.line_starts.end(), offset);
  const uint64_t start = *(line - 1);
  return {
      static_cast<uint64_t>(line - lines.line_starts.begin()) - 1,
      units_before(index, source, offset, encoding) - units_before(index, source, start, encoding)};
}

uint64_t protocol_offset_of(const LineIndex& index, std::string_view source, Position position,
                            Encoding encoding) {
  const ProtocolLines& lines = index.protocol.get(source);
  if (position.line >= lines.line_starts.size()) return source.size();
  const uint64_t start = lines.line_starts[position.line];
  uint64_t end = source.size();
  if (position.line + 1 < lines.line_starts.size()) {
    end = lines.line_starts[position.line + 1] - 1;
    if (end > start && source[end] == '\n' && source[end - 1] == '\r') --end;
  }
  const uint64_t column = std::min<uint64_t>(position.column, end - start);
  return std::min(
      offset_after_units(index, source, units_before(index, source, start, encoding) + column,
                         encoding),
      end);
}

}  // namespace Profile
