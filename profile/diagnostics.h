// Diagnostics: one problem with its position, and the one exception type that carries them.
#pragma once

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

// The library's failure for everything it diagnoses in a profile. Its text is the summary,
// then for each line: "\n" line ":" column " " message.
class ProfileError : public std::runtime_error {
 public:
  ProfileError(std::string_view summary, std::vector<ErrorLine> errors);

  std::vector<ErrorLine> errors;
};

}  // namespace Profile
