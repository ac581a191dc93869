// The writer methods of `Profile` and the module function `validate` with its reference
// predicate bridge (the std::function caster wraps the Python callable; an exception it
// raises unwinds validation and is restored unchanged at the boundary).
#include <nanobind/stl/function.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/unordered_map.h>
#include <nanobind/stl/variant.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "bindings.h"
#include "profile/json_writer.h"
#include "profile/source_printer.h"
#include "profile/source_update.h"
#include "profile/tree.h"
#include "profile/validate.h"

namespace profile_bindings {

// A new value handed to `to_updated_source`.
struct NewValue {
  std::variant<int64_t, double, std::string, bool> value;
};

}  // namespace profile_bindings

namespace nanobind::detail {

// Matches like the plain variant caster (integer, float, text, bool; first exact, then with
// conversion) except for ints: an int, bool aside, is taken as a 64-bit integer or refused. The
// plain variant would hand an int outside the integer's range to the float alternative and
// substitute a rounded number.
template <>
struct type_caster<profile_bindings::NewValue> {
  using Alternatives = std::variant<int64_t, double, std::string, bool>;
  NB_TYPE_CASTER(profile_bindings::NewValue, make_caster<Alternatives>::Name)

  bool from_python(handle src, uint32_t flags, cleanup_list* cleanup) noexcept {
    if (PyLong_Check(src.ptr()) && !PyBool_Check(src.ptr())) {
      make_caster<int64_t> integer;
      if (!integer.from_python(src, flags, cleanup)) return false;
      value.value = integer.operator int64_t&();
      return true;
    }
    make_caster<Alternatives> alternatives;
    if (!alternatives.from_python(src, flags, cleanup)) return false;
    value.value = std::move(alternatives.operator Alternatives&());
    return true;
  }
};

}  // namespace nanobind::detail

namespace profile_bindings {

namespace {

using NewValues = std::unordered_map<std::string, NewValue>;

std::string updated_source(const PyProfile& profile, const NewValues& values) {
  // New strings are views into `values`, which outlives the update.
  std::unordered_map<std::string, Profile::Value> substitutions;
  substitutions.reserve(values.size());
  for (const auto& [id, new_value] : values) {
    substitutions.emplace(id, std::visit(
                                  [](const auto& item) {
                                    using T = std::decay_t<decltype(item)>;
                                    if constexpr (std::is_same_v<T, std::string>) {
                                      return Profile::Value(std::string_view(item));
                                    } else {
                                      return Profile::Value(item);
                                    }
                                  },
                                  new_value.value));
  }
  return Profile::to_updated_source(profile.parsed, substitutions);
}

}  // namespace

void bind_writers(ProfileClass& profile_class) {
  profile_class
      .def(
          "to_source",
          [](const PyProfile& profile) { return Profile::to_profile_source(profile.parsed); },
          "Profile AST source representation.")
      .def(
          "to_json_ast",
          [](const PyProfile& profile, bool eval_expressions) {
            return Profile::to_json_ast(profile.parsed, eval_expressions);
          },
          nb::arg("eval_expressions") = true, "Profile AST JSON representation.")
      .def("to_updated_source", &updated_source, nb::arg("values"),
           "Original source with value substitutions.");
}

void bind_validate(nb::module_& m) {
  nb::object default_predicate = nb::cast(Profile::default_ref_callback);
  m.def(
      "validate",
      [](const PyProfile& profile, const Profile::RefPredicate& is_allowed_ref) {
        Profile::validate_profile(profile.parsed, is_allowed_ref);
      },
      nb::arg("profile"), nb::arg("is_allowed_ref").sig("lambda ref: False") = default_predicate,
      "Validate profile structure.");
}

}  // namespace profile_bindings
