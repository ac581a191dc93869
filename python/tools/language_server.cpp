// What the language server asks of the library beyond the syntax tree: the semantic tokens of
// a tree already in the protocol's encoding, and single values as the evaluated JSON writes
// them. The profile is the `Profile` object of `_profileparser`.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "profile/evaluation.h"
#include "profile/highlight.h"
#include "profile/outline.h"
#include "python/bindings.h"
#include "tools.h"

namespace tools_bindings {

namespace {

using profile_bindings::PyProfile;

// Type and modifier bits of each highlight kind, in the order of kHighlightKindNames.
using Shown = std::vector<std::tuple<uint32_t, uint32_t>>;

// Per token: the line delta, the start (relative to the previous token's start on the same
// line), the length, the type and the modifiers.
std::vector<uint32_t> semantic_tokens(const PySyntaxTree& t, std::string_view encoding,
                                      const Shown& shown) {
  constexpr size_t kinds = std::size(Profile::kHighlightKindNames);
  if (shown.size() != kinds)
    throw nb::value_error(
        ("shown needs one entry per highlight kind, " + std::to_string(kinds)).c_str());
  const Profile::Encoding units = encoding_named(encoding);
  const Profile::SyntaxTree& tree = *t.tree;
  std::vector<uint32_t> data;
  uint32_t last_line = 0, last_column = 0;  // the previous token's start
  for (const Profile::Highlight& h : Profile::highlights(tree)) {
    const Profile::Position start =
        Profile::protocol_position_of(tree.lines, tree.source, h.begin, units);
    const auto line = static_cast<uint32_t>(start.line);
    const auto column = static_cast<uint32_t>(start.column);
    // A token holds no line break.
    const auto length =
        static_cast<uint32_t>(Profile::units_before(tree.lines, tree.source, h.end, units) -
                              Profile::units_before(tree.lines, tree.source, h.begin, units));
    const auto [type, modifiers] = shown[static_cast<size_t>(h.kind)];
    const uint32_t delta = line - last_line;
    data.insert(data.end(),
                {delta, delta == 0 ? column - last_column : column, length, type, modifiers});
    last_line = line;
    last_column = column;
  }
  return data;
}

nb::dict position(const Profile::Position& at) {
  nb::dict out;
  out["line"] = at.line;
  out["character"] = at.column;
  return out;
}

// The outline as the protocol's DocumentSymbol objects in JSON form, nested, with columns in
// the encoding and `kinds` the symbol kinds of objects, values and attributes.
using Symbols = nb::typed<nb::list, nb::typed<nb::dict, nb::str, nb::any>>;

Symbols outline(const PySyntaxTree& t, std::string_view encoding, std::tuple<int, int, int> kinds) {
  const std::vector<Profile::OutlineSymbol> symbols = Profile::outline(*t.tree);
  const Profile::Encoding units = encoding_named(encoding);
  const Profile::SyntaxTree& tree = *t.tree;
  auto at = [&](uint32_t offset) {
    return position(Profile::protocol_position_of(tree.lines, tree.source, offset, units));
  };
  auto range = [&](uint32_t begin, uint32_t end) {
    nb::dict out;
    out["start"] = at(begin);
    out["end"] = at(end);
    return out;
  };
  const int kind_numbers[] = {std::get<0>(kinds), std::get<1>(kinds), std::get<2>(kinds)};
  Symbols top;
  std::vector<nb::list> children;  // of each symbol, by index
  children.reserve(symbols.size());
  for (const auto& s : symbols) {
    nb::dict symbol;
    symbol["name"] = nb::str(s.name.data(), s.name.size());
    symbol["kind"] = kind_numbers[s.kind];
    symbol["range"] = range(s.begin, s.end);
    symbol["selectionRange"] = range(s.select_begin, s.select_end);
    if (!s.detail.empty() || s.kind == Profile::OutlineSymbol::Attribute)
      symbol["detail"] = nb::str(s.detail.data(), s.detail.size());
    symbol["children"] = children.emplace_back();
    (s.parent == Profile::kNoNode ? top : children[s.parent]).append(symbol);
  }
  return top;
}

using Name = std::tuple<std::string_view, uint32_t, uint32_t>;

// Every declaration and use of `name` in text order: ("declared-id" or "reference", begin,
// end). Ids of objects in dictionaries declare nothing and are not names.
std::vector<Name> names(const PySyntaxTree& t, std::string_view name) {
  std::vector<Name> out;
  for (const Profile::Highlight& h : Profile::names(*t.tree)) {
    if (t.tree->source.compare(h.begin, h.end - h.begin, name) != 0) continue;
    out.emplace_back(Profile::kHighlightKindNames[static_cast<size_t>(h.kind)], h.begin, h.end);
  }
  return out;
}

using Declaration = std::tuple<std::string_view, std::string_view, uint32_t, uint32_t>;

// The ids that object heads declare, in text order: (id, class name, begin, end).
std::vector<Declaration> declarations(const PySyntaxTree& t) {
  const Profile::SyntaxTree& tree = *t.tree;
  std::vector<Declaration> out;
  for (const Profile::Highlight& h : Profile::names(tree)) {
    if (h.kind != Profile::HighlightKind::DeclaredId) continue;
    const uint32_t head = tree.nodes[h.node].parent;
    const uint32_t classname = Profile::child_of_kind(tree, head, Profile::SyntaxKind::ClassName);
    out.emplace_back(std::string_view(tree.source).substr(h.begin, h.end - h.begin),
                     classname == Profile::kNoNode ? "" : Profile::node_text(tree, classname),
                     h.begin, h.end);
  }
  return out;
}

std::vector<std::string_view> docstring(const PySyntaxNode& n) {
  if (Profile::kind_of(*n.tree, n.index) != Profile::SyntaxKind::DocString)
    throw nb::value_error("not a DocString node");
  return Profile::docstring_lines(*n.tree, n.index);
}

// An evaluator over one profile, which the Python object keeps alive.
struct PyEvaluation {
  explicit PyEvaluation(const PyProfile& profile) : evaluator(profile.parsed) {}

