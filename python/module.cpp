// The module definition and its execution step. The definition is written out here rather
// than through the binding library's module macro: that macro reserves per-module state,
// while this module declares none. Its slots are one execution step and the refusal of
// sub-interpreters; there is no free-threading declaration.
#include <exception>

#include "bindings.h"

namespace profile_bindings {
namespace {

// Registration order is the order in which the attributes appear in the module.
void fill_module(nb::module_ m) {
  m.attr("__version__") = "0.3.3";
  bind_tree_records(m);
  bind_profile_error(m);
  bind_error_line(m);
  ProfileClass profile_class = bind_profile_class(m);
  bind_writers(profile_class);
  bind_parse(m);
  bind_validate(m);
}

// At exit, instances referenced from the frames of threads that are still running (daemon
// threads, never joined) are alive, not leaked, but the binding library would report them as
// leaks once the interpreter is gone. Its report stays on for every exit without such threads.
void quiet_leak_warnings_if_threads_run() {
  nb::object threading = nb::module_::import_("threading");
  if (nb::cast<size_t>(threading.attr("active_count")()) > 1) nb::set_leak_warnings(false);
}

int exec_module(PyObject* module) {
  // Per-module initialisation of the binding library; on failure a Python error is set.
  if (!nb::register_module(module)) return -1;
  try {
    fill_module(nb::borrow<nb::module_>(module));
    nb::module_::import_("atexit").attr("register")(
        nb::cpp_function(&quiet_leak_warnings_if_threads_run));
    return 0;
  } catch (nb::python_error& e) {
    e.restore();
    nb::chain_error(PyExc_ImportError, "Encountered an error while initializing the extension.");
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "_profileparser",  // m_name
    nullptr,           // m_doc
    0,                 // m_size: no per-module state
    nullptr,           // m_methods: everything is added by the execution step
    module_slots,      // m_slots
    nullptr,           // m_traverse
    nullptr,           // m_clear
    nullptr,           // m_free
};

}  // namespace
}  // namespace profile_bindings

extern "C" NB_EXPORT PyObject* PyInit__profileparser() {
  return PyModuleDef_Init(&profile_bindings::module_definition);
}
