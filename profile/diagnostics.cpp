/*
 * Turns parse problems into line and column error lines and builds the one exception whose text
 * lists them after a summary.
 */
#include "diagnostics.h"

#include "positions.h"

namespace Profile {

namespace {

std::string compose(std::string_view summary, const std::vector<ErrorLine>& errors) {
  std::string text(summary);
  for (const ErrorLine& e : errors) {
    text += '\n';
    text += std::to_string(e.where.line);
    text += ':';
    text += std::to_string(e.where.column);
    text += ' ';
    text += e.message;
  }
  return text;
}

}  // namespace

std::vector<ErrorLine> error_lines(std::vector<Problem> problems, const LineIndex& lines,
                                   std::string_view source) {
  std::vector<ErrorLine> out;
  out.reserve(problems.size());
  for (Problem& p : problems)
    out.push_back({line_info_at(lines, source, p.at.offset), std::move(p.message)});
  return out;
}

// The base is built before the member, so `compose` reads `errors_` before the move empties it.
ProfileError::ProfileError(std::string_view summary, std::vector<ErrorLine> errors_)
    : std::runtime_error(compose(summary, errors_)), errors(std::move(errors_)) {}

}  // namespace Profile
