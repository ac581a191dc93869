// The module of the tools built over the library: checks (and formatting).
#include <nanobind/nanobind.h>

namespace nb = nanobind;

void bind_checks(nb::module_& m);

NB_MODULE(_tools, m) {
  bind_checks(m);
}
