/*
 * Turns profile text into a ParsedProfile. The public overloads put the text in a TreeStorage,
 * either copied into it or kept alive through a shared owner. They pass it to parse_with along
 * with a runner: the generated parser for all of them except parse_interpreted. parse_with rejects
 * oversized text, then runs the parser, which builds the tree in the storage's arena. Syntax
 * errors and out-of-range integer literals become a ProfileError; on success it trims the arena,
 * orders the float reports and builds the id tables, whose problems either go to the caller or
 * throw.
 */
#include "parse.h"

#include <algorithm>
#include <any>
#include <string>
#include <utility>

#include "actions.h"
#include "diagnostics.h"
#include "grammar.h"
#include "id_table.h"
#include "positions.h"
#include "profile/profile_parser.h"

namespace Profile {

namespace {

// How a parser runs over the text: true when the whole text matched without recovery; the
// root (or null) in `root`; every report it made in `syntax_errors`.
using Run = bool (*)(TerminatedText text, ParseContext& context, ObjectNode*& root,
                     std::vector<ErrorLine>& syntax_errors);

bool run_interpreted(TerminatedText text, ParseContext& context, ObjectNode*& root,
                     std::vector<ErrorLine>& syntax_errors) {
  // A private copy: the logger installed here never reaches the shared parser.
  peg::parser parser = default_parser_instance();
  // An empty parser returns false with no error lines, so parse_with throws a ProfileError whose
  // list is empty.
  if (!parser) return false;
  parser.set_logger([&syntax_errors](size_t line, size_t column, const std::string& message,
                                     const std::string& rule) {
    syntax_errors.push_back({{line, column}, message + " (" + rule + ")"});
  });
  // The context travels as a pointer inside std::any, so the actions fill the caller's context,
  // whose arena, spans and counts parse_with reads afterwards.
  std::any user_data = &context;
  std::any value;
  const bool matched = parser.parse(text.text, user_data, value);
  // Any value other than a SemanticValue holding an ObjectNode* leaves root null, which parse_with
  // treats as a failed parse even when matched is true.
  if (auto* parsed = std::any_cast<SemanticValue>(&value)) {
    if (auto* object = std::get_if<ObjectNode*>(parsed)) root = *object;
  }
  return matched;
}

bool run_generated(TerminatedText text, ParseContext& context, ObjectNode*& root,
                   std::vector<ErrorLine>& syntax_errors) {
  const peg::Log log = [&syntax_errors](size_t line, size_t column, const std::string& message,
                                        const std::string& rule) {
    syntax_errors.push_back({{line, column}, message + " (" + rule + ")"});
  };
  SemanticValue value;
  const peg::gen::Source source(text.text, true);
  // Starts at the Document rule with TreeActions, the same actions the interpreted grammar runs.
  const bool matched =
      generated::parse<TreeActions>(generated::Rule::Document, source, context, value, &log);
  if (auto* object = std::get_if<ObjectNode*>(&value)) root = *object;
  return matched;
}

// Spans noted while parsing, each once (a parser may match a literal again), in source order.
std::vector<SourceInfo> in_source_order(std::vector<SourceInfo> spans) {
  // Sorting by offset alone and then unique-ing on it keeps one span per offset; offsets 7, 3, 7
  // come out as 3, 7.
  const auto by_offset = [](SourceInfo a, SourceInfo b) { return a.offset < b.offset; };
  const auto same = [](SourceInfo a, SourceInfo b) { return a.offset == b.offset; };
  std::sort(spans.begin(), spans.end(), by_offset);
  spans.erase(std::unique(spans.begin(), spans.end(), same), spans.end());
  return spans;
}

// With `id_problems`, the problems of the id tables go there instead of failing the parse.
ParsedProfile parse_with(Run run, std::shared_ptr<TreeStorage> storage, TerminatedText source,
                         std::vector<Problem>* id_problems) {
  const std::string_view text = source.text;
  std::vector<ErrorLine> syntax_errors;
  if (text.size() > kMaxSourceSize) {
    syntax_errors.push_back({{1, 1},
                             "profile too large: " + std::to_string(text.size()) +
                                 " bytes (at most " + std::to_string(kMaxSourceSize) + ")"});
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }
  ParseContext context{&storage->arena, nullptr};
  ObjectNode* root = nullptr;
  bool matched = false;
  try {
    matched = run(source, context, root, syntax_errors);
  } catch (const detail::IntegerLiteralOutOfRange& e) {
    // No line index exists yet, so get_line_info scans the text from its start up to the literal's
    // offset.
    syntax_errors.push_back({get_line_info(text, e.offset), "integer literal out of range"});
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }
  if (!matched || root == nullptr) {
    throw ProfileError("Failed parsing profile", std::move(syntax_errors));
  }
  // Reached only after a full match; every failing path throws before it, dropping the storage
  // this function holds.
  storage->arena.trim();  // the tree is whole

  ParsedProfile result{std::move(storage), text, root, {}};
  result.exponent_fractions = in_source_order(std::move(context.exponent_fractions));
  result.floats_out_of_range = in_source_order(std::move(context.floats_out_of_range));
  // The actions counted objects while parsing, so the tables are sized once before assembly fills
  // them.
  result.id_info.objects.reserve(context.objects_with_id);
  result.id_info.values.reserve(context.value_objects);
  std::vector<Problem> problems;
  assemble_id_info(*root, result.id_info, problems);
  // With a caller's list the profile is returned even when problems exist.
  if (id_problems != nullptr) {
    *id_problems = std::move(problems);
  } else if (!problems.empty()) {
    // This is the only place where parsing asks for the line index, which is built on that first
    // request.
    throw ProfileError("Error assembling object ID information",
                       error_lines(std::move(problems), line_index(result), text));
  }
  return result;
}

// The same on a text the profile keeps for itself.
ParsedProfile parse_owned(Run run, std::string source, std::vector<Problem>* id_problems) {
  auto storage = std::make_shared<TreeStorage>();
  storage->source = std::move(source);
  // The view points at the string inside the heap-allocated TreeStorage, so moving the shared_ptr
  // afterwards leaves it valid.
  const TerminatedText text{storage->source};
  return parse_with(run, std::move(storage), text, id_problems);
}

}  // namespace

ParsedProfile parse(std::string source) {
  return parse_owned(run_generated, std::move(source), nullptr);
}

ParsedProfile parse(std::string source, std::vector<Problem>& id_problems) {
  return parse_owned(run_generated, std::move(source), &id_problems);
}

ParsedProfile parse(TerminatedText text, std::shared_ptr<const void> owner) {
  auto storage = std::make_shared<TreeStorage>();
  // storage->source stays empty: the tree's views point into the caller's text, which the owner
  // keeps alive.
  storage->source_owner = std::move(owner);
  return parse_with(run_generated, std::move(storage), text, nullptr);
}

ParsedProfile parse_interpreted(std::string source) {
  return parse_owned(run_interpreted, std::move(source), nullptr);
}

}  // namespace Profile
