#include "parse.h"

#include <any>
#include <utility>

#include "arithmetic_actions.h"
#include "diagnostics.h"
#include "grammar.h"
#include "id_table.h"
#include "positions.h"

namespace Profile {

ParsedProfile parse(std::string source) {
  // A private copy: the logger installed here never reaches the shared parser.
  peg::parser parser = default_parser_instance();
  std::vector<ErrorLine> syntax_errors;
  if (!parser) throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  parser.set_logger([&syntax_errors](size_t line, size_t column, const std::string& message,
                                     const std::string& rule) {
    syntax_errors.push_back({{line, column}, message + " (" + rule + ")"});
  });

  std::any value;
  bool matched = false;
  try {
    matched = parser.parse(source, value);
  } catch (const detail::IntegerLiteralOutOfRange& e) {
    syntax_errors.push_back({get_line_info(source, e.offset), "integer literal out of range"});
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }
  auto* root = std::any_cast<std::shared_ptr<ObjectNode>>(&value);
  if (!matched || root == nullptr || *root == nullptr) {
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }

  LineIndex lines = index_lines(source);
  ObjectIdInfo id_info;
  std::vector<ErrorLine> id_errors;
  assemble_id_info(**root, source, lines, id_info, id_errors);
  if (!id_errors.empty()) {
    throw ProfileError("Error assembling object ID information", std::move(id_errors));
  }
  return ParsedProfile{std::move(source), std::move(*root), std::move(id_info), std::move(lines)};
}

}  // namespace Profile
