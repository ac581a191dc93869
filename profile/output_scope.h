// The block writer both writers build on: one open block of output (a JSON object or array, a
// profile object, list or dictionary) with its own texts for opening, separating and closing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Profile {

// One indentation unit is four spaces.
inline void append_indent(std::string& out, uint64_t depth) {
  out.append(depth * 4, ' ');
}

// Opening raises the writer's depth and writes `open_text`; each member starts with
// member_prefix(); close() lowers the depth and writes `close_text`. With `newline`, every
// member and the closing text start on a new line indented to the block's depth; without it,
// members follow each other on one line, separated by the separator and one space.
struct OutputScope {
  std::string& out;
  uint64_t& depth;
  std::string_view separator;
  std::string_view close_text;
  bool newline;
  bool first = true;

  OutputScope(std::string& out, uint64_t& depth, std::string_view open_text,
              std::string_view separator, std::string_view close_text, bool newline)
      : out(out), depth(depth), separator(separator), close_text(close_text), newline(newline) {
    ++depth;
    out.append(open_text);
  }

  void member_prefix() {
    if (!first) {
      out.append(separator);
      if (!newline) out.push_back(' ');
    }
    if (newline) {
      out.push_back('\n');
      append_indent(out, depth);
    }
    first = false;
  }

  // The member prefix and the name in double quotes, as it is; the caller writes ": " and the
  // member's value.
  void key(std::string_view name) {
    member_prefix();
    out.push_back('"');
    out.append(name);
    out.push_back('"');
  }

  void close() {
    --depth;
    if (newline) {
      out.push_back('\n');
      append_indent(out, depth);
    }
    out.append(close_text);
  }
};

}  // namespace Profile
