// Byte offsets to lines and columns. Only the line feed ends a line; columns count UTF-8 code
// points, with ill-formed or cut-short sequences counting one column per byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "parsed_profile.h"
#include "tree.h"

namespace Profile {

// The position of `offset` in `source`; an offset past the end is taken as the end.
LineInfo get_line_info(std::string_view source, uint64_t offset);

// The positions of both ends of `info` in the profile's source.
LineRange get_source_range(const ParsedProfile& profile, SourceInfo info);

// Answers many position queries over one text with the same results as get_line_info, without
// a scan from the start for each: line starts are indexed once, and a query further along the
// line of the previous one carries on from where that one stopped.
struct LineIndex {
  std::string_view source;
  std::vector<uint64_t> line_starts;  // filled on the first query
  uint64_t resume_offset = 0;         // a code-point boundary on the line of the last query
  uint64_t resume_column = 1;         // column at resume_offset
  uint64_t resume_line = 0;           // 0: nothing to resume from
};

LineInfo line_info_at(LineIndex& index, uint64_t offset);

}  // namespace Profile
