// The tools module `profileparser._tools`: the formatter, the checks, the data form and the
// syntax tree over the library, beside `_profileparser`, whose surface stays as it is.
#include <exception>

#include "profile/diagnostics.h"
#include "tools.h"

namespace tools_bindings {
namespace {

// A ProfileError from the library reaches Python as the one `ProfileError` class that
// `_profileparser` defines, with the same text, so that callers catch a single class.
void translate_profile_error(const std::exception_ptr& error, void*) {
  try {
    std::rethrow_exception(error);
  } catch (const Profile::ProfileError& e) {
    nb::object profile_error = nb::module_::import_("_profileparser").attr("ProfileError");
    PyErr_SetString(profile_error.ptr(), e.what());
  }
}

}  // namespace
}  // namespace tools_bindings

NB_MODULE(_tools, m) {
  using namespace tools_bindings;
  nb::register_exception_translator(translate_profile_error);
  bind_format(m);
  bind_checks(m);
  bind_data(m);
  bind_syntax(m);
  bind_language_server(m);
  bind_problems(m);
}
