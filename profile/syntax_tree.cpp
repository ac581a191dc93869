#include "syntax_tree.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "actions.h"
#include "diagnostics.h"
#include "parse.h"
#include "peg/text.h"
#include "profile/profile_parser.h"

namespace Profile {

namespace {

using generated::kRuleMessages;
using generated::kSyntaxKindNames;
using peg::syntax::Issue;
using peg::syntax::IssueKind;

constexpr std::string_view kFailedParsing = "Failed parsing profile";

// The code of what a recovery label says is missing, by the label's name.
std::string_view label_code(std::string_view label) {
  if (label == "missing_par") return "missing-closing-quote";
  if (label == "missing_braces" || label == "missing_set_braces") return "missing-closing-bracket";
  if (label == "missing_id") return "missing-reference";
  return "unexpected-token";
}

// The code of a line of the parse's ProfileError. Its messages end in the name of the rule
// that reported them, in parentheses, except the one for an integer literal.
std::string_view line_code(std::string_view message) {
  if (message == "integer literal out of range") return "integer-out-of-range";
  if (message.starts_with("nesting too deep")) return "nesting-too-deep";
  if (message.starts_with("expected end of input")) return "expected-end-of-input";
  if (message.starts_with("profile too large")) return "profile-too-large";
  const size_t open = message.rfind(" (");
  if (open != std::string_view::npos && message.ends_with(')'))
    return label_code(message.substr(open + 2, message.size() - open - 3));
  return "unexpected-token";
}

SyntaxError issue_error(std::string_view text, const Issue& issue) {
  const std::string_view rule = kSyntaxKindNames[issue.rule];
  const auto tail = " (" + std::string(rule) + ")";
  switch (issue.kind) {
    case IssueKind::Missing:
      return {issue.begin, issue.end, label_code(rule),
              peg::expand_message(kRuleMessages[issue.rule], text, issue.begin) + tail};
    case IssueKind::Unclosed:
      return {issue.begin, issue.end, "missing-closing-bracket",
              peg::syntax_error_message(text, issue.begin, {}) + tail};
    case IssueKind::TooDeep:
      return {issue.begin, issue.end, "nesting-too-deep", "nesting too deep" + tail};
    case IssueKind::Unexpected:
      break;
  }
  return {issue.begin, issue.end, "unexpected-token",
          peg::syntax_error_message(text, issue.begin, {}) + tail};
}

// Whether an integer operand of the tree is out of range, which fails the parse though the
// grammar takes it.
bool integer_out_of_range(const SyntaxTree& tree) {
  // Only a literal of 19 digits or more can be: most texts are passed over without a walk.
  // Such a run holds a byte at every 19th offset, so only those bytes need a look.
  constexpr size_t kDigits = 19;
  const std::string_view text = tree.source;
  auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  bool long_run = false;
  for (size_t at = kDigits - 1; at < text.size() && !long_run; at += kDigits) {
    if (!digit(at)) continue;
    size_t b = at, e = at + 1;
    while (b > 0 && digit(b - 1)) --b;
    while (e < text.size() && digit(e)) ++e;
    long_run = e - b >= kDigits;
  }
  if (!long_run) return false;
  for (uint32_t i = 1; i < tree.nodes.size(); ++i) {
    const SyntaxNode& n = tree.nodes[i];
    if (static_cast<SyntaxKind>(n.kind) != SyntaxKind::Integer ||
        static_cast<SyntaxKind>(tree.nodes[n.parent].kind) != SyntaxKind::Operand)
      continue;
    if (std::holds_alternative<detail::IntegerOutOfRange>(
            detail::integer_literal(node_text(tree, i), n.begin)))
      return true;
  }
  return false;
}

// The lines of the ProfileError that Profile::parse raises for `text` as a failed parse, or
// none when it does not.
std::vector<ErrorLine> parse_failure(std::string_view text) {
  try {
    parse(std::string(text));
  } catch (const ProfileError& e) {
    if (std::string_view(e.what()).starts_with(kFailedParsing)) return e.errors;
  }
  return {};
}

}  // namespace

SyntaxTree syntax_tree(std::string source) {
  SyntaxTree tree;
  tree.source = std::move(source);
  const std::string_view text = tree.source;
  if (text.size() > kMaxSourceSize) {
    tree.parse_failure = parse_failure(text);
    const std::string message =
        tree.parse_failure.empty() ? std::string() : tree.parse_failure.front().message;
    tree.errors.push_back({0, 0, line_code(message), message});
    return tree;
  }
  peg::syntax::Tree parsed = generated::parse_syntax(text);
  tree.nodes = std::move(parsed.nodes);
  tree.lines = index_lines(text);
  index_units(tree.lines, text);
  if (!parsed.clean || integer_out_of_range(tree)) tree.parse_failure = parse_failure(text);
  if (!tree.parse_failure.empty()) {
    const ErrorLine& first = tree.parse_failure.front();
    const auto at = static_cast<uint32_t>(offset_of(
        tree.lines, text, {first.where.line - 1, first.where.column - 1}, ColumnUnit::CodePoint));
    tree.errors.push_back({at, at, line_code(first.message), first.message});
    // The pass's own records from there on; before it they tell the same story from
    // elsewhere (a missing closer placed before the blanks the parse had passed).
    std::stable_sort(parsed.issues.begin(), parsed.issues.end(),
                     [](const Issue& a, const Issue& b) { return a.begin < b.begin; });
    for (const Issue& issue : parsed.issues)
      if (issue.begin > at) tree.errors.push_back(issue_error(text, issue));
  }
  return tree;
}

std::string_view kind_name(SyntaxKind kind) {
  return kSyntaxKindNames[static_cast<size_t>(kind)];
}

std::string_view node_text(const SyntaxTree& tree, uint32_t node) {
  const SyntaxNode& n = tree.nodes[node];
  return std::string_view(tree.source).substr(n.begin, n.end - n.begin);
}

std::vector<uint32_t> children(const SyntaxTree& tree, uint32_t node) {
  std::vector<uint32_t> out;
  for (uint32_t c = node + 1; c < tree.nodes[node].next; c = tree.nodes[c].next) out.push_back(c);
  return out;
}

uint32_t child_of_kind(const SyntaxTree& tree, uint32_t node, SyntaxKind kind) {
  for (uint32_t c = node + 1; c < tree.nodes[node].next; c = tree.nodes[c].next)
    if (kind_of(tree, c) == kind) return c;
  return kNoNode;
}

std::vector<uint32_t> nodes_of_kind(const SyntaxTree& tree, SyntaxKind kind, uint32_t node) {
  std::vector<uint32_t> out;
  if (node >= tree.nodes.size()) return out;
  for (uint32_t i = node; i < tree.nodes[node].next; ++i)
    if (kind_of(tree, i) == kind) out.push_back(i);
  return out;
}

uint32_t node_at(const SyntaxTree& tree, uint64_t offset) {
  if (tree.nodes.empty()) return kNoNode;
  offset = std::min<uint64_t>(offset, tree.source.size());
  const bool at_end = offset == tree.source.size();
  uint32_t at = 0;
  // Down through the child that holds the offset; children are in text order.
  for (;;) {
    uint32_t next = kNoNode;
    for (uint32_t c = at + 1; c < tree.nodes[at].next; c = tree.nodes[c].next) {
      const SyntaxNode& n = tree.nodes[c];
      if (n.begin <= offset && (offset < n.end || (at_end && n.end == offset && n.begin < n.end)))
        next = c;
      if (n.begin > offset) break;
    }
    if (next == kNoNode) return at;
    at = next;
  }
}

std::vector<std::string_view> docstring_lines(const SyntaxTree& tree, uint32_t node) {
  Arena arena;
  ParseContext context{&arena};
  SemanticValue value;
  if (!generated::parse<TreeActions>(generated::Rule::DocString, node_text(tree, node), context,
                                     value, nullptr))
    return {};
  const auto* docstring = std::get_if<DocString>(&value);
  if (docstring == nullptr) return {};
  return {docstring->lines.begin(), docstring->lines.end()};
}

bool reads_as_reference(std::string_view name) {
  Arena arena;
  ParseContext context{&arena};
  SemanticValue value;
  try {
    if (!generated::parse<TreeActions>(generated::Rule::Value, name, context, value, nullptr))
      return false;
  } catch (const detail::IntegerLiteralOutOfRange&) {
    return false;
  }
  const auto* read = std::get_if<Value>(&value);
  const auto reference = read ? get_if<ReferenceNode*>(read) : std::nullopt;
  return reference && (*reference)->reference == name;
}

}  // namespace Profile
