#include "diagnostics.h"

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

ProfileError::ProfileError(std::string_view summary, std::vector<ErrorLine> errors_)
    : std::runtime_error(compose(summary, errors_)), errors(std::move(errors_)) {}

}  // namespace Profile
