// `format_text`, the formatter behind `profileparser fmt`.
#include "profile/format.h"

#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <string_view>

#include "tools.h"

namespace tools_bindings {

void bind_format(nb::module_& m) {
  m.def(
      "format_text", [](std::string_view source) { return Profile::format_text(source); },
      nb::arg("source"),
      "Lay out profile source in the house style, keeping every comment, name, literal and "
      "expression as written. Raises ProfileError when the source does not parse.");
}

}  // namespace tools_bindings
