// The block writer both writers build on: one open block of output (a JSON object or array, a
// profile object, list or dictionary) with its own texts for opening, separating and closing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Profile {

// Output grows with nesting as well as with the text: every line is indented to its depth, so
// a text nested a hundred levels deep is written as hundreds of times its size. Past
// kOutputFloor bytes, a writer's output may be at most kOutputFactor times its source; beyond
// that the writer fails as soon as its buffer passes the limit, before it has written the rest.
// Ordinary profiles write one to three times their size.
constexpr size_t kOutputFloor = size_t{16} << 20;
constexpr size_t kOutputFactor = 64;

// A writer's failure at its output limit; its text names the limit.
struct OutputLimitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OutputLimit {
  std::string_view what;  // the output's name in the error: "JSON", "Profile source", ...
  size_t source_size;
  size_t floor;
  size_t bytes = std::max(floor, size_t{kOutputFactor * source_size});

  void check(size_t size) const {
    if (size > bytes) fail();
  }

  [[noreturn, gnu::noinline]] void fail() const {
    throw OutputLimitError(std::string(what) + " output passes its limit of " +
                           std::to_string(bytes) + " bytes (" + std::to_string(kOutputFactor) +
                           " times the " + std::to_string(source_size) + " bytes of source, or " +
                           std::to_string(floor) +
                           " bytes where that is more); refusing to write more");
  }
};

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
