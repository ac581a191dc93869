// The `Profile` class with its constructor and query methods, and the function `parse`.
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/variant.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "bindings.h"
#include "node_values.h"
#include "profile/positions.h"
#include "profile/tree.h"

namespace profile_bindings {

using namespace Profile;

namespace {

// What `line_info` accepts: a node that has a span of its own, or a span. AttributeNode is
// left out on purpose; its two spans are reached through its properties.
using SpanSource =
    std::variant<std::shared_ptr<ObjectNode>, std::shared_ptr<ReferenceNode>,
                 std::shared_ptr<NumericExpressionNode>, std::shared_ptr<StringExpressionNode>,
                 std::shared_ptr<ListNode>, std::shared_ptr<DictNode>, SourceInfo>;

// Picks the span with std::visit: a SourceInfo alternative comes back as given, and every node
// alternative yields its `source_info` member, so each node type listed in SpanSource needs that
// field.
SourceInfo span_of(const SpanSource& source) {
  return std::visit(
      [](const auto& item) -> SourceInfo {
        // decay_t strips the const reference from `item`, so the comparison with the plain
        // SourceInfo type holds for that alternative.
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, SourceInfo>) {
          return item;
        } else {
          return item->source_info;
        }
      },
      source);
}

// Builds a dict with one entry per id in `id_info.values`, the key being the id's text and the
// value its attribute's value converted by to_py_value.
nb::dict profile_values(const PyProfile& profile) {
  nb::dict result;
  // The storage handle is taken once and passed to each conversion, so every converted value gets
  // the same owner.
  const Owner owner = profile.parsed.storage;
  for (const auto& [id, attribute] : profile.parsed.id_info.values) {
    result[nb::str(id.data(), id.size())] = nb::cast(to_py_value(attribute->value, owner));
  }
  return result;
}

}  // namespace

// Registers `Profile` with its constructor from source text and the `values`, `root` and
// `line_info` methods, and returns the class object.
ProfileClass bind_profile_class(nb::module_& m) {
  ProfileClass profile_class(m, "Profile");
  profile_class.def(nb::init<const StrText&>(), nb::arg("source"))
      .def("values", &profile_values, "Profile values.")
      .def(
          "root",
          [](const PyProfile& profile) {
            // The root node is handed out together with an Owner of the parsed storage, not as a
            // bare pointer.
            return handle(Owner(profile.parsed.storage), profile.parsed.root);
          },
          "Profile AST root node.")
      .def(
          "line_info",
          [](const PyProfile& profile, const SpanSource& info) {
            // The span is turned into a line range against the whole parsed profile, whose source
            // it indexes.
            return get_source_range(profile.parsed, span_of(info));
          },
          nb::arg("info"), "Get line info for node.");
  return profile_class;
}

// Parses the source wrapped as TerminatedText and passes `owner_of(source.str)` along with it,
// tying the parse to the owner of the source's Python string.
PyProfile::PyProfile(const StrText& source)
    : parsed(Profile::parse(Profile::TerminatedText{source.text}, owner_of(source.str))) {}

// Module-level `parse` does the same as `Profile(src)`: it builds a PyProfile and returns it.
void bind_parse(nb::module_& m) {
  m.def(
      "parse", [](const StrText& src) { return PyProfile(src); }, nb::arg("src"),
      "Parse profile source and create AST.");
}

}  // namespace profile_bindings
