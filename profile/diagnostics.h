// Diagnostics: one problem with its position, and the one exception type that carries them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tree.h"

namespace Profile {

struct ErrorLine {
  LineInfo where;
  std::string message;
};

// A problem of a parsed profile as a record: a stable code, the span it stands on, the name it
// concerns (an id, an attribute, a reference; empty when none), the text of its ProfileError
// line, and the span of the other place it concerns (the first declaration of a repeated
// name, the object a name in arithmetic names), if there is one.
struct Problem {
  std::string_view code;
  SourceInfo at;
  std::string_view name;
  std::string message;
  std::optional<SourceInfo> related;
};

// Where a problem of an object stands: its class name.
inline SourceInfo head_span(const ObjectNode& object) {
  return {object.source_info.offset, object.classname.size()};
}

struct LineIndex;

// The lines of a ProfileError for `problems` of `source`, which `lines` indexes.
std::vector<ErrorLine> error_lines(std::vector<Problem> problems, const LineIndex& lines,
                                   std::string_view source);

// The library's failure for everything it diagnoses in a profile. Its text is the summary,
// then for each line: "\n" line ":" column " " message.
class ProfileError : public std::runtime_error {
 public:
  ProfileError(std::string_view summary, std::vector<ErrorLine> errors);

  std::vector<ErrorLine> errors;
};

}  // namespace Profile
