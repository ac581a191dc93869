// Shared declarations of the extension module: the native object behind `Profile` and the
// registration steps that module.cpp runs in order.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/string_view.h>

#include <string>
#include <string_view>
#include <utility>

#include "profile/parse.h"
#include "profile/parsed_profile.h"

namespace profile_bindings {

namespace nb = nanobind;

// A str argument read in place: its UTF-8 text and the str, which keeps that text alive and
// unchanged (a str is immutable; an ASCII one is its own UTF-8, other strs keep theirs once
// made), which ends it with a 0 byte (a TerminatedText). A str with no UTF-8 form (a lone
// surrogate) is refused as an argument of another type is.
struct StrText {
  std::string_view text;
  nb::object str;
};

// Owns one parsed profile for the whole life of its Python `Profile` object.
struct PyProfile {
  // Reads the str in place: the profile holds the str instead of a copy of its text.
  explicit PyProfile(const StrText& source);
  explicit PyProfile(Profile::ParsedProfile parsed) : parsed(std::move(parsed)) {}

  Profile::ParsedProfile parsed;
};

using ProfileClass = nb::class_<PyProfile>;

// nodes.cpp
void bind_tree_records(nb::module_& m);
void bind_error_line(nb::module_& m);

// errors.cpp
void bind_profile_error(nb::module_& m);

// profile_binding.cpp
ProfileClass bind_profile_class(nb::module_& m);
void bind_parse(nb::module_& m);

// writers_validation.cpp
void bind_writers(ProfileClass& profile_class);
void bind_validate(nb::module_& m);

}  // namespace profile_bindings

namespace nanobind::detail {

template <>
struct type_caster<profile_bindings::StrText> {
  NB_TYPE_CASTER(profile_bindings::StrText, const_name("str"))

  // The text as nanobind reads a str into a view; the str beside it.
  bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept {
    make_caster<std::string_view> text;
    if (!text.from_python(src, flags, cleanup)) return false;
    value.text = text.value;
    value.str = borrow(src);
    return true;
  }
};

}  // namespace nanobind::detail
