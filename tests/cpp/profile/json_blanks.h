// JSON text of a tree compared across the formatter, which re-indents the continuation lines
// of an expression and so changes the blanks next to the line breaks in its text.
#pragma once

#include <string>
#include <string_view>

namespace profile_test {

// `json` without the blanks (spaces and \t escapes) next to its line breaks, each line break
// (\r\n, \r or \n escaped) written \n: the formatter writes one kind of line end. Escapes are
// read two characters at a time, so an escaped backslash before a `t` is no blank.
inline std::string without_line_blanks(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  size_t blanks = 0;  // where the run of blanks just written starts in `out`
  bool after_break = false;
  bool after_cr = false;  // the last piece was \r: a \n next ends the same line
  for (size_t i = 0; i < json.size();) {
    const bool escape = json[i] == '\\' && i + 1 < json.size();
    const size_t width = escape ? 2 : 1;
    const std::string_view piece = json.substr(i, width);
    i += width;
    const bool cr_lf = after_cr && piece == "\\n";
    after_cr = piece == "\\r";
    if (cr_lf) continue;
    if (piece == " " || piece == "\\t") {
      if (after_break) continue;
      out += piece;
      continue;
    }
    if (piece == "\\n" || piece == "\\r") {
      out.resize(blanks);
      out += "\\n";
      blanks = out.size();
      after_break = true;
      continue;
    }
    out += piece;
    blanks = out.size();
    after_break = false;
  }
  return out;
}

}  // namespace profile_test
