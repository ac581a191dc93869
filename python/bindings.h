// Shared declarations of the extension module: the native object behind `Profile` and the
// registration steps that module.cpp runs in order.
#pragma once

#include <nanobind/nanobind.h>

#include <string>
#include <utility>

#include "profile/parse.h"
#include "profile/parsed_profile.h"

namespace profile_bindings {

namespace nb = nanobind;

// Owns one parsed profile for the whole life of its Python `Profile` object.
struct PyProfile {
  explicit PyProfile(std::string source) : parsed(Profile::parse(std::move(source))) {}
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
