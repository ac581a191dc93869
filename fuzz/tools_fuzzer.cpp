// Drives arbitrary bytes through the tools above the library: the formatter and the checks.
// For every input that parses, the formatted text must parse to the same tree (docstrings
// included), keep every comment in its order, and format to itself; the warnings, Include
// paths and declared ids must lie inside the text in source order and say the same of the
// formatted text, whose tree is the same. For every input that does not parse, the formatter
// must refuse it with the parse's own error. A broken invariant aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/broken.h"
#include "json_blanks.h"
#include "profile/checks.h"
#include "profile/diagnostics.h"
#include "profile/format.h"
#include "profile/json_writer.h"
#include "profile/parse.h"
#include "profile/profile_parser.h"
#include "profile/tree.h"

namespace {

using namespace Profile;

// The comments of a text as the grammar reads them, by offset (an alternative that fails after
// matching a comment matches it again at the same offset), without the blanks at their end,
// which the formatter drops.
struct CommentActions {
  using value_type = int;
  using context_type = std::map<size_t, std::string_view>;
  static constexpr bool effect_free = false;
  static int on_Comment(context_type& comments, const peg::Match& m, std::span<int>) {
    std::string_view text = m.sv;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    comments[static_cast<size_t>(m.sv.data() - m.ss)] = text;
    return 0;
  }
};

std::vector<std::string_view> comments_of(std::string_view text) {
  CommentActions::context_type comments;
  int value = 0;
  if (!generated::parse<CommentActions>(generated::Rule::Document, text, comments, value,
                                        nullptr)) {
    broken("a text that parses does not parse for its comments", text);
  }
  std::vector<std::string_view> in_order;
  for (const auto& [offset, comment] : comments) in_order.push_back(comment);
  return in_order;
}

// The docstrings of `object` and of every object below it, in order.
void docstrings(const ObjectNode& object, std::string& out);

void docstrings(const Value& value, std::string& out) {
  if (const auto object = get_if<ObjectNode*>(&value)) {
    docstrings(**object, out);
  } else if (const auto list = get_if<ListNode*>(&value)) {
    for (const Value& item : (*list)->items()) docstrings(item, out);
  } else if (const auto dict = get_if<DictNode*>(&value)) {
    for (const KeyVal& entry : (*dict)->items()) docstrings(entry.value, out);
  }
}

void docstrings(const ObjectNode& object, std::string& out) {
  out += "[";
  for (std::string_view line : object.docstring()->lines) out.append(line).append("|");
  out += "]";
  for (const ObjectNode* child : object.children()) docstrings(*child, out);
  for (const AttributeNode* attribute : object.attributes()) docstrings(attribute->value, out);
}

// The tree as the JSON shows it (expressions as written) with its docstrings. The formatter
// re-indents the continuation lines of an expression, which changes the blanks next to the line
// breaks in its text (the JSON escapes them as \n and \r): those are left out.
std::string tree_of(const ParsedProfile& profile) {
  std::string tree = profile_test::without_line_blanks(to_json_ast(profile, false));
  docstrings(*profile.root, tree);
  return tree;
}

bool inside(const ParsedProfile& profile, SourceInfo span) {
  return span.offset <= profile.source.size() && span.length <= profile.source.size() - span.offset;
}

// What the checks say of a profile, without the places (which hints name too): it must not
// change with the layout.
using Findings = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<std::tuple<std::string, std::string, bool>>;

struct Checked {
  Findings findings;
  std::vector<std::string> includes;
  Ids ids;
  bool operator==(const Checked&) const = default;
};

Checked checked(const ParsedProfile& profile) {
  Checked out;
  uint64_t last = 0;
  for (CheckFinding& finding : check_profile(profile)) {
    if (!inside(profile, finding.span) || finding.span.offset < last || finding.code.empty())
      broken("warning out of place", finding.code + ": " + finding.message);
    last = finding.span.offset;
    out.findings.emplace_back(std::move(finding.code), std::move(finding.message));
  }
  last = 0;
  for (IncludePath& include : include_paths(profile)) {
    if (!inside(profile, include.span) || include.span.offset < last ||
        profile.source[include.span.offset] != '"')
      broken("include path out of place", include.path);
    last = include.span.offset;
    out.includes.push_back(std::move(include.path));
  }
  last = 0;
  for (DeclaredId& declared : declared_ids(profile)) {
    if (!inside(profile, declared.span) || declared.span.offset < last || declared.id.empty())
      broken("declared id out of place", declared.id);
    last = declared.span.offset;
    out.ids.emplace_back(std::move(declared.id), std::move(declared.classname), declared.is_value);
  }
  return out;
}

void check_refusal(const std::string& text, const ProfileError& parse_error) {
  try {
    format_text(text);
  } catch (const ProfileError& e) {
    if (std::string_view(e.what()) != parse_error.what())
      broken("format refuses with another error than the parse", e.what());
    return;
  }
  broken("format accepted a text that does not parse", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParsedProfile profile;
  try {
    profile = parse(text);
  } catch (const ProfileError& e) {
    check_refusal(text, e);
    return 0;
  }
  const std::string formatted = detail::format_accepted_text(text);
  ParsedProfile again;
  try {
    again = parse(formatted);
  } catch (const ProfileError& e) {
    broken("format: the result does not parse", formatted + "\n---\n" + e.what());
  }
  if (tree_of(again) != tree_of(profile)) broken("format: the tree changed", formatted);
  if (comments_of(formatted) != comments_of(text)) broken("format: comments changed", formatted);
  if (detail::format_accepted_text(formatted) != formatted)
    broken("format: formatting again changes it", formatted);
  if (checked(again) != checked(profile))
    broken("checks: the formatted text warns otherwise", formatted);
  return 0;
}
