// `format_text`, the formatter behind `profileparser fmt`.
#include "profile/format.h"

#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <cstdint>
#include <string_view>

#include "tools.h"

namespace tools_bindings {

// Registers `format_text`, with `line_length` defaulting to the library's kDefaultLineLength.
void bind_format(nb::module_& m) {
  m.def(
      "format_text",
      [](std::string_view source, int64_t line_length) {
        // Both arguments go to the library unchanged; no range check or parse happens in this
        // binding.
        return Profile::format_text(source, line_length);
      },
      nb::arg("source"), nb::arg("line_length") = Profile::kDefaultLineLength,
      "Lay out profile source in the house style, keeping every comment, name, literal and "
      "expression as written; objects, lists and dictionaries written on one line stay so "
      "when they fit in line_length columns, and the lines from '# fmt: off' to '# fmt: on' "
      "stay as written. Raises ValueError for a line_length outside 1 to 320 and "
      "ProfileError when the source does not parse.");
}

}  // namespace tools_bindings
