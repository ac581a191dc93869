// `ProfileError`: a Python exception class derived from Exception only (so `except
// RuntimeError` does not catch it), raised with the native exception's full text as its one
// argument. Every other native failure goes through the binding library's own translator.
#include "bindings.h"
#include "profile/diagnostics.h"

namespace profile_bindings {

void bind_profile_error(nb::module_& m) {
  nb::exception<Profile::ProfileError>(m, "ProfileError", PyExc_Exception);
}

}  // namespace profile_bindings
