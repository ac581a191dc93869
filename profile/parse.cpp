#include "parse.h"

#include <any>
#include <utility>

#include "actions.h"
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

  auto storage = std::make_shared<TreeStorage>();
  storage->source = std::move(source);
  const std::string_view text = storage->source;
  ParseContext context{&storage->arena, nullptr};
  std::any user_data = &context;
  std::any value;
  bool matched = false;
  try {
    matched = parser.parse(text, user_data, value);
  } catch (const detail::IntegerLiteralOutOfRange& e) {
    syntax_errors.push_back({get_line_info(text, e.offset), "integer literal out of range"});
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }
  ObjectNode* root = nullptr;
  if (auto* parsed = std::any_cast<SemanticValue>(&value)) {
    if (auto* object = std::get_if<ObjectNode*>(parsed)) root = *object;
  }
  if (!matched || root == nullptr) {
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }

  ParsedProfile result{std::move(storage), text, root, {}};
  std::vector<ErrorLine> id_errors;
  assemble_id_info(*root, text, result.id_info, id_errors);
  if (!id_errors.empty()) {
    throw ProfileError("Error assembling object ID information", std::move(id_errors));
  }
  return result;
}

}  // namespace Profile