  Profile::Evaluator evaluator;
};

using Result = std::tuple<std::string_view, nb::object>;

Result spanned(std::string_view kind, const Profile::SourceInfo& info) {
  return {kind, nb::make_tuple(info.offset, info.length)};
}

// (kind, payload): "integer", "float", "boolean", "string" with the value; "object", "list",
// "dictionary", "template" with the (offset, length) of the node written; "unresolved" with
// None; "refused" with the writer's message.
Result as_python(const Profile::Evaluated& e) {
  if (e.kind == Profile::Evaluated::Refused) return {"refused", nb::str(e.message.c_str())};
  if (e.kind == Profile::Evaluated::Unresolved) return {"unresolved", nb::none()};
  return visit(
      [](auto v) -> Result {
        using T = decltype(v);
        if constexpr (std::is_same_v<T, bool>)
          return {"boolean", nb::bool_(v)};
        else if constexpr (std::is_same_v<T, int64_t>)
          return {"integer", nb::int_(v)};
        else if constexpr (std::is_same_v<T, double>)
          return {"float", nb::float_(v)};
        else if constexpr (std::is_same_v<T, std::string_view>)
          return {"string", nb::str(v.data(), v.size())};
        else if constexpr (std::is_same_v<T, Profile::ObjectNode*>)
          return spanned("object", v->source_info);
        else if constexpr (std::is_same_v<T, Profile::ListNode*>)
          return spanned("list", v->source_info);
        else if constexpr (std::is_same_v<T, Profile::DictNode*>)
          return spanned("dictionary", v->source_info);
        else if constexpr (std::is_same_v<T, Profile::StringExpressionNode*>)
          return spanned("template", v->source_info);
        else
          return {"unresolved", nb::none()};  // a reference or arithmetic: never written
      },
      e.value);
}

std::vector<std::string_view> highlight_kinds() {
  return {std::begin(Profile::kHighlightKindNames), std::end(Profile::kHighlightKindNames)};
}

}  // namespace

void bind_language_server(nb::module_& m) {
  m.def("highlight_kinds", &highlight_kinds,
        "The kinds of highlighted text, in the order semantic_tokens takes how each is shown.");
  m.def("semantic_tokens", &semantic_tokens, nb::arg("tree"), nb::arg("encoding"), nb::arg("shown"),
        "The protocol's semantic tokens of the tree: five integers per token (line delta, start, "
        "length, type, modifiers), with columns in the encoding (\"utf-8\", \"utf-16\" or "
        "\"utf-32\"), and type and modifiers of each highlight kind from `shown`, in the order "
        "of highlight_kinds().");

  m.def("outline", &outline, nb::arg("tree"), nb::arg("encoding"), nb::arg("kinds"),
        "The outline of the tree as the protocol's DocumentSymbol objects in JSON form (dicts), "
        "nested, with columns in the encoding (\"utf-8\", \"utf-16\" or \"utf-32\") and "
        "`kinds` the symbol kinds of objects, values and attributes. A Value's `value` "
        "attribute is its detail, not a symbol; an object's detail is its first docstring line.");
  m.def("names", &names, nb::arg("tree"), nb::arg("name"),
        "Every declaration and use of the name in text order: (\"declared-id\" or "
        "\"reference\", begin, end), in bytes. Ids of objects inside dictionaries declare "
        "nothing and are left out.");
  m.def("declarations", &declarations, nb::arg("tree"),
        "The ids that object heads declare (not inside dictionaries), in text order: (id, "
        "class name, begin, end), in bytes.");
  m.def("reads_as_reference", &Profile::reads_as_reference, nb::arg("name"),
        "Whether the name, written where a value stands, reads back as a reference to it.");
  m.def("docstring", &docstring, nb::arg("node"),
        "The lines of a DocString node as the library keeps a docstring: each comment's text "
        "after its marker.");

  nb::class_<PyEvaluation>(m, "Evaluation",
                           "Values as the evaluated JSON writes them, one at a time, from one "
                           "profile's value table.")
      .def(nb::init<const PyProfile&>(), nb::arg("profile"), nb::keep_alive<1, 2>())
      .def(
          "reference",
          [](PyEvaluation& e, std::string_view name) {
            return as_python(Profile::evaluate_reference(e.evaluator, name));
          },
          nb::arg("name"),
          "What the writer writes for a reference to `name`: (kind, payload), see expression.")
      .def(
          "expression",
          [](PyEvaluation& e, std::string_view text) {
            return as_python(Profile::evaluate_expression(e.evaluator, text));
          },
          nb::arg("text"),
          "What the writer writes for arithmetic written as `text`: (kind, payload) with kind "
          "\"integer\", \"float\", \"boolean\" or \"string\" and the value; \"object\", "
          "\"list\", \"dictionary\" or \"template\" and the (offset, length) of the node; "
          "\"unresolved\" and None where the writer keeps what is written; \"refused\" and the "
          "writer's error message.");
}

}  // namespace tools_bindings
