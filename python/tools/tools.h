// Shared declarations of the tools module `profileparser._tools`: the registration steps that
// module.cpp runs in order.
#pragma once

#include <nanobind/nanobind.h>

namespace tools_bindings {

namespace nb = nanobind;

// format.cpp
void bind_format(nb::module_& m);

// checks.cpp
void bind_checks(nb::module_& m);

// data.cpp
void bind_data(nb::module_& m);

// syntax.cpp
void bind_syntax(nb::module_& m);

// problems.cpp
void bind_problems(nb::module_& m);

}  // namespace tools_bindings
