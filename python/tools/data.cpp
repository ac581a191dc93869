// The evaluated profile as plain data, behind `profileparser.loads` and `profileparser json
// --data`: Python values built from the JSON writer's data events, and its data form as text.
#include <nanobind/stl/string.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profile/json_writer.h"
#include "python/bindings.h"
#include "tools.h"

namespace tools_bindings {

namespace {

using profile_bindings::PyProfile;

PyObject* checked(PyObject* made) {
  if (made == nullptr) throw nb::python_error();
  return made;
}

PyObject* text_of(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Builds with borrowed and new references by hand: there are as many steps as values, and
// reference counting through object wrappers cost a fifth of the build.
nb::dict to_data(const PyProfile& profile) {
  const Profile::JsonData data = Profile::to_data_events(profile.parsed);
  // Keys repeat (every object has `_type_`, attributes share names): one str for each.
  std::unordered_map<std::string_view, nb::object> keys;
  // The dicts and lists being filled, innermost last; the first is the result.
  std::vector<nb::object> open;
  nb::object root;
  PyObject* key = nullptr;  // borrowed from `keys`
  for (const Profile::DataEvent& event : data.events) {
    PyObject* value = nullptr;  // a new reference (every kind below sets it or continues)
    switch (event.kind) {
      case Profile::DataEvent::BeginObject:
        value = checked(PyDict_New());
        break;
      case Profile::DataEvent::BeginArray:
        value = checked(PyList_New(0));
        break;
      case Profile::DataEvent::End:
        if (open.size() == 1) root = std::move(open.back());
        open.pop_back();
        continue;
      case Profile::DataEvent::Key: {
        nb::object& known = keys[event.text];
        if (!known.is_valid()) known = nb::steal(text_of(event.text));
        key = known.ptr();
        continue;
      }
      case Profile::DataEvent::String:
        value = text_of(event.text);
        break;
      case Profile::DataEvent::Integer:
        value = checked(PyLong_FromLongLong(event.number.integer));
        break;
      case Profile::DataEvent::Float:
        value = checked(PyFloat_FromDouble(event.number.floating));
        break;
      case Profile::DataEvent::Bool:
        value = PyBool_FromLong(event.number.boolean);
        break;
    }
    nb::object owned = nb::steal(value);
    if (!open.empty()) {
      PyObject* into = open.back().ptr();
      const int failed =
          PyList_Check(into) ? PyList_Append(into, value) : PyDict_SetItem(into, key, value);
      if (failed != 0) throw nb::python_error();
    }
    if (event.kind == Profile::DataEvent::BeginObject ||
        event.kind == Profile::DataEvent::BeginArray) {
      open.push_back(std::move(owned));
    }
  }
  // The root of a parsed profile is always an object.
  return nb::borrow<nb::dict>(root);
}

}  // namespace

void bind_data(nb::module_& m) {
  m.def("to_data", &to_data, nb::arg("profile"),
        nb::sig("def to_data(profile: _profileparser.Profile) -> dict[str, typing.Any]"),
        "The evaluated profile as Python values: what json.loads(profile.to_json_ast(True)) "
        "gives, from the same evaluation, except that floats are Python floats.");
  m.def(
      "to_json_data",
      [](const PyProfile& profile) { return Profile::to_json_data(profile.parsed); },
      nb::arg("profile"),
      "The evaluated profile as standard JSON: what to_json_ast(True) writes, with floats as "
      "numbers; infinities and NaN, which JSON has no number for, stay the strings that "
      "to_json_ast writes for them, such as \"inf\".");
}

}  // namespace tools_bindings
